import json

import pytest

from kavrel.config import RegistryConfig

KEYS = [
    "imports",
    "presets",
    "builtins",
    "operation_shapes",
    "operation_formats",
    "operation_alternatives",
]


def test_default_config_dumps_six_empty_lists():
    dumped = RegistryConfig().model_dump()
    assert list(dumped) == KEYS
    assert all(value == [] for value in dumped.values())
    assert json.loads(json.dumps(dumped, allow_nan=False)) == dumped


def test_fields_round_trip_through_json():
    config = RegistryConfig(
        presets=("arith",),
        builtins=["builtin.module"],
        operation_shapes=[{"name": "my.add", "shape": "binary_operands"}],
        operation_formats=[{"name": "my.op", "format": "$a attr-dict `:` type($a)"}],
        operation_alternatives=[
            {"name": "my.alt", "alternatives": [{"shape": "unary_operand"}, {"format": "attr-dict"}]}
        ],
        imports=["other.json"],
    )
    dumped = config.model_dump()
    assert json.loads(json.dumps(dumped, allow_nan=False)) == dumped
    assert dumped["presets"] == ["arith"]
    assert dumped["operation_shapes"] == [{"name": "my.add", "shape": "binary_operands"}]
    assert dumped["imports"] == ["other.json"]


def test_dump_is_a_copy():
    config = RegistryConfig(operation_shapes=[{"name": "my.add", "shape": "binary_operands"}])
    dumped = config.model_dump()
    dumped["operation_shapes"][0]["shape"] = "unary_operand"
    dumped["presets"].append("scf")
    assert config.model_dump()["operation_shapes"][0]["shape"] == "binary_operands"
    assert config.presets == []


def test_fields_are_keyword_only():
    with pytest.raises(TypeError):
        RegistryConfig(["x"])
