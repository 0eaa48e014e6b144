"""Type and attribute views: document-backed views of interned values and
detached views of their elements, members and inputs."""

import pytest

import kavrel._kavrel as k


def lower(text):
    result = k.parse_text(text).lower_best_effort()
    assert result.document is not None
    return result.document


def result_types(*spellings):
    """Document-backed views of the result types of one operation."""
    text = '%0:{} = "test.op"() : () -> ({})\n'.format(len(spellings), ", ".join(spellings))
    if len(spellings) == 1:
        text = '%0 = "test.op"() : () -> {}\n'.format(spellings[0])
    op = lower(text).operation_table().operation(0)
    assert op.result_count() == len(spellings)
    return [op.result_type(i) for i in range(len(spellings))]


def attributes(dictionary):
    op = lower('"test.op"() {' + dictionary + "} : () -> ()\n").operation_table().operation(0)
    return {op.attribute(i).name: op.attribute(i) for i in range(op.attribute_count())}


# ---- types -------------------------------------------------------------------------

TYPE_MEMBERS = [
    # spelling, kind, integer_width, integer_signedness, float_name
    ("i32", "integer", 32, "signless", None),
    ("si8", "integer", 8, "signed", None),
    ("ui16", "integer", 16, "unsigned", None),
    ("f32", "float", None, None, "f32"),
    ("bf16", "float", None, None, "bf16"),
    ("index", "index", None, None, None),
    ("complex<f64>", "complex", None, None, None),
    ("!test.thing<1>", "opaque", None, None, None),
]


@pytest.mark.parametrize("spelling, kind, width, signedness, float_name", TYPE_MEMBERS)
def test_scalar_types(spelling, kind, width, signedness, float_name):
    (view,) = result_types(spelling)
    assert view.kind == kind
    assert view.spelling == spelling
    assert view.integer_width == width
    assert view.integer_signedness == signedness
    assert view.float_name == float_name
    for member in ("dimensions", "scalable_dimensions", "unranked", "element_count",
                   "input_count", "result_count"):
        assert getattr(view, member) is None
    assert view.element(0) is None and view.input(0) is None and view.result(0) is None


SHAPED = [
    # spelling, kind, dimensions, scalable, unranked, element spelling
    ("tensor<?x4xf32>", "tensor", [None, 4], [False, False], False, "f32"),
    ("tensor<*xf32>", "tensor", [], [], True, "f32"),
    ("tensor<i8>", "tensor", [], [], False, "i8"),
    ("vector<[4]x8xf32>", "vector", [4, 8], [True, False], None, "f32"),
    ("memref<2x?xi1>", "memref", [2, None], [False, False], None, "i1"),
    ("memref<*xf32>", "memref", [], [], None, "f32"),
]


@pytest.mark.parametrize("spelling, kind, dimensions, scalable, unranked, element", SHAPED)
def test_shaped_types(spelling, kind, dimensions, scalable, unranked, element):
    (view,) = result_types(spelling)
    assert view.kind == kind
    assert view.dimensions == dimensions
    assert view.scalable_dimensions == scalable
    assert view.unranked == unranked
    assert view.element_type.spelling == element
    assert view.element_type.kind in ("float", "integer")
    assert view.integer_width is None


def test_tuple_members():
    (view,) = result_types("tuple<i1, f64>")
    assert view.kind == "tuple"
    assert view.element_count == 2
    assert view.element(1).spelling == "f64"
    assert view.element(0).integer_width == 1
    assert view.element(2) is None
    assert view.element_type is None
    with pytest.raises(OverflowError):
        view.element(-1)
    with pytest.raises(TypeError, match="argument 'index'"):
        view.element("1")


def test_function_type_inputs_and_results():
    document = lower(
        '"test.region"() ({\n'
        "^bb0(%a: i32, %b: i64):\n"
        '  %0 = "test.op"(%a, %b) : (i32, i64) -> f32\n'
        "}) : () -> ()\n"
    )
    view = document.operation_table().operation(1).function_type()
    assert view.kind == "function"
    assert (view.input_count, view.result_count) == (2, 1)
    assert [view.input(i).spelling for i in range(2)] == ["i32", "i64"]
    assert view.result(0).spelling == "f32"
    assert view.input(2) is None and view.result(1) is None
    assert view.element_type is None and view.element_count is None


def test_nested_views_are_detached_and_printed_canonically():
    (view,) = result_types("tensor<2x!test.thing<\"a\">>")
    element = view.element_type
    assert element.kind == "opaque"
    assert element.spelling == '!test.thing<"a">'
    assert element.element_type is None


def test_two_views_of_one_type_are_not_equal():
    first, second = result_types("i32", "i32")
    assert first is not second
    assert first != second
    assert first.spelling == second.spelling
    assert hash(first) != hash(second) or first is second


# ---- attributes ----------------------------------------------------------------------


def test_array_attribute():
    array = attributes("a = [1, 2, 3]")["a"]
    assert array.kind == "array"
    assert array.name == "a"
    assert array.element_count == 3
    first = array.element(0)
    assert (first.kind, first.name, first.integer_value, first.spelling) == ("integer", "", 1, "1")
    assert array.element(2).integer_value == 3
    assert array.element(3) is None
    with pytest.raises(OverflowError):
        array.element(-1)


def test_dictionary_attribute():
    dictionary = attributes('d = {a = 1 : i32, b = "x"}')["d"]
    assert dictionary.kind == "dictionary"
    assert dictionary.element_count == 2
    assert dictionary.element(0).name == "a"
    assert dictionary.element(0).integer_value == 1
    assert dictionary.element(0).spelling == "1 : i32"
    second = dictionary.element(1)
    assert (second.name, second.kind, second.string_value, second.spelling) == (
        "b",
        "string",
        "x",
        '"x"',
    )


def test_nested_elements_keep_walking():
    nested = attributes("n = [[1, [2]], {k = [3]}]")["n"]
    inner = nested.element(0).element(1)
    assert inner.kind == "array" and inner.spelling == "[2]"
    assert inner.element(0).integer_value == 2
    assert nested.element(1).element(0).name == "k"
    assert nested.element(1).element(0).element(0).integer_value == 3


SCALARS = [
    # entry, kind, member, expected
    ("h = 0x1F : i32", "wide_number", "integer_value", 31),
    ("n = -7", "integer", "integer_value", -7),
    ("w = 1361129467683753853853498429727072845824 : i256", None, "integer_value", 2**130),
    ("x = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF : i136", None, "integer_value", 2**136 - 1),
    ("b = true", "boolean", "boolean_value", True),
    ("b = false", "boolean", "boolean_value", False),
    ("f = 1.5 : f32", "float", "float_value", 1.5),
    ('s = "a\\nb"', "string", "string_value", "a\nb"),
    ("s = @outer::@inner", "symbol", "symbol_value", "outer::inner"),
    ("s = @outer::@inner", "symbol", "symbol_segments", ["outer", "inner"]),
    ("t = i32", "type", "integer_value", None),
    ("u = unit", None, "boolean_value", None),
]


@pytest.mark.parametrize("entry, kind, member, expected", SCALARS)
def test_scalar_attributes(entry, kind, member, expected):
    (view,) = attributes(entry).values()
    if kind is not None:
        assert view.kind == kind
    assert getattr(view, member) == expected
    assert view.element_count is None
    assert view.element(0) is None
    assert view.raw_buffer() is None and view.payload_byte_length is None


COMMENTED = [
    # the dictionary's text, entry name, kind, member, expected value, the
    # spelling kept: the text as written without its comments
    ('\n a = "foo"\n // note\n', "a", "string", "string_value", "foo", '"foo"'),
    ("a = 5 // note\n", "a", "integer", "integer_value", 5, "5"),
    ("a = 5 : // note: i8\n i16", "a", "integer", "integer_value", 5, "5 : \n i16"),
    ("a = [1, // one\n 2 // two\n]", "a", "array", "element_count", 2, "[1, \n 2 \n]"),
    ("dense = 1 // a keyword names the entry\n", "dense", "integer", "integer_value", 1, "1"),
]


@pytest.mark.parametrize("dictionary, name, kind, member, expected, spelling", COMMENTED)
def test_comments_are_no_part_of_values(dictionary, name, kind, member, expected, spelling):
    text = '#s = "x" // after an alias: i32\n"test.op"() {' + dictionary + ", b = #s} : () -> ()\n"
    result = k.parse_text(text).lower_strict()
    assert result.diagnostics == []
    op = result.document.operation_table().operation(0)
    view = op.attribute_by_name(name)
    assert view.kind == kind
    assert getattr(view, member) == expected
    assert view.spelling == spelling
    assert op.attribute_by_name("b").string_value == "x"
    assert b"//" not in result.document.canonical_bytes()


@pytest.mark.parametrize(
    "entry, member",
    [
        ("i = 1 : i32", "boolean_value"),
        ("i = 1 : i32", "string_value"),
        ("i = 1 : i32", "float_value"),
        ("i = 1 : i32", "symbol_value"),
        ("s = \"x\"", "integer_value"),
        ("s = \"x\"", "symbol_segments"),
    ],
)
def test_members_of_other_kinds_are_none(entry, member):
    (view,) = attributes(entry).values()
    assert getattr(view, member) is None


def test_dense_elements_and_dense_arrays():
    views = attributes("e = dense<[1, 2]> : tensor<2xi32>, da = array<i32: 1, 2>")
    elements = views["e"]
    assert elements.kind == "dense"
    data = elements.raw_buffer()
    assert isinstance(data, bytes) and len(data) > 0
    assert elements.payload_byte_length == len(data)
    assert elements.element_count is None
    dense_array = views["da"]
    assert dense_array.kind == "array"
    assert dense_array.element_count == 2
    assert [dense_array.element(i).integer_value for i in range(2)] == [1, 2]
    assert dense_array.element(0).name == ""
    assert dense_array.element(2) is None


def test_element_views_are_detached_copies():
    array = attributes("a = [7]")["a"]
    first, second = array.element(0), array.element(0)
    assert first is not second and first != second
    assert first.spelling == second.spelling == "7"
