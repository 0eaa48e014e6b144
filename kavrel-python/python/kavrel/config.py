"""Registry configurations built in Python code.

A `RegistryConfig` holds the six lists of a JSON registry configuration.
`DialectRegistry.from_config` turns each instance into JSON text through
`model_dump()`; plain dictionaries of the same form are accepted there too.
"""

import copy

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
        imports=(),
        presets=(),
        builtins=(),
        operation_shapes=(),
        operation_formats=(),
        operation_alternatives=(),
    ):
        self.imports = list(imports)
        self.presets = list(presets)
        self.builtins = list(builtins)
        self.operation_shapes = list(operation_shapes)
        self.operation_formats = list(operation_formats)
        self.operation_alternatives = list(operation_alternatives)

    def model_dump(self):
        """The configuration as a JSON-serialisable dictionary with the six
        keys, in their fixed order. The result is a copy: changing it does
        not change the configuration."""
        return {name: copy.deepcopy(getattr(self, name)) for name in _FIELDS}
