"""Parse an MLIR file and print how many operations it holds and its diagnostics.

    python3.14 examples/summary.py FILE.mlir [--preset NAME]...
"""

import argparse
import sys

import kavrel._kavrel as kavrel
from kavrel.config import RegistryConfig


def main() -> int:
    # The docstring's first paragraph, which argparse fills to the terminal.
    cli = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    cli.add_argument("path")
    cli.add_argument("--preset", action="append", default=[],
                     help="read the custom syntax of a built-in registry preset (repeatable)")
    args = cli.parse_args()

    # Every preset brings module, func.func, func.call and func.return, and
    # adds the custom syntax of one dialect.
    registry = None
    if args.preset:
        registry = kavrel.DialectRegistry.from_config(RegistryConfig(presets=args.preset))
    file = kavrel.parse_file(args.path, registry=registry)

    print(f"{args.path}: {file.operation_count} operations, "
          f"{file.token_count} tokens, {len(file.diagnostics)} diagnostics")
    for diagnostic in file.diagnostics:
        line, column = file.line_column(diagnostic.range[0])
        print(f"  {line}:{column}: {diagnostic.kind}: {diagnostic.message}")
    # The tree is lossless: the bytes written back are the bytes read.
    with open(args.path, "rb") as original:
        assert file.original_bytes() == original.read()
    return 0


if __name__ == "__main__":
    sys.exit(main())
