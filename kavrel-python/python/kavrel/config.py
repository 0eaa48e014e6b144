"""Registry configurations built in Python code.

A `RegistryConfig` holds the six lists of a JSON registry configuration.
`DialectRegistry.from_config` turns each instance into JSON text through
`model_dump()`; plain dictionaries of the same form are accepted there too.
"""

import copy
from collections.abc import Iterable, Mapping
from typing import Any

__all__ = ["RegistryConfig"]

_FIELDS = (
    "imports",
    "presets",
    "builtins",
    "operation_shapes",
    "operation_formats",
    "operation_alternatives",
)


class RegistryConfig:
    """One registry configuration: imports, presets, builtins and the
    operation shape, format and alternatives records (as dictionaries with
    the keys of the JSON form)."""

    __slots__ = _FIELDS

    def __init__(
        self,
        *,
        imports: Iterable[str] = (),
        presets: Iterable[str] = (),
        builtins: Iterable[str] = (),
        operation_shapes: Iterable[Mapping[str, Any]] = (),
        operation_formats: Iterable[Mapping[str, Any]] = (),
        operation_alternatives: Iterable[Mapping[str, Any]] = (),
    ) -> None:
        self.imports: list[str] = _as_list("imports", imports)
        self.presets: list[str] = _as_list("presets", presets)
        self.builtins: list[str] = _as_list("builtins", builtins)
        self.operation_shapes: list[Mapping[str, Any]] = _as_list("operation_shapes", operation_shapes)
        self.operation_formats: list[Mapping[str, Any]] = _as_list("operation_formats", operation_formats)
        self.operation_alternatives: list[Mapping[str, Any]] = _as_list(
            "operation_alternatives", operation_alternatives
        )

    def __repr__(self) -> str:
        given = ", ".join(
            f"{name}={getattr(self, name)!r}" for name in _FIELDS if getattr(self, name)
        )
        return f"{type(self).__name__}({given})"

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, RegistryConfig):
            return NotImplemented
        return all(getattr(self, name) == getattr(other, name) for name in _FIELDS)

    # The lists can change after construction, so a configuration is not
    # hashable.
    __hash__ = None  # type: ignore[assignment]

    def model_dump(self) -> dict[str, list[Any]]:
        """The configuration as a JSON-serialisable dictionary with the six
        keys, in their fixed order. The result is a copy: changing it does
        not change the configuration."""
        return {name: copy.deepcopy(getattr(self, name)) for name in _FIELDS}


def _as_list[T](name: str, value: Iterable[T]) -> list[T]:
    # A string, bytes or a single record would be taken apart item by item
    # (presets="arith" as the presets "a", "r", ...): each field takes a
    # sequence of entries.
    if isinstance(value, (str, bytes, bytearray, Mapping)):
        raise TypeError(
            f"RegistryConfig.{name} must be a sequence of entries, not {type(value).__name__}"
        )
    return list(value)
