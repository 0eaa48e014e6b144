"""A set of an inherent value to the value readers read already changes
nothing, whichever of its two lists the operation holds it in and whichever
command sets it: the source-preserving output is the input byte for byte
(comments inside the value included) and the document stays equal to the one
read from it."""

import pytest

import kavrel._kavrel as k
from conftest import all_operations, strictly_lowered, upstream_generic
from kavrel.config import RegistryConfig

BASELINE = k.DialectRegistry.baseline()
PRESETS = k.DialectRegistry.from_config(RegistryConfig(presets=k.DialectRegistry.preset_names()))

# The values set are those of `t.h`, equal to the values the operations hold.
HOLDER = ('"t.h"() {name = "f", vis = "private", sig = (i32) -> i32, callee = @f,'
          ' seven = 7 : i32, module = "m", dims = array<i64: 1>} : () -> ()\n')
CUSTOM = HOLDER + '''func.func private @f(%a: i32) -> i32 {
  %c = arith.constant 7 : i32
  %r = func.call @f(%c) : (i32) -> i32 // the call
  return %r : i32
}
module @m {
}
'''
# mlir-opt knows no stablehlo: it reads the operation as one of an unknown
# dialect, which keeps either dictionary as written.
BROADCAST = HOLDER + '''"func.func"() <{function_type = (tensor<2xf32>) -> tensor<3x2xf32>, sym_name = "b"}> ({
^bb0(%x: tensor<2xf32>):
  %y = "stablehlo.broadcast_in_dim"(%x) DIMS : (tensor<2xf32>) -> tensor<3x2xf32>
  "func.return"(%y) : (tensor<3x2xf32>) -> ()
}) : () -> ()
'''
COMMENTED_DIMS = "array<i64: // keep me\n1>"

# (operation, its symbol or which of them, inherent name, holder key)
SETS = [
    ("func.func", "f", "sym_name", "name"),
    ("func.func", "f", "sym_visibility", "vis"),
    ("func.func", "f", "function_type", "sig"),
    ("func.call", 0, "callee", "callee"),
    ("arith.constant", 0, "value", "seven"),
    ("builtin.module", "m", "sym_name", "module"),
]
DIMS = [("stablehlo.broadcast_in_dim", 0, "broadcast_dimensions", "dims")]


def forms(mlir_opt):
    """id: (text, registry, sets); the generic texts as mlir-opt prints them,
    the broadcast's dimensions commented, in either dictionary."""
    generic = upstream_generic(mlir_opt, CUSTOM.encode()).decode()
    return {
        "custom": (CUSTOM, BASELINE, SETS),
        "custom, presets": (CUSTOM, PRESETS, SETS),
        "generic": (generic.replace('sym_name = "f"', 'sym_name = "f" // keep me\n'), BASELINE,
                    SETS),
        "generic, presets": (generic, PRESETS, SETS),
        "broadcast as a property": (
            BROADCAST.replace("DIMS", f"<{{broadcast_dimensions = {COMMENTED_DIMS}}}>"),
            PRESETS, DIMS),
        "broadcast as an attribute": (
            BROADCAST.replace("DIMS", f"{{broadcast_dimensions = {COMMENTED_DIMS}}}"),
            PRESETS, DIMS),
    }


FORM_IDS = ["custom", "custom, presets", "generic", "generic, presets",
            "broadcast as a property", "broadcast as an attribute"]


@pytest.mark.parametrize("command", ["set_attribute", "set_property"])
@pytest.mark.parametrize("form", FORM_IDS)
def test_a_set_to_the_value_read_changes_nothing(mlir_opt, form, command):
    text, registry, sets = forms(mlir_opt)[form]
    # mlir-opt reads the text the sets must leave as it is.
    upstream_generic(mlir_opt, text.encode())
    for operation, which, name, key in sets:
        document = strictly_lowered(k.parse_text(text, registry=registry))
        ops = all_operations(document)
        (holder,) = [op for op in ops if op.name == "t.h"]
        named = [op for op in ops if op.name == operation]
        (op,) = ([op for op in named if op.symbol_name == which] if isinstance(which, str)
                 else [named[which]])
        before = (op.property_snapshot(), op.attribute_snapshot())
        with document.edit() as edit:
            getattr(edit, command)(op, k.AttributeSpecHandle(holder.attribute_by_name(key), name))
        assert document.preserving_bytes().decode() == text, (operation, name)
        assert (op.property_snapshot(), op.attribute_snapshot()) == before, (operation, name)
        fresh = strictly_lowered(k.parse_text(text, registry=registry))
        assert document.structurally_equal(fresh), (operation, name)
        assert document.canonical_bytes() == fresh.canonical_bytes(), (operation, name)
