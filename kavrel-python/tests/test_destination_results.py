"""Results that an operation's custom form decides, whether the text names
them or not: linalg.map, linalg.reduce, linalg.transpose and
linalg.broadcast have one result per `outs` operand of ranked tensor type,
of that operand's type (none for memrefs); linalg.pack and linalg.unpack one
when their destination is a ranked tensor; the structured operations that
take a `->` list (linalg.matmul, linalg.softmax, ...) the results of that
list and none without it; memref.generic_atomic_rmw one of its memref's
element type. Names bound to a different number of results are a finding,
as upstream refuses them.

mlir-opt, where installed, judges each case: the result counts and types
Kavrel lowers equal those of upstream's generic printing of the same text
(read without verification, since upstream's verifier refuses some of them
for other reasons); upstream refuses every REFUSED text, which gives no
strict document; where the generic form Kavrel writes reads upstream (no
clause that it writes otherwise), the canonical and custom outputs read as
the original program; and an edit of each such operation is either written
so that upstream reads the program edited by hand, or refused."""

import re
import subprocess

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig
from conftest import all_operations, strictly_lowered, upstream_generic, upstream_verdicts

ALL = k.DialectRegistry.from_config(RegistryConfig(presets=list(k.DialectRegistry.preset_names())))

HEAD = ("func.func @f(%t2: tensor<4x4xf32>, %t: tensor<4xf32>, %m2: memref<4x4xf32>, "
        "%m: memref<4xf32>, %tt: tensor<4x4xf32>, %i: index) {{\n")
TAIL = "  return\n}}\n"

T4 = "tensor<4xf32>"
T44 = "tensor<4x4xf32>"

# The templates write `{d}` where the custom form takes the operation's
# attribute dictionary, and `{r}` for its result names.
MAP = ("  {r}linalg.map ins(%t : tensor<4xf32>) outs(%t : tensor<4xf32>){d}\n"
       "    (%x: f32, %y: f32) {{\n      linalg.yield %x : f32\n    }}\n")
MAP_MEMREF = ("  {r}linalg.map ins(%m : memref<4xf32>) outs(%m : memref<4xf32>){d}\n"
              "    (%x: f32, %y: f32) {{\n      linalg.yield %x : f32\n    }}\n")
REDUCE = ("  {r}linalg.reduce ins(%t2 : tensor<4x4xf32>) outs(%t : tensor<4xf32>) "
          "dimensions = [1]{d}\n    (%x: f32, %y: f32) {{\n"
          "      %s = arith.addf %x, %y : f32\n      linalg.yield %s : f32\n    }}\n")
REDUCE_MEMREF = REDUCE.replace("%t2 : tensor<4x4xf32>", "%m2 : memref<4x4xf32>").replace(
    "%t : tensor<4xf32>", "%m : memref<4xf32>")
REDUCE_TWO = ("  {r}linalg.reduce ins(%t2, %t2 : tensor<4x4xf32>, tensor<4x4xf32>) "
              "outs(%t, %t : tensor<4xf32>, tensor<4xf32>) dimensions = [1]{d}\n"
              "    (%x: f32, %y: f32, %z: f32, %w: f32) {{\n"
              "      linalg.yield %x, %y : f32, f32\n    }}\n")
# Upstream's verifier refuses tensors beside memrefs, but its parser gives
# the tensor its result.
REDUCE_MIXED = ("  {r}linalg.reduce ins(%t2, %m2 : tensor<4x4xf32>, memref<4x4xf32>) "
                "outs(%t, %m : tensor<4xf32>, memref<4xf32>) dimensions = [1]{d}\n"
                "    (%x: f32, %y: f32, %z: f32, %w: f32) {{\n"
                "      linalg.yield %x, %y : f32, f32\n    }}\n")
TRANSPOSE = ("  {r}linalg.transpose ins(%t2 : tensor<4x4xf32>) outs(%tt : tensor<4x4xf32>) "
             "permutation = [1, 0]{d}\n")
TRANSPOSE_MEMREF = ("  {r}linalg.transpose ins(%m2 : memref<4x4xf32>) outs(%m2 : memref<4x4xf32>) "
                    "permutation = [1, 0]{d}\n")
BROADCAST = ("  {r}linalg.broadcast ins(%t : tensor<4xf32>) outs(%tt : tensor<4x4xf32>) "
             "dimensions = [1]{d}\n")
PACK = ("  {r}linalg.pack %t2 inner_dims_pos = [0, 1] inner_tiles = [2, 2] into %p{d} : "
        "tensor<4x4xf32> -> tensor<2x2x2x2xf32>\n")
PACK_MEMREF = ("  {r}linalg.pack %m2 inner_dims_pos = [0, 1] inner_tiles = [2, 2] into %q{d} : "
               "memref<4x4xf32> -> memref<2x2x2x2xf32>\n")
UNPACK = ("  {r}linalg.unpack %p inner_dims_pos = [0, 1] inner_tiles = [2, 2] into %t2{d} : "
          "tensor<2x2x2x2xf32> -> tensor<4x4xf32>\n")
MATMUL = ("  {r}linalg.matmul ins(%t2, %t2 : tensor<4x4xf32>, tensor<4x4xf32>) "
          "outs(%tt : tensor<4x4xf32>){d} -> tensor<4x4xf32>\n")
MATMUL_MEMREF = ("  {r}linalg.matmul ins(%m2, %m2 : memref<4x4xf32>, memref<4x4xf32>) "
                 "outs(%m2 : memref<4x4xf32>){d}\n")
ATOMIC = ("  {r}memref.generic_atomic_rmw %m[%i] : memref<4xf32> {{\n"
          "  ^bb0(%v: f32):\n    memref.atomic_yield %v : f32\n  }}{d}\n")


def program(line, results="", dictionary="", aliases="", packed=False):
    """A function holding `line`; `packed` adds the packed tensor %p and the
    packed memref %q its pack operations use."""
    head = HEAD
    if packed:
        head = head.replace("%i: index", "%i: index, %p: tensor<2x2x2x2xf32>, "
                                          "%q: memref<2x2x2x2xf32>")
    body = line.format(r=results, d=dictionary)
    return aliases + head.format() + body + TAIL.format()


# (name, line template, result names, the operation, the result types it
#  has, whether the generic form Kavrel writes reads upstream, whether
#  upstream's verifier reads the text, extra arguments)
CASES = [
    ("map on tensors, unnamed", MAP, "", "linalg.map", [T4], True, True, {}),
    ("map on tensors, named", MAP, "%r = ", "linalg.map", [T4], True, True, {}),
    ("map on memrefs", MAP_MEMREF, "", "linalg.map", [], True, True, {}),
    ("reduce on tensors, unnamed", REDUCE, "", "linalg.reduce", [T4], False, True, {}),
    ("reduce on tensors, named", REDUCE, "%r = ", "linalg.reduce", [T4], False, True, {}),
    ("reduce on memrefs", REDUCE_MEMREF, "", "linalg.reduce", [], False, True, {}),
    ("reduce into two tensors, unnamed", REDUCE_TWO, "", "linalg.reduce", [T4, T4], False, True,
     {}),
    ("reduce into two tensors, named", REDUCE_TWO, "%r:2 = ", "linalg.reduce", [T4, T4], False,
     True, {}),
    ("reduce into two tensors, named apart", REDUCE_TWO, "%a, %b = ", "linalg.reduce", [T4, T4],
     False, True, {}),
    ("reduce into a tensor and a memref", REDUCE_MIXED, "", "linalg.reduce", [T4], False, False,
     {}),
    ("reduce into a tensor and a memref, named", REDUCE_MIXED, "%r = ", "linalg.reduce", [T4],
     False, False, {}),
    ("transpose on tensors, unnamed", TRANSPOSE, "", "linalg.transpose", [T44], False, True, {}),
    ("transpose on tensors, named", TRANSPOSE, "%r = ", "linalg.transpose", [T44], False, True, {}),
    ("transpose on memrefs", TRANSPOSE_MEMREF, "", "linalg.transpose", [], False, True, {}),
    ("broadcast on tensors, unnamed", BROADCAST, "", "linalg.broadcast", [T44], False, True, {}),
    ("broadcast on tensors, named", BROADCAST, "%r = ", "linalg.broadcast", [T44], False, True, {}),
    ("map on a tensor alias", MAP.replace(T4, "!u"), "", "linalg.map", [T4], True, True,
     {"aliases": "!t = tensor<4xf32>\n!u = !t\n"}),
    ("pack into a tensor, unnamed", PACK, "", "linalg.pack", ["tensor<2x2x2x2xf32>"], False, True,
     {"packed": True}),
    ("pack into a tensor, named", PACK, "%r = ", "linalg.pack", ["tensor<2x2x2x2xf32>"], False,
     True, {"packed": True}),
    ("pack into a memref", PACK_MEMREF, "", "linalg.pack", [], False, True, {"packed": True}),
    ("unpack into a tensor", UNPACK, "", "linalg.unpack", [T44], False, True, {"packed": True}),
    ("matmul with its result list, unnamed", MATMUL, "", "linalg.matmul", [T44], False, True, {}),
    ("matmul with its result list, named", MATMUL, "%r = ", "linalg.matmul", [T44], False, True,
     {}),
    ("matmul on memrefs", MATMUL_MEMREF, "", "linalg.matmul", [], False, True, {}),
    ("atomic update, unnamed", ATOMIC, "", "memref.generic_atomic_rmw", ["f32"], True, True, {}),
    ("atomic update, named", ATOMIC, "%r = ", "memref.generic_atomic_rmw", ["f32"], True, True,
     {}),
]

ACCEPTED = [(c[0], program(c[1], c[2], **c[7])) for c in CASES]

# Names bound to another number of results than the form gives, a result
# list or a type trailer where the form takes none: upstream refuses each.
REFUSED = [
    ("names on memrefs", program(REDUCE_MEMREF, "%r = "),
     "result definition count 1 does not match result type count 0"),
    ("two names for one tensor", program(MAP, "%r:2 = "),
     "result definition count 2 does not match result type count 1"),
    ("one name for two tensors", program(REDUCE_TWO, "%r = "),
     "result definition count 1 does not match result type count 2"),
    ("a name on a transpose of memrefs", program(TRANSPOSE_MEMREF, "%r = "),
     "result definition count 1 does not match result type count 0"),
    ("a name on a pack into a memref", program(PACK_MEMREF, "%r = ", packed=True),
     "result definition count 1 does not match result type count 0"),
    ("a name on a matmul without its result list",
     program(MATMUL.replace(" -> " + T44, ""), "%r = "),
     "result definition count 1 does not match result type count 0"),
    ("a result list after a broadcast", program(BROADCAST.replace("{d}", "{d} -> " + T44), "%r = "),
     None),
    ("a type trailer after a transpose", program(TRANSPOSE.replace("{d}", "{d} : " + T44)), None),
]


def lowered(text):
    return strictly_lowered(k.parse_text(text, registry=ALL))


def type_key(semantic_type):
    """A type as upstream tells types apart, whatever alias spells it."""
    if semantic_type is None:
        return None
    if semantic_type.kind in ("tensor", "memref", "vector"):
        return (semantic_type.kind, tuple(semantic_type.dimensions), semantic_type.unranked,
                type_key(semantic_type.element_type))
    return semantic_type.spelling


def results_of(document, name):
    """The result types of each operation named `name`, in order."""
    return [[type_key(op.result_type(i)) for i in range(op.result_count())]
            for op in all_operations(document) if op.name == name]


def upstream_unverified(mlir_opt, text):
    """mlir-opt's generic printing of `text` as its parser reads it, before
    its verifier."""
    run = subprocess.run(
        [mlir_opt, "--allow-unregistered-dialect", "--mlir-print-op-generic",
         "--mlir-print-local-scope", "--mlir-very-unsafe-disable-verifier-on-parsing", "-"],
        input=text.encode(), capture_output=True, timeout=120)
    assert run.returncode == 0, run.stderr.decode(errors="replace")
    return run.stdout.decode()


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_results_follow_the_form(case):
    name, line, results, operation, expected, _, _, extra = case
    text = program(line, results, **extra)
    document = lowered(text)
    (found,) = results_of(document, operation)
    (written,) = results_of(lowered(extra.get("aliases", "") + '"t.types"() : () -> (' +
                                    ", ".join(expected) + ")\n"), "t.types")
    assert found == written
    # Unedited, the source-preserving output is the text.
    assert document.preserving_bytes() == text.encode()


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_upstream_gives_the_same_results(case, mlir_opt):
    name, line, results, operation, _, _, verified, extra = case
    text = program(line, results, **extra)
    printed = upstream_unverified(mlir_opt, text)
    assert results_of(lowered(printed), operation) == results_of(lowered(text), operation)
    assert upstream_verdicts(mlir_opt, [text]) == {text: verified}


@pytest.mark.parametrize(("text", "message"), [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_a_count_the_form_does_not_give_is_refused(text, message):
    file = k.parse_text(text, registry=ALL)
    result = file.lower_strict("hybrid")
    assert result.document is None
    if message is not None:
        assert message in [d.message for d in result.diagnostics]


def test_upstream_refuses_them_too(mlir_opt):
    texts = [c[1] for c in REFUSED]
    assert upstream_verdicts(mlir_opt, texts) == {text: False for text in texts}


@pytest.mark.parametrize("case", [c for c in CASES if c[5]], ids=[c[0] for c in CASES if c[5]])
def test_outputs_read_as_the_original(case, mlir_opt):
    name, line, results, operation, _, _, _, extra = case
    text = program(line, results, **extra)
    document = lowered(text)
    original = upstream_generic(mlir_opt, text.encode())
    for output in (document.canonical_bytes(), document.custom_bytes()):
        assert upstream_generic(mlir_opt, output) == original, output.decode()
        assert lowered(output.decode()).structurally_equal(document)


def takes_properties(mlir_opt, text, operation):
    """Whether upstream gives the operation properties, which its generic
    printing writes in `<{...}>`."""
    printed = upstream_unverified(mlir_opt, text)
    return any(f'"{operation}"(' in line and "<{" in line for line in printed.splitlines())


REFUSAL = re.compile(r"^cannot preserve `([^`]*)` at line \d+: its generic form would ")


def edited(text, operation, as_property):
    """The source-preserving output after the operation gets the attribute
    (or property) `t.tag` holding the function's name; None when Kavrel
    refuses to write it."""
    document = lowered(text)
    ops = all_operations(document)
    value = next(op for op in ops if op.name == "func.func").attribute_by_name("sym_name")
    with document.edit() as transaction:
        for op in ops:
            if op.name == operation:
                spec = k.AttributeSpecHandle(value, "t.tag")
                if as_property:
                    transaction.set_property(op, spec)
                else:
                    transaction.set_attribute(op, spec)
    try:
        return document.preserving_bytes().decode()
    except ValueError as error:
        match = REFUSAL.match(str(error))
        assert match is not None and match.group(1) == operation, str(error)
        return None


@pytest.mark.parametrize("as_property", [False, True], ids=["attribute", "property"])
@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_an_edit_is_read_as_made_by_hand_or_refused(case, as_property, mlir_opt):
    name, line, results, operation, _, generic_reads, verified, extra = case
    if not verified:
        pytest.skip("upstream's verifier refuses the program")
    text = program(line, results, **extra)
    if as_property and not takes_properties(mlir_opt, text, operation):
        pytest.skip("upstream refuses a property of an operation without properties")
    output = edited(text, operation, as_property)
    if output is None:
        # Only a form whose generic text upstream would misread is refused.
        assert not generic_reads
        return
    # Upstream drops a property the operation does not define.
    by_hand = text if as_property else program(line, results, ' {t.tag = "f"}', **extra)
    assert upstream_generic(mlir_opt, output.encode()) == upstream_generic(mlir_opt,
                                                                           by_hand.encode())
    # No name is given to a result the text leaves unnamed that another
    # name of the text uses.
    again = lowered(output)
    assert results_of(again, operation) == results_of(lowered(text), operation)
