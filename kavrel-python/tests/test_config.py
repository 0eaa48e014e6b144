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


@pytest.mark.parametrize("field", KEYS)
@pytest.mark.parametrize("value", ["arith", b"arith", bytearray(b"arith"), {"name": "x"}])
def test_a_single_value_where_a_list_is_expected_is_a_type_error(field, value):
    with pytest.raises(TypeError) as raised:
        RegistryConfig(**{field: value})
    assert str(raised.value) == (
        f"RegistryConfig.{field} must be a sequence of entries, not {type(value).__name__}"
    )


def test_repr_shows_the_given_fields_and_evaluates_back():
    assert repr(RegistryConfig()) == "RegistryConfig()"
    config = RegistryConfig(presets=("arith", "scf"), imports=["base.json"])
    assert repr(config) == "RegistryConfig(imports=['base.json'], presets=['arith', 'scf'])"
    assert eval(repr(config), {"RegistryConfig": RegistryConfig}) == config


def test_equality_compares_the_six_lists():
    shapes = [{"name": "my.add", "shape": "binary_operands"}]
    assert RegistryConfig(operation_shapes=shapes) == RegistryConfig(operation_shapes=list(shapes))
    assert RegistryConfig(presets=["arith"]) != RegistryConfig(presets=["scf"])
    assert RegistryConfig(presets=["arith"]) != RegistryConfig(builtins=["arith"])
    assert RegistryConfig() != RegistryConfig().model_dump()
    config = RegistryConfig()
    config.presets.append("arith")
    assert config == RegistryConfig(presets=["arith"])
    with pytest.raises(TypeError):
        hash(config)
