"""Source-preserving output after edits that write an operation's own text
anew (a property set or removed, result types replaced, the users of a
retyped result): every comment of the text it
replaces comes out as written, or the output is refused with
"cannot preserve `OP` at line N: its new text would drop the comments
written in it" and nothing is written. A function's or module's name,
visibility or signature set as a property (or as an attribute) rewrites only
that part of its header, so the comments in its argument list and its
dictionary stay, and a value set to what the text writes changes nothing;
one written in generic form rewrites only its property dictionary.

Each output is the source edited by hand; it keeps every comment line,
lowers back into the edited document under hybrid and semantic retention,
and LLVM's mlir-opt, where installed, reads it as the program edited by
hand."""

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import strictly_lowered, upstream_generic

REGISTRY = k.DialectRegistry.from_config(
    RegistryConfig(presets=["func", "arith", "scf", "affine"]))

# Comments after an argument, between the arguments and the results, inside
# `attributes {`, before the body; a declaration with a comment between its
# argument types and one between its results; values to set, held by an
# operation of their own.
FUNCTIONS = """// Functions.
func.func @f(%a: i32, // first
             %b: i32) -> i32 // the result
    attributes {
  // note
  x.y = 1 : i32} // before the body
{
  return %a : i32
}
func.func private @decl(i32, // only one
                        i64) -> i32
func.func private @pair(i32) -> (i32, // the first result
                                 i64)
func.func private @bare(i32) -> i32
func.func private @split(i32)
    // before the results
    -> i32
"t.values"() {name = "renamed", wide = (i32, i64) -> (i64, i64), narrow = (i64) -> i32,
              results = (i32) -> (i64, i32), vis = "private", one = 2 : i32} : () -> ()
"""

MODULE = """// A module.
module @m // its name
    attributes {
  // its attributes
  t.a = 1 : i32} {
  "t.values"() {name = "renamed"} : () -> ()
}
"""

# Custom forms written in generic form around their regions, comments before
# the first `{` and after the last `}`; one inside the header.
REGIONS = """func.func @r(%x: i32, %c: i1) -> i32 {
  %r = scf.if %c -> (i32) // before the region
  {
    scf.yield %x : i32
  } else {
    scf.yield %x : i32
  }
  %e = scf.execute_region -> i32 {
    scf.yield %r : i32
  } // after the region
  {t.a = 1 : i32}
  %s = scf.if %c // inside the header
      -> (i32) {
    scf.yield %x : i32
  } else {
    scf.yield %e : i32
  }
  return %s : i32
}
"""

GENERIC = """"t.op"() ({
  %p = "t.def"() : () -> i32  // kept
  "t.use"(%p) : (i32) -> ()
  "t.pair"(%p, // between the operands
           %p) : (i32, i32) -> ()
  "t.attrs"(%p) {
    // the value
    v = 1 : i32} : (i32) -> ()
  "t.props"(%p) <{q = 1 : i32}> {
    // the other value
    v = 2 : i32} : (i32) -> ()
} // after the region
) : () -> ()
"t.wide"() {t = i64} : () -> ()
"""

AFFINE = """func.func @l(%x: i32) -> i32 {
  affine.for %i = 0 to 4 {
    affine.yield // the terminator
  }
  %r = affine.for %j = 0 to 4 iter_args(%acc = %x) -> (i32) {
    affine.yield %acc // the value
        : i32
  }
  return %r : i32
}
"""


def op(document, name, index=0):
    return document.operation_table(name).operation(index)


def value(document, name, as_name):
    return k.AttributeSpecHandle(op(document, "t.values").attribute_by_name(name), as_name)


def own(document, target, name):
    """The attribute `name` of the operation, under its own name."""
    return k.AttributeSpecHandle(op(document, *target).attribute_by_name(name), name)


def set_property(target, name, as_name=None):
    return lambda d, t: t.set_property(op(d, *target), value(d, name, as_name or name))


def set_own_property(target, name):
    return lambda d, t: t.set_property(op(d, *target), own(d, target, name))


def set_attribute(target, name, as_name=None):
    return lambda d, t: t.set_attribute(op(d, *target), value(d, name, as_name or name))


def note(target, holder=("func.func", "sym_name")):
    """A property that no custom form writes, `p`, holding the attribute of
    another operation: the generic form writes it."""
    def run(d, t):
        held = op(d, holder[0]).attribute_by_name(holder[1])
        t.set_property(op(d, *target), k.AttributeSpecHandle(held, "p"))
    return run


def retyped_alike(target):
    """Its result types replaced by themselves: its own text is written anew
    all the same (in generic form, around the text of its regions)."""
    def run(d, t):
        operation = op(d, *target)
        t.replace_result_types(
            operation, [operation.result_type(i) for i in range(operation.result_count())])
    return run


def both(*edits):
    def run(document, transaction):
        for edit in edits:
            edit(document, transaction)
    return run


def set_and_remove(target, name, as_name):
    def run(d, t):
        t.set_property(op(d, *target), value(d, name, as_name))
        t.remove_property(op(d, *target), as_name)
    return run


def replace(text, old, new):
    assert text.count(old) == 1, old
    return text.replace(old, new)


# (name, source, edit, the source edited by hand as the output must write
#  it, the program edited by hand as mlir-opt must read it when it is not
#  that output)
KEPT = [
    ("a function's name", FUNCTIONS, set_property(("func.func", 0), "name", "sym_name"),
     replace(FUNCTIONS, "@f(", "@renamed("), None),
    ("a function's name as an attribute", FUNCTIONS,
     set_attribute(("func.func", 0), "name", "sym_name"),
     replace(FUNCTIONS, "@f(", "@renamed("), None),
    ("a function's name set to its own", FUNCTIONS, set_own_property(("func.func", 0), "sym_name"),
     FUNCTIONS, None),
    ("a function's type set to its own", FUNCTIONS,
     set_own_property(("func.func", 0), "function_type"), FUNCTIONS, None),
    ("a declaration's type set to its own", FUNCTIONS,
     set_own_property(("func.func", 1), "function_type"), FUNCTIONS, None),
    ("a function's type set to its own as an attribute", FUNCTIONS,
     lambda d, t: t.set_attribute(op(d, "func.func"), own(d, ("func.func", 0), "function_type")),
     FUNCTIONS, None),
    ("a property set and removed", FUNCTIONS,
     set_and_remove(("func.func", 0), "vis", "sym_visibility"), FUNCTIONS, None),
    ("a declaration's results", FUNCTIONS, set_property(("func.func", 1), "wide", "function_type"),
     replace(FUNCTIONS, "i64) -> i32\n", "i64) -> (i64, i64)\n"), None),
    ("results after a comment", FUNCTIONS,
     set_property(("func.func", 4), "results", "function_type"),
     replace(FUNCTIONS, "    -> i32\n", "    -> (i64, i32)\n"), None),
    ("a declaration's inputs", FUNCTIONS, set_property(("func.func", 3), "narrow", "function_type"),
     replace(FUNCTIONS, "@bare(i32) -> i32", "@bare(i64) -> i32"), None),
    ("a function's visibility", FUNCTIONS, set_property(("func.func", 0), "vis", "sym_visibility"),
     replace(FUNCTIONS, "func.func @f(", "func.func private @f("), None),
    ("a function's name and an attribute in its dictionary", FUNCTIONS,
     both(set_property(("func.func", 0), "name", "sym_name"),
          set_attribute(("func.func", 0), "one", "x.y")),
     replace(replace(FUNCTIONS, "@f(", "@renamed("), "x.y = 1 : i32}", "x.y = 2:i32}"), None),
    ("a module's name", MODULE, set_property(("builtin.module", 0), "name", "sym_name"),
     replace(MODULE, "module @m ", "module @renamed "), None),
    ("a comment before a custom form's first region", REGIONS, retyped_alike(("scf.if", 0)),
     replace(replace(REGIONS, "%r = scf.if %c -> (i32) // before the region",
                     '%r = "scf.if"(%c) ( // before the region'),
             "  } else {\n    scf.yield %x : i32\n  }\n  %e",
             "  }, {\n    scf.yield %x : i32\n  }) : (i1) -> i32\n  %e"),
     REGIONS),
    ("a comment after a custom form's last region", REGIONS,
     retyped_alike(("scf.execute_region", 0)),
     replace(replace(REGIONS, "%e = scf.execute_region -> i32 {",
                     '%e = "scf.execute_region"() ({'),
             "  } // after the region\n  {t.a = 1 : i32}",
             "  } // after the region\n  ) {t.a = 1 : i32} : () -> i32"),
     REGIONS),
    ("a comment after a generic form's region", GENERIC, retyped_alike(("t.op", 0)), GENERIC,
     None),
    # A generic form writes only its property dictionary anew.
    ("a property of a generic form", GENERIC, note(("t.attrs", 0), ("t.wide", "t")),
     replace(GENERIC, '"t.attrs"(%p) {', '"t.attrs"(%p) <{p = i64}> {'), None),
    ("a property beside one a generic form writes", GENERIC, note(("t.props", 0), ("t.wide", "t")),
     replace(GENERIC, "<{q = 1 : i32}>", "<{p = i64, q = 1 : i32}>"), None),
    ("a property a generic form writes, removed", GENERIC,
     lambda d, t: t.remove_property(op(d, "t.props"), "q"),
     replace(GENERIC, '"t.props"(%p) <{q = 1 : i32}> {', '"t.props"(%p) {'), None),
    ("a terminator beside a comment", AFFINE, retyped_alike(("affine.yield", 0)),
     replace(AFFINE, "affine.yield // the terminator",
             '"affine.yield"() : () -> () // the terminator'), AFFINE),
]


def comment_lines(text):
    return [line.strip() for line in text.splitlines() if line.strip().startswith("//")]


def edited(source, edit):
    document = strictly_lowered(k.parse_text(source, registry=REGISTRY))
    with document.edit() as transaction:
        edit(document, transaction)
    return document


def case_named(table, name):
    return next(c for c in table if c[0] == name)


@pytest.mark.parametrize("name", [c[0] for c in KEPT])
@pytest.mark.parametrize("compact", [False, True])
def test_the_text_edited_by_hand_keeps_every_comment(name, compact):
    _, source, edit, expected, _ = case_named(KEPT, name)
    document = edited(source, edit)
    output = document.preserving_bytes(compact=compact).decode()
    assert output == expected
    assert comment_lines(output) == comment_lines(source)
    for retention in ("hybrid", "semantic"):
        again = strictly_lowered(k.parse_text(output, registry=REGISTRY), retention)
        assert again.structurally_equal(document)


@pytest.mark.parametrize("name", [c[0] for c in KEPT])
def test_upstream_reads_the_program_edited_by_hand(name, mlir_opt):
    _, source, edit, expected, by_hand = case_named(KEPT, name)
    output = edited(source, edit).preserving_bytes()
    assert upstream_generic(mlir_opt, output) == upstream_generic(
        mlir_opt, (by_hand or expected).encode())


def retype(target, result):
    """The operation's results given the types of t.wide's results, or of
    another operation's result."""
    def run(d, t):
        t.replace_result_types(op(d, *target), [op(d, *result).result_type(0)])
    return run


# A result that no use checks the type of, and a value whose type lowering
# did not know (the placeholder, which every type matches), read where
# comments stand between operands.
RETYPED = """%i = "t.def"() : () -> i32
%w = "t.def"() : () -> i64
%q = "t.def"() : () -> !kavrel.unparsed<>
%r = "t.add"(%i, // the first
             %i) : (i32, i32) -> i32
"t.use"(%q, // the value
        %i) : (!kavrel.unparsed<>, i32) -> ()
"""

DROPPED = "its new text would drop the comments written in it"

# (name, source, edit, the operation and line the error names)
REFUSED = [
    ("a property no custom form writes, after an argument's comment", FUNCTIONS,
     note(("func.func", 0)), "func.func", 2),
    ("a property no custom form writes, inside `attributes {`",
     "func.func @e() attributes {\n  // expected-error@+1 {{note}}\n  t.a = 1 : i32} {\n"
     "  return\n}\n", note(("func.func", 0)), "func.func", 1),
    ("results that a comment stands between", FUNCTIONS,
     set_property(("func.func", 2), "results", "function_type"), "func.func", 12),
    ("a declaration's inputs that a comment stands between", FUNCTIONS,
     set_property(("func.func", 1), "narrow", "function_type"), "func.func", 10),
    ("a comment inside a custom form's header", REGIONS, retyped_alike(("scf.if", 1)),
     "scf.if", 12),
    ("a comment between a generic form's operands", GENERIC, retyped_alike(("t.pair", 0)),
     "t.pair", 4),
    ("a result of another type", RETYPED, retype(("t.add", 0), ("t.def", 1)), "t.add", 4),
    ("the users of a retyped result", RETYPED, retype(("t.def", 2), ("t.def", 1)), "t.use", 6),
    ("a comment inside a terminator's text", AFFINE, retyped_alike(("affine.yield", 1)),
     "affine.yield", 6),
]


@pytest.mark.parametrize("case", REFUSED, ids=[c[0] for c in REFUSED])
def test_an_edit_that_would_drop_a_comment_is_refused(case, tmp_path):
    _, source, edit, name, line = case
    document = edited(source, edit)
    message = f"cannot preserve `{name}` at line {line}: {DROPPED}"
    for compact in (False, True):
        with pytest.raises(ValueError) as raised:
            document.preserving_bytes(compact=compact)
        assert str(raised.value) == message
    target = tmp_path / "out.mlir"
    with pytest.raises(ValueError, match="would drop the comments"):
        document.write_preserving(target)
    assert not target.exists()
    target.write_text("kept")
    with pytest.raises(ValueError, match="would drop the comments"):
        document.write_preserving(target, compact=True)
    assert target.read_text() == "kept"
    # The other outputs still print the document.
    assert document.canonical_bytes()


@pytest.mark.parametrize("source", sorted({c[1] for c in KEPT + REFUSED}),
                         ids=lambda s: s.split("\n")[0][:30])
def test_upstream_reads_each_source(source, mlir_opt):
    assert upstream_generic(mlir_opt, source.encode())
