"""Source-preserving output after edits that change only the attributes of
an operation: the operation's own text stays, comments and layout included,
and only its attribute dictionary is written anew: rewritten where the text
writes one (the entries that did not change as written), inserted where the
operation's form reads one and MLIR prints it (`attributes {...}` before a
function's or module's body, after the last region of `scf.for`, before the
types of `arith.addi`, ...), taken out when it ends up empty.

Where an edited operation must still be written in generic form and that
form would not read as its text does (a placeholder type for a type the
custom form implies, a region or terminator it leaves out),
`preserving_bytes()` and `write_preserving()` raise ValueError naming the
operation and its line, and write nothing."""

import re

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import strictly_lowered, upstream_generic


def registry(*presets):
    return k.DialectRegistry.from_config(RegistryConfig(presets=list(presets)))


FUNC = registry("func", "arith")
LOOPS = registry("func", "arith", "scf")
FLOW = registry("func", "arith", "cf")
AFFINE = registry("func", "arith", "affine")
REGIONS = registry("func", "arith", "scf", "affine", "memref", "acc", "tosa")
NAMED = registry("func", "arith", "linalg", "math", "memref", "scf")
EMPTY = k.DialectRegistry.empty()


def op(document, name, index=0):
    return document.operation_table(name).operation(index)


def symbol(document):
    """The name the document's first symbol defines, a string attribute."""
    table = document.operation_table()
    for index in range(table.count):
        found = table.operation(index).attribute_by_name("sym_name")
        if found is not None:
            return found
    raise AssertionError("no symbol")


def set_note(name="origin", target=("func.func", 0)):
    """The edit that gives the operation `target` (its name and index) the
    attribute `name` holding the first symbol's name."""
    def edit(document, transaction):
        transaction.set_attribute(op(document, *target), k.AttributeSpecHandle(symbol(document), name))
    return edit


def remove(name, target=("func.func", 0)):
    return lambda document, transaction: transaction.remove_attribute(op(document, *target), name)


def both(*edits):
    def edit(document, transaction):
        for one in edits:
            one(document, transaction)
    return edit


ADD = """func.func @add(
    %a: i32,  // first
    %b: i32   // second
  ) -> i32 {
  %c = arith.addi %a, %b : i32
  return %c : i32
}
"""

WRITTEN = """func.func @w(%a: i32) -> i32 attributes {a.one = 1 : i32,  // one
    z.two = 2 : i32} {
  %c = arith.addi %a, %a {k.x = 1 : i32} : i32  // add
  return %c : i32
}
"""

HEADERS = """module {
  // a declaration
  func.func private @decl(i32) -> i32
  func.func @results(%a: i32) -> (i32 {r.x}) {
    %r = func.call @decl(%a) : (i32) -> i32  // call
    return %r : i32
  }
}
"""

LOOP = """func.func @loop(%lb: index, %ub: index, %x: i32) -> i32 {
  // the loop
  %r = scf.for %i = %lb to %ub step %ub iter_args(%a = %x) -> (i32) {
    // body
    %n = arith.addi %a, %a : i32
    scf.yield %n : i32  // next
  }  // after
  scf.for %j = %lb to %ub step %ub {
  } {k.x = 1 : i32}
  return %r : i32
}
"""

BRANCHES = """func.func @if(%c: i1, %x: i32, %y: i32) -> i32 {
  %r = scf.if %c -> (i32) {
    scf.yield %x : i32
  } else {
    // else
    scf.yield %y : i32
  }
  scf.if %c {
    "t.use"(%x) : (i32) -> ()
  }
  %e = scf.execute_region -> i32 {
    scf.yield %y : i32
  }
  return %r : i32
}
"""

FLOWS = """func.func @flow(%c: i1, %x: i32) -> i32 {
  cf.cond_br %c, ^a(%x : i32), ^b  // both
^a(%p: i32):
  cf.br ^b
^b:
  "t.use"(%x) : (i32) -> ()
  "t.region"() ({
    "t.use"(%x) : (i32) -> ()
  }) {k.x = 1 : i32} : () -> ()
  return %x : i32
}
"""

AFFINE_LOOP = """func.func @affine() -> () {
  affine.for %i = 0 to 10 {
    // body
    "t.use"(%i) : (index) -> ()
  }
  return
}
"""

SWITCH = """func.func @switch(%i: index) -> i32 {
  // the switch
  %r = scf.index_switch %i -> i32  // on %i
  case 2 {
    %c = arith.constant 1 : i32

    scf.yield %c : i32
  }
  // the default
  default {
    %d = arith.constant 0 : i32
    scf.yield %d : i32
  }
  %s = scf.index_switch %i {k.x = 1 : i32} -> i32
  default {
    scf.yield %r : i32
  }
  return %s : i32
}
"""

# Operations whose upstream form writes the dictionary after the last
# region: bare, or after the word `attributes`.
REGION_FORMS = """func.func @regions(%n: index, %c: tensor<i1>, %x: tensor<f32>, %v: i32, %go: i1) -> i32 {
  scf.forall (%i) in (%n) {
    // forall
    "t.use"(%i) : (index) -> ()
  }  // after the forall

  affine.if affine_set<(d0) : (d0 >= 0)>(%n) {
    "t.use"(%n) : (index) -> ()
  } else {
    // else
    "t.use"(%n) : (index) -> ()
  }
  memref.alloca_scope {
    "t.use"(%n) : (index) -> ()
  }
  %t = tosa.cond_if %c : tensor<i1> -> tensor<f32> {
    tosa.yield %x : tensor<f32>
  } else {
    tosa.yield %x : tensor<f32>
  }
  acc.parallel {
    acc.yield
  }
  %w = scf.while (%a = %v) : (i32) -> i32 {
    scf.condition(%go) %a : i32
  } do {
  ^bb0(%b: i32):
    scf.yield %b : i32
  }
  return %w : i32
}
"""


# (name, registry, source, edit, the source with the same edit made by hand,
#  which the output must equal)
CASES = [
    ("a function's header keeps its comments", FUNC, ADD, set_note(),
     ADD.replace("  ) -> i32 {", '  ) -> i32 attributes {origin = "add"} {')),
    ("an entry added to a written dictionary", FUNC, WRITTEN, set_note(),
     WRITTEN.replace("    z.two = 2 : i32}", '    origin = "w", z.two = 2 : i32}')),
    ("an entry replaced, the others kept as written", FUNC, WRITTEN, set_note("z.two"),
     WRITTEN.replace("    z.two = 2 : i32}", '    z.two = "w"}')),
    # A removed entry takes its comma with it; the comment after it stays.
    ("the first of two entries removed", FUNC, WRITTEN, remove("a.one"),
     WRITTEN.replace("{a.one = 1 : i32,  // one\n    z.two", "{  // one\n    z.two")),
    ("the last of two entries removed", FUNC, WRITTEN, remove("z.two"),
     WRITTEN.replace("{a.one = 1 : i32,  // one\n    z.two = 2 : i32}",
                     "{a.one = 1 : i32  // one\n    }")),
    ("every entry removed: the comment keeps an empty dictionary", FUNC, WRITTEN,
     both(remove("a.one"), remove("z.two")),
     WRITTEN.replace("{a.one = 1 : i32,  // one\n    z.two = 2 : i32}", "{  // one\n    }")),
    ("every entry removed: the word and the dictionary go", FUNC,
     WRITTEN.replace(",  // one\n   ", ","), both(remove("a.one"), remove("z.two")),
     WRITTEN.replace(" attributes {a.one = 1 : i32,  // one\n    z.two = 2 : i32}", "")),
    ("an attribute set and removed again", FUNC, ADD, both(set_note(), remove("origin")), ADD),
    ("an attribute removed that is not there", FUNC, ADD, remove("absent"), ADD),
    ("a declaration", FUNC, HEADERS, set_note(),
     HEADERS.replace("@decl(i32) -> i32\n", '@decl(i32) -> i32 attributes {origin = "decl"}\n')),
    ("a function with result attributes", FUNC, HEADERS, set_note(target=("func.func", 1)),
     HEADERS.replace("-> (i32 {r.x}) {", '-> (i32 {r.x}) attributes {origin = "decl"} {')),
    # A module carries only attributes whose names are dialect-prefixed.
    ("a module", FUNC, HEADERS, set_note("t.origin", ("builtin.module", 0)),
     HEADERS.replace("module {", 'module attributes {t.origin = "decl"} {')),
    ("a call", FUNC, HEADERS, set_note(target=("func.call", 0)),
     HEADERS.replace("@decl(%a) : (i32)", '@decl(%a) {origin = "decl"} : (i32)')),
    ("a return", FUNC, ADD, set_note(target=("func.return", 0)),
     ADD.replace("return %c", 'return {origin = "add"} %c')),
    ("an operation of the arith preset", FUNC, ADD, set_note(target=("arith.addi", 0)),
     ADD.replace("%a, %b : i32", '%a, %b {origin = "add"} : i32')),
    ("an operation of the arith preset that writes a dictionary", FUNC, WRITTEN,
     set_note(target=("arith.addi", 0)),
     WRITTEN.replace("{k.x = 1 : i32} : i32", '{k.x = 1 : i32, origin = "w"} : i32')),
    ("branches", FLOW, FLOWS, both(set_note(target=("cf.cond_br", 0)), set_note(target=("cf.br", 0))),
     FLOWS.replace("^b  // both", '^b {origin = "flow"}  // both')
     .replace("cf.br ^b\n", 'cf.br ^b {origin = "flow"}\n')),
    ("generic operations", FLOW, FLOWS,
     both(set_note(target=("t.use", 0)), set_note(target=("t.region", 0))),
     FLOWS.replace('  "t.use"(%x) : (i32) -> ()\n  "t.region"',
                   '  "t.use"(%x) {origin = "flow"} : (i32) -> ()\n  "t.region"')
     .replace('{k.x = 1 : i32} : () -> ()', '{k.x = 1 : i32, origin = "flow"} : () -> ()')),
    ("a loop with results", LOOPS, LOOP, set_note(target=("scf.for", 0)),
     LOOP.replace("  }  // after", '  } {origin = "loop"}  // after')),
    ("a loop that writes a dictionary after its region", LOOPS, LOOP,
     set_note(target=("scf.for", 1)),
     LOOP.replace("} {k.x = 1 : i32}", '} {k.x = 1 : i32, origin = "loop"}')),
    ("a loop whose dictionary ends up empty", LOOPS, LOOP, remove("k.x", ("scf.for", 1)),
     LOOP.replace("} {k.x = 1 : i32}", "}")),
    ("an if with and without else, and an execute_region", LOOPS, BRANCHES,
     both(set_note(target=("scf.if", 0)), set_note(target=("scf.if", 1)),
          set_note(target=("scf.execute_region", 0))),
     BRANCHES.replace("    scf.yield %y : i32\n  }\n  scf.if",
                      '    scf.yield %y : i32\n  } {origin = "if"}\n  scf.if')
     .replace('    "t.use"(%x) : (i32) -> ()\n  }', '    "t.use"(%x) : (i32) -> ()\n  } {origin = "if"}')
     .replace("    scf.yield %y : i32\n  }\n  return", '    scf.yield %y : i32\n  } {origin = "if"}\n  return')),
    ("an affine loop", AFFINE, AFFINE_LOOP, set_note(target=("affine.for", 0)),
     AFFINE_LOOP.replace('(index) -> ()\n  }', '(index) -> ()\n  } {origin = "affine"}')),
    # Upstream prints a switch's dictionary right after its operand.
    ("a switch", LOOPS, SWITCH, set_note(target=("scf.index_switch", 0)),
     SWITCH.replace("%i -> i32  // on", '%i {origin = "switch"} -> i32  // on')),
    ("a switch that writes a dictionary", LOOPS, SWITCH,
     both(set_note(target=("scf.index_switch", 1)), remove("k.x", ("scf.index_switch", 1))),
     SWITCH.replace("{k.x = 1 : i32} -> i32", '{origin = "switch"} -> i32')),
    ("a switch whose dictionary ends up empty", LOOPS, SWITCH, remove("k.x", ("scf.index_switch", 1)),
     SWITCH.replace(" {k.x = 1 : i32} -> i32", " -> i32")),
    ("operations that write it after their last region", REGIONS, REGION_FORMS,
     both(*(set_note(target=(name, 0)) for name in (
         "scf.forall", "affine.if", "memref.alloca_scope", "tosa.cond_if", "acc.parallel",
         "scf.while"))),
     REGION_FORMS.replace("  }  // after the forall", '  } {origin = "regions"}  // after the forall')
     .replace('    // else\n    "t.use"(%n) : (index) -> ()\n  }',
              '    // else\n    "t.use"(%n) : (index) -> ()\n  } {origin = "regions"}')
     .replace('  memref.alloca_scope {\n    "t.use"(%n) : (index) -> ()\n  }',
              '  memref.alloca_scope {\n    "t.use"(%n) : (index) -> ()\n  } {origin = "regions"}')
     .replace("    tosa.yield %x : tensor<f32>\n  }\n  acc",
              '    tosa.yield %x : tensor<f32>\n  } {origin = "regions"}\n  acc')
     .replace("    acc.yield\n  }", '    acc.yield\n  } attributes {origin = "regions"}')
     .replace("    scf.yield %b : i32\n  }", '    scf.yield %b : i32\n  } attributes {origin = "regions"}')),
]


def edited(case, compact=False, transactions=1):
    _, reg, source, edit, _ = case
    document = strictly_lowered(k.parse_text(source, registry=reg))
    for _ in range(transactions):
        with document.edit() as transaction:
            edit(document, transaction)
            if compact:
                transaction.compact_pools()
    return document


def case_named(name):
    return next(c for c in CASES if c[0] == name)


def without_dictionaries(text):
    """The text without its `{...}` texts that hold no braces, no value and
    no parenthesis (the attribute dictionaries of the test texts; a region's
    body, which uses or defines values, stays), each taken out with the word
    `attributes` and the blank before it where they stand there."""
    return re.sub(r" ?(attributes )?\{[^{}%(]*\}", "", text)


@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_only_the_dictionary_changes(name):
    case = case_named(name)
    source, expected = case[2], case[4]
    output = edited(case).preserving_bytes().decode()
    assert output == expected
    # Every byte outside the dictionaries stays; the regions' braces, which
    # hold braces or blanks, are not taken for dictionaries.
    assert without_dictionaries(output) == without_dictionaries(source)


@pytest.mark.parametrize("compact", [False, True])
@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_the_output_reads_back_as_the_edited_document(name, compact):
    case = case_named(name)
    document = edited(case, compact)
    for layout in (False, True):
        output = document.preserving_bytes(compact=layout)
        for retention in ("hybrid", "semantic"):
            again = strictly_lowered(k.parse_bytes(output, registry=case[1]), retention)
            assert again.structurally_equal(document), output.decode()


@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_upstream_reads_the_program_edited_by_hand(name, mlir_opt):
    case = case_named(name)
    output = edited(case).preserving_bytes()
    assert upstream_generic(mlir_opt, output) == upstream_generic(mlir_opt, case[4].encode())


def test_later_edits_see_what_the_source_wrote():
    # Each edit is committed on its own. The first two set an attribute the
    # source does not write, so the dictionary is inserted; the third
    # removes it again, and the text is the source.
    document = strictly_lowered(k.parse_text(ADD, registry=FUNC))
    outputs = []
    for edit in (set_note(), set_note(), remove("origin")):
        with document.edit() as transaction:
            edit(document, transaction)
        outputs.append(document.preserving_bytes().decode())
    expected = case_named("a function's header keeps its comments")[4]
    assert outputs == [expected, expected, ADD]


def test_a_name_the_custom_form_writes_elsewhere_rewrites_that_part_alone():
    # The function's name is written outside its dictionary: only its
    # `@name` is written anew, the comments between its arguments stay. Set
    # to the name it has, it changes nothing and the text is the source.
    source = ADD.replace("%a, %b : i32", '%a, %b {t.n = "sum"} : i32')
    for value, expected in (
        (lambda document: op(document, "arith.addi").attribute_by_name("t.n"),
         source.replace("@add(", "@sum(")),
        (symbol, source),
    ):
        document = strictly_lowered(k.parse_text(source, registry=FUNC))
        with document.edit() as transaction:
            transaction.set_attribute(op(document, "func.func"),
                                      k.AttributeSpecHandle(value(document), "sym_name"))
        output = document.preserving_bytes()
        assert output.decode() == expected
        again = strictly_lowered(k.parse_bytes(output, registry=FUNC))
        assert again.structurally_equal(document)


# (name, registry, source, edit, the operation and line the error names,
#  the reason)
PLACEHOLDER = "write the placeholder type `!kavrel.unparsed<>` for a type the source gives"
IMPLIED = "leave out a region or terminator that its custom form implies"
ATTRIBUTES = "leave out attributes or a region order that its custom form implies"

EMPTY_LOOP = """func.func @empty(%lb: index) {
  scf.for %i = %lb to %lb step %lb {
  }
  return
}
"""

YIELDING_LOOPS = """func.func @loops(%n: index) {
  affine.for %i = 0 to 10 {
    "t.use"(%i) : (index) -> ()
    affine.yield
  }
  scf.parallel (%j) = (%n) to (%n) step (%n) {
    "t.use"(%j) : (index) -> ()
    scf.reduce
  }
  scf.forall (%k) in (%n) {
    "t.use"(%k) : (index) -> ()
    scf.forall.in_parallel {
    }
  }
  return
}
"""

MATMUL = """func.func @matmul(%x: tensor<4x4xf32>) -> tensor<4x4xf32> {
  %r = linalg.matmul ins(%x, %x : tensor<4x4xf32>, tensor<4x4xf32>)
                     outs(%x : tensor<4x4xf32>) -> tensor<4x4xf32>
  return %r : tensor<4x4xf32>
}
"""

# Forms that imply a body, segment sizes or an inherent attribute their
# text writes as a clause, where lowering holds none.
IMPLYING = """func.func @implying(%x: tensor<4xf32>, %y: tensor<2x4xf32>, %z: tensor<4x2xf32>,
                     %m: memref<4x4xf16>) -> tensor<4xf32> {
  %r = linalg.add ins(%x, %x : tensor<4xf32>, tensor<4xf32>) outs(%x : tensor<4xf32>) -> tensor<4xf32>
  %t = linalg.transpose ins(%y : tensor<2x4xf32>) outs(%z : tensor<4x2xf32>) permutation = [1, 0]
  memref.assume_alignment %m, 16 : memref<4x4xf16>
  %g = linalg.generic {indexing_maps = [affine_map<(d0) -> (d0)>, affine_map<(d0) -> (d0)>],
                       iterator_types = ["parallel"]}
      ins(%r : tensor<4xf32>) outs(%x : tensor<4xf32>) {
  ^bb0(%a: f32, %b: f32):
    %i = linalg.index 0 : index
    linalg.yield %a : f32
  } -> tensor<4xf32>
  %s = linalg.reduce ins(%y : tensor<2x4xf32>) outs(%x : tensor<4xf32>) dimensions = [0]
    (%a: f32, %b: f32) {
      %c = arith.addf %a, %b : f32
      linalg.yield %c : f32
    }
  return %g : tensor<4xf32>
}
"""


def set_property(target):
    return lambda d, t: t.set_property(op(d, *target), k.AttributeSpecHandle(symbol(d), "p"))


UNWRITABLE = [
    ("a property of a loop", LOOPS, LOOP,
     lambda d, t: t.set_property(op(d, "scf.for"), k.AttributeSpecHandle(symbol(d), "p")),
     "scf.for", 3, PLACEHOLDER),
    ("a property of an if without else or results", LOOPS, BRANCHES,
     lambda d, t: t.set_property(op(d, "scf.if", 1), k.AttributeSpecHandle(symbol(d), "p")),
     "scf.if", 8, IMPLIED),
    ("a property of an affine loop", AFFINE, AFFINE_LOOP,
     lambda d, t: t.set_property(op(d, "affine.for"), k.AttributeSpecHandle(symbol(d), "p")),
     "affine.for", 2, IMPLIED),
    # The generic form writes the default region first and the case
    # values as a property.
    ("a property of a switch", LOOPS, SWITCH, set_property(("scf.index_switch", 0)),
     "scf.index_switch", 3, ATTRIBUTES),
    ("a property of a switch with only a default", LOOPS, SWITCH,
     set_property(("scf.index_switch", 1)), "scf.index_switch", 14, ATTRIBUTES),
    # Upstream makes the block of a region written empty, with its
    # terminator; a region without a block is no loop body.
    ("a property of a loop with an empty body", LOOPS, EMPTY_LOOP, set_property(("scf.for", 0)),
     "scf.for", 2, IMPLIED),
    ("a property of an affine loop that yields", REGIONS, YIELDING_LOOPS,
     set_property(("affine.for", 0)), "affine.for", 2, ATTRIBUTES),
    ("a property of a parallel loop", REGIONS, YIELDING_LOOPS, set_property(("scf.parallel", 0)),
     "scf.parallel", 6, ATTRIBUTES),
    ("a property of a forall", REGIONS, YIELDING_LOOPS, set_property(("scf.forall", 0)),
     "scf.forall", 10, ATTRIBUTES),
    ("a property of a forall without its terminator", REGIONS, REGION_FORMS,
     set_property(("scf.forall", 0)), "scf.forall", 2, IMPLIED),
    # A named linalg operation's custom form writes no property, and its
    # generic form holds the body that its custom form leaves out. (A new
    # attribute goes into a dictionary where its form reads one:
    # test_preserving_written_places.py.)
    ("a property of a named linalg operation", NAMED, MATMUL,
     set_property(("linalg.matmul", 0)), "linalg.matmul", 2, IMPLIED),
    ("a property of an elementwise linalg operation", NAMED, IMPLYING,
     set_property(("linalg.add", 0)), "linalg.add", 3, IMPLIED),
    ("a property of a transpose", NAMED, IMPLYING, set_property(("linalg.transpose", 0)),
     "linalg.transpose", 4, IMPLIED),
    # The alignment is written as a bare integer after the memref.
    ("a property of an alignment assumption", NAMED, IMPLYING,
     set_property(("memref.assume_alignment", 0)), "memref.assume_alignment", 5, ATTRIBUTES),
    # The sizes of the `ins` and `outs` operand groups.
    ("a property of a generic linalg operation", NAMED, IMPLYING,
     set_property(("linalg.generic", 0)), "linalg.generic", 6, ATTRIBUTES),
    # The dimension is written as a bare integer.
    ("an attribute of an index in a linalg body", NAMED, IMPLYING,
     set_note(target=("linalg.index", 0)), "linalg.index", 10, ATTRIBUTES),
    # The dimensions are written as a list; upstream reads a dense array.
    ("a property of a reduction", NAMED, IMPLYING, set_property(("linalg.reduce", 0)),
     "linalg.reduce", 13, ATTRIBUTES),
]


@pytest.mark.parametrize("case", UNWRITABLE, ids=[c[0] for c in UNWRITABLE])
def test_a_generic_form_that_would_not_read_is_refused(case, tmp_path):
    _, reg, source, edit, name, line, reason = case
    document = strictly_lowered(k.parse_text(source, registry=reg))
    with document.edit() as transaction:
        edit(document, transaction)
    message = f"^cannot preserve `{re.escape(name)}` at line {line}: its generic form would {re.escape(reason)}$"
    with pytest.raises(ValueError, match=message):
        document.preserving_bytes()
    target = tmp_path / "out.mlir"
    with pytest.raises(ValueError, match=message):
        document.write_preserving(target)
    assert not target.exists()
    target.write_text("kept")
    with pytest.raises(ValueError, match=message):
        document.write_preserving(target, compact=True)
    assert target.read_text() == "kept"
    # The other outputs still print the document.
    assert document.canonical_bytes()


@pytest.mark.parametrize("source", sorted({c[2] for c in UNWRITABLE}), ids=lambda s: s.split("(")[0])
def test_upstream_reads_each_refused_source(source, mlir_opt):
    # The refusals are about the generic form, not the text: upstream reads
    # every source whose edit is refused.
    assert upstream_generic(mlir_opt, source.encode())


def test_a_generic_form_that_reads_is_still_written():
    # A property of an operation whose generic form writes every type it
    # has: written in generic form as before.
    document = strictly_lowered(k.parse_text(ADD, registry=FUNC))
    with document.edit() as transaction:
        transaction.set_property(op(document, "arith.addi"), k.AttributeSpecHandle(symbol(document), "p"))
    output = document.preserving_bytes()
    assert '%c = "arith.addi"(%a, %b) <{p = "add"}> : (i32, i32) -> i32' in output.decode()
    assert strictly_lowered(k.parse_bytes(output, registry=FUNC)).structurally_equal(document)


SCALARS = """func.func @scalars(%x: f32) -> f32 {
  // the constant
  %c = arith.constant 1.0 : f32
  %r = math.sqrt %x : f32  // the root
  %s = arith.addf %r, %c : f32
  return %s : f32
}
"""

# scf.reduce writes its dictionary after its regions: where it has none, a
# brace group there would be read as a region.
REDUCE = """func.func @reduce(%n: index) {
  scf.parallel (%i) = (%n) to (%n) step (%n) {
    // the body
    scf.reduce
  }
  return
}
"""

# (name, source, edit, the line it writes anew in generic form, the source
#  with the same edit made by hand in custom form)
GENERIC_KEPT = [
    ("an attribute of a constant", SCALARS, set_note(target=("arith.constant", 0)),
     '  %c = "arith.constant"() {origin = "scalars", value = 1.0:f32} : () -> f32',
     SCALARS.replace("arith.constant 1.0", 'arith.constant {origin = "scalars"} 1.0')),
    # A form the registry reads by its shape takes a new dictionary before
    # its type trailer, its custom form kept.
    ("an attribute of a square root", SCALARS, set_note(target=("math.sqrt", 0)),
     '  %r = math.sqrt %x {origin = "scalars"} : f32  // the root',
     SCALARS.replace("math.sqrt %x :", 'math.sqrt %x {origin = "scalars"} :')),
    ("a property of a square root", SCALARS, set_property(("math.sqrt", 0)),
     '  %r = "math.sqrt"(%x) <{p = "scalars"}> : (f32) -> f32  // the root', SCALARS),
    ("an attribute of a reduction without regions", REDUCE, set_note(target=("scf.reduce", 0)),
     '    "scf.reduce"() {origin = "reduce"} : () -> ()',
     REDUCE.replace("    scf.reduce\n", '    "scf.reduce"() {origin = "reduce"} : () -> ()\n')),
]


@pytest.mark.parametrize("case", GENERIC_KEPT, ids=[c[0] for c in GENERIC_KEPT])
def test_a_generic_form_that_upstream_reads_alike_is_kept(case, mlir_opt):
    # A custom form that implies nothing its generic form leaves out: the
    # operation's line is written in generic form, every other line stays,
    # and upstream reads the program edited by hand (a property upstream
    # does not define is dropped).
    _, source, edit, line, by_hand = case
    document = strictly_lowered(k.parse_text(source, registry=NAMED))
    with document.edit() as transaction:
        edit(document, transaction)
    output = document.preserving_bytes().decode()
    changed = [(a, b) for a, b in zip(source.splitlines(), output.splitlines()) if a != b]
    assert len(output.splitlines()) == len(source.splitlines())
    assert [b for _, b in changed] == [line]
    for retention in ("hybrid", "semantic"):
        again = strictly_lowered(k.parse_text(output, registry=NAMED), retention)
        assert again.structurally_equal(document)
    assert upstream_generic(mlir_opt, output.encode()) == upstream_generic(mlir_opt, by_hand.encode())
