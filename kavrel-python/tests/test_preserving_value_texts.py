"""Source-preserving output of an operation whose own text an edit writes
anew: each type and attribute it keeps is written with the text its source
wrote at that place, comments inside dialect bodies, line breaks and
spacing included, once where the value is written several times; where a
comment cannot be written again the output is refused, naming the
operation and its line. The check that a rewrite keeps every comment sees
the `//` comments inside the bodies of registered dialect values.

Each output keeps every comment of its source, lowers back into the edited
document under hybrid and semantic retention, and LLVM's mlir-opt, where
installed, reads it as the program edited by hand."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import strictly_lowered, upstream_generic

REGISTRY = k.DialectRegistry.from_config(
    RegistryConfig(presets=["func", "quant", "tensor", "stablehlo"]))

QUANT = "tensor<2x!quant.uniform<i8:f32, 0.5:10>>"
KEEP = "tensor<2x!quant.uniform<i8:f32, // keep me\n0.5:10>>"

# Values to set, held by an operation of their own.
VALUES = """"t.values"() {note = "f", wide = (tensor<2xf32>, tensor<2xf32>, tensor<1xi32>) -> tensor<2xf32>} : () -> ()
"""

# A shape form with a type trailer, a type of a registered dialect with a
# comment inside its body.
SHAPE = f"""func.func @f(%a: {QUANT}) -> tensor<2xf32> {{
  %0 = quant.dcast %a : {KEEP} to tensor<2xf32>
  return %0 : tensor<2xf32>
}}
""" + VALUES

# The same inside a builtin type, with odd spacing in another.
BUILTIN = """func.func @c(%a: tensor<2xf32>) -> tensor<?xf32> {
  %0 = tensor.cast %a : tensor<2xf32> to tensor<?x // unknown
  f32>
  %1 = tensor.cast %0 : tensor<?xf32>   to tensor<2x  f32 >
  return %0 : tensor<?xf32>
}
""" + VALUES

# A generic form: a type attribute and its function type, whose text is
# kept whole, comments between its types and odd spacing included.
GENERIC = f""""t.op"() ({{
  %a = "t.def"() : () -> {QUANT}
  %b = "t.pair"(%a, %a) {{t = !quant.uniform<i8:f32, // in an attribute
      0.5:10>, s = !quant.uniform<i8 : f32 ,0.5:10>}} : ({KEEP},
      {QUANT}) -> tensor<2x!quant.uniform< i8:f32,0.5:10 >>
  "t.use"(%b) : ({QUANT}) -> ()
}}) : () -> ()
"""

# A function's argument, declared again by the entry block of its body
# when the function is written in generic form.
FUNCTION = f"""func.func @g(%a: tensor<2x!quant.uniform<i8:f32, // the argument
    0.5:10>>) {{
  return
}}
""" + VALUES

# mlir-opt does not know stablehlo's custom forms; the outputs that write
# its operations in generic form it reads.
STABLEHLO = f"""func.func @h(%a: {QUANT}) {{
  %0 = stablehlo.add %a, %a : {KEEP}
  return
}}
""" + VALUES

UPDATE = """func.func @u(%a: tensor<2xf32>, %b: tensor<2xf32>, %i: tensor<i32>) -> tensor<2xf32> {
  %0 = stablehlo.dynamic_update_slice %a, %b, %i : (tensor<2xf32>, tensor<2x // the update
  f32>, tensor<i32>) -> tensor<2xf32>
  return %0 : tensor<2xf32>
}
""" + VALUES


def op(document, name, index=0):
    return document.operation_table(name).operation(index)


def held(document, name, as_name):
    return k.AttributeSpecHandle(op(document, "t.values").attribute_by_name(name), as_name)


def retyped_alike(name, index=0):
    """Its result types replaced by themselves: its own text is written anew
    all the same."""
    def run(d, t):
        operation = op(d, name, index)
        t.replace_result_types(
            operation, [operation.result_type(i) for i in range(operation.result_count())])
    return run


def set_attribute(name, value, as_name):
    return lambda d, t: t.set_attribute(op(d, name), held(d, value, as_name))


def set_property(name, value, as_name):
    return lambda d, t: t.set_property(op(d, name), held(d, value, as_name))


def replace(text, old, new):
    assert text.count(old) == 1, old
    return text.replace(old, new)


# (name, source, edit, texts the output writes as the source does, the
#  program edited by hand as mlir-opt reads it, or None where mlir-opt
#  cannot read the output)
KEPT = [
    ("a shape form's trailer", SHAPE, retyped_alike("quant.dcast"), [KEEP], SHAPE),
    ("a shape form's trailer with a new attribute", SHAPE, set_attribute("quant.dcast", "note", "note"),
     [KEEP], replace(SHAPE, "quant.dcast %a :", 'quant.dcast %a {note = "f"} :')),
    ("spacing inside a builtin type", BUILTIN, retyped_alike("tensor.cast", 1),
     ["tensor<2x  f32 >"], BUILTIN),
    ("a generic form's types and attributes", GENERIC, retyped_alike("t.pair"),
     ["t = !quant.uniform<i8:f32, // in an attribute\n      0.5:10>",
      "s = !quant.uniform<i8 : f32 ,0.5:10>",
      f"({KEEP},\n      {QUANT}) -> tensor<2x!quant.uniform< i8:f32,0.5:10 >>"],
     GENERIC),
    ("a function's argument in its entry block", FUNCTION,
     set_property("func.func", "note", "p"),
     ["tensor<2x!quant.uniform<i8:f32, // the argument\n    0.5:10>>"],
     replace(replace(FUNCTION, "func.func @g(%a: tensor<2x!quant.uniform<i8:f32, // the argument\n"
                     "    0.5:10>>) {",
                     '"func.func"() <{function_type = (' + QUANT + ') -> (), p = "f", sym_name = "g"}> ({\n'
                     "^bb0(%a: tensor<2x!quant.uniform<i8:f32, // the argument\n    0.5:10>>):"),
             "  return\n}\n", "  func.return\n}) : () -> ()\n")),
    ("an operation upstream does not know, rewritten", STABLEHLO, retyped_alike("stablehlo.add"),
     [KEEP], replace(STABLEHLO, f"%0 = stablehlo.add %a, %a : {KEEP}",
                     f'%0 = "stablehlo.add"(%a, %a) : ({KEEP}, {QUANT}) -> {QUANT}')),
    ("an operation upstream does not know, with a new attribute", STABLEHLO,
     set_attribute("stablehlo.add", "note", "note"), [KEEP], None),
]


def comments(text):
    """Every comment line, those inside dialect bodies included."""
    return [line[line.index("//"):] for line in text.splitlines() if "//" in line]


def edited(source, edit):
    document = strictly_lowered(k.parse_text(source, registry=REGISTRY))
    with document.edit() as transaction:
        edit(document, transaction)
    return document


def case_named(table, name):
    return next(c for c in table if c[0] == name)


@pytest.mark.parametrize("name", [c[0] for c in KEPT])
@pytest.mark.parametrize("compact", [False, True])
def test_a_rewritten_operation_keeps_the_texts_of_its_values(name, compact):
    _, source, edit, texts, _ = case_named(KEPT, name)
    document = edited(source, edit)
    output = document.preserving_bytes(compact=compact).decode()
    assert output != source
    for text in texts:
        assert text in output
    assert comments(output) == comments(source)
    for retention in ("hybrid", "semantic"):
        again = strictly_lowered(k.parse_text(output, registry=REGISTRY), retention)
        assert again.structurally_equal(document)


@pytest.mark.parametrize("name", [c[0] for c in KEPT if c[4] is not None])
def test_upstream_reads_the_program_edited_by_hand(name, mlir_opt):
    _, source, edit, _, by_hand = case_named(KEPT, name)
    output = edited(source, edit).preserving_bytes()
    assert upstream_generic(mlir_opt, output) == upstream_generic(mlir_opt, by_hand.encode())


def retype(name, holder):
    """The operation's result given the type of another operation's result."""
    def run(d, t):
        t.replace_result_types(op(d, name), [op(d, holder).result_type(0)])
    return run


RETYPED = f"""%a = "t.def"() : () -> {KEEP}
%w = "t.wide"() : () -> i64
"""

DROPPED = "its new text would drop the comments written in it"

# (name, source, edit, the operation and line the error names)
REFUSED = [
    ("a type with a comment in its body replaced", RETYPED, retype("t.def", "t.wide"), "t.def", 1),
    # A line comment between the tokens of a builtin type.
    ("a comment inside a builtin type", BUILTIN, retyped_alike("tensor.cast"), "tensor.cast", 2),
    ("a signature set as a property", UPDATE,
     set_property("stablehlo.dynamic_update_slice", "wide", "function_type"),
     "stablehlo.dynamic_update_slice", 2),
]


@pytest.mark.parametrize("case", REFUSED, ids=[c[0] for c in REFUSED])
def test_a_comment_inside_a_value_that_changes_refuses_the_output(case):
    _, source, edit, name, line = case
    document = edited(source, edit)
    for compact in (False, True):
        with pytest.raises(ValueError) as raised:
            document.preserving_bytes(compact=compact)
        assert str(raised.value) == f"cannot preserve `{name}` at line {line}: {DROPPED}"
    assert document.canonical_bytes()


@pytest.mark.parametrize("source", [SHAPE, BUILTIN, GENERIC, FUNCTION, RETYPED],
                         ids=lambda s: s.split("\n")[0][:30])
def test_upstream_reads_each_source(source, mlir_opt):
    assert upstream_generic(mlir_opt, source.encode())
