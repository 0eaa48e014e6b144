"""Operations whose generic form mlir-opt writes with their symbol in the
property dictionary (`llvm.func`, `memref.global`, `ml_program.global`,
`gpu.module`, `llvm.mlir.global`, `pdl.pattern`), whether or not the registry
describes them: an attribute set or removal of a name such an operation holds
as a property acts on the value every reader reads, and leaves one value of
the name. mlir-opt reads each output as the text edited by hand, and the
handle accessors read the value set."""

import re

import pytest

import kavrel._kavrel as k
from conftest import all_operations, strictly_lowered, upstream_generic
from kavrel.config import RegistryConfig

BASELINE = k.DialectRegistry.baseline()
PRESETS = k.DialectRegistry.from_config(RegistryConfig(presets=k.DialectRegistry.preset_names()))
REGISTRIES = {"baseline": BASELINE, "presets": PRESETS}

# Custom text that mlir-opt turns into the generic form the tests edit; the
# values set are those of `t.h`.
CUSTOM = '''"t.h"() {g = "g2", x = "x2", v = "v2", k = "k2", gv = "gv2", p = "p2", pub = "public"} : () -> ()
llvm.func @g()
memref.global "private" @x : memref<2xf32>
ml_program.global private @v(dense<1> : tensor<2xi32>) : tensor<2xi32>
gpu.module @k {
}
llvm.mlir.global private @gv(1 : i32) : i32
pdl.pattern @p : benefit(1) {
  %0 = pdl.operation "t.x"
  pdl.rewrite %0 with "r"
}
'''

# (id, operation, command, name, holder key or None for a removal, the
# property text before, after; None for a property removed)
CASES = [
    ("rename llvm.func", "llvm.func", "set_attribute", "sym_name", "g",
     'sym_name = "g"', 'sym_name = "g2"'),
    ("rename memref.global", "memref.global", "set_attribute", "sym_name", "x",
     'sym_name = "x"', 'sym_name = "x2"'),
    ("memref.global made public", "memref.global", "set_attribute", "sym_visibility", "pub",
     'sym_visibility = "private"', 'sym_visibility = "public"'),
    ("memref.global's visibility removed", "memref.global", "remove_attribute",
     "sym_visibility", None, 'sym_visibility = "private", ', None),
    ("rename ml_program.global", "ml_program.global", "set_attribute", "sym_name", "v",
     'sym_name = "v"', 'sym_name = "v2"'),
    ("ml_program.global's visibility removed", "ml_program.global", "remove_attribute",
     "sym_visibility", None, 'sym_visibility = "private", ', None),
    ("rename gpu.module", "gpu.module", "set_attribute", "sym_name", "k",
     'sym_name = "k"', 'sym_name = "k2"'),
    ("rename llvm.mlir.global", "llvm.mlir.global", "set_attribute", "sym_name", "gv",
     'sym_name = "gv"', 'sym_name = "gv2"'),
    ("rename pdl.pattern", "pdl.pattern", "set_attribute", "sym_name", "p",
     'sym_name = "p"', 'sym_name = "p2"'),
]


@pytest.fixture(scope="module")
def generic(mlir_opt):
    return upstream_generic(mlir_opt, CUSTOM.encode()).decode()


def hand_edited(text, operation, before, after):
    """`text` with the property `before` of the one `operation` made `after`."""
    lines = text.split("\n")
    (at,) = [i for i, line in enumerate(lines) if f'"{operation}"()' in line]
    assert lines[at].count(before) == 1, lines[at]
    lines[at] = lines[at].replace(before, after or "")
    return "\n".join(lines)


def edited(text, registry, operation, command, name, key):
    document = strictly_lowered(k.parse_text(text, registry=registry))
    ops = all_operations(document)
    (holder,) = [op for op in ops if op.name == "t.h"]
    (op,) = [op for op in ops if op.name == operation]
    with document.edit() as edit:
        if key is None:
            getattr(edit, command)(op, name)
        else:
            getattr(edit, command)(op, k.AttributeSpecHandle(holder.attribute_by_name(key), name))
    return document, op


@pytest.mark.parametrize("registry", REGISTRIES, ids=list(REGISTRIES))
@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_an_attribute_edit_acts_on_the_property_read(mlir_opt, generic, registry, case):
    _, operation, command, name, key, before, after = case
    document, op = edited(generic, REGISTRIES[registry], operation, command, name, key)
    wanted = upstream_generic(mlir_opt, hand_edited(generic, operation, before, after).encode())
    outputs = {"preserving": document.preserving_bytes(), "canonical": document.canonical_bytes()}
    for kind, output in outputs.items():
        assert upstream_generic(mlir_opt, output) == wanted, (kind, output.decode())
    # One value of the name is left, and readers read it.
    names = [n for n, _ in op.property_snapshot() + op.attribute_snapshot()]
    assert names.count(name) == (0 if key is None else 1)
    if name == "sym_name":
        assert op.symbol_name == re.search(r'"(.*)"', after).group(1)
    for output in outputs.values():
        again = strictly_lowered(k.parse_text(output.decode(), registry=REGISTRIES[registry]))
        assert again.structurally_equal(document), output.decode()


@pytest.mark.parametrize("registry", REGISTRIES, ids=list(REGISTRIES))
def test_an_attribute_of_the_name_beside_the_property_goes_too(mlir_opt, registry):
    text = ('"t.h"() {x = "x2"} : () -> ()\n'
            '"memref.global"() <{sym_name = "x", sym_visibility = "private", type = memref<2xf32>}>'
            ' {sym_name = "stale"} : () -> ()\n')
    hand = text.replace('sym_name = "x"', 'sym_name = "x2"').replace(' {sym_name = "stale"}', "")
    document, op = edited(text, REGISTRIES[registry], "memref.global", "set_attribute",
                          "sym_name", "x")
    output = document.preserving_bytes()
    assert output.decode() == hand
    assert op.symbol_name == "x2"
    assert upstream_generic(mlir_opt, output) == upstream_generic(mlir_opt, hand.encode())
