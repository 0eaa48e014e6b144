"""Take an MLIR file the whole road: parse it with dialect presets, lower it
into a semantic document, verify it, print it in canonical, custom and
source-preserving form, and show where each printed form differs from the
input.

    python3.14 examples/round_trip.py FILE.mlir [--preset NAME]...
"""

import argparse
import difflib
import sys

import kavrel._kavrel as kavrel
from kavrel.config import RegistryConfig


def differences(name: str, original: bytes, printed: bytes) -> list[str]:
    """The lines of `printed` that differ from `original`, as a diff."""
    if printed == original:
        return [f"{name} form: identical to the input"]
    diff = difflib.unified_diff(original.decode().splitlines(), printed.decode().splitlines(),
                                "input", f"{name} form", n=0, lineterm="")
    return [f"{name} form: {len(printed)} bytes, differs from the input:"] + [
        "  " + line for line in diff]


def main() -> int:
    # The docstring's first paragraph, which argparse fills to the terminal.
    cli = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    cli.add_argument("path")
    cli.add_argument("--preset", action="append", default=[],
                     help="a built-in registry preset (repeatable)")
    args = cli.parse_args()

    registry = None
    if args.preset:
        registry = kavrel.DialectRegistry.from_config(RegistryConfig(presets=args.preset))
    file = kavrel.parse_file(args.path, registry=registry)
    print(f"{args.path}: {file.operation_count} operations, "
          f"{len(file.diagnostics)} syntax diagnostics")

    # Hybrid retention keeps the source beside the document. Best-effort
    # lowering returns a document even when something did not lower; its
    # findings are data, like the syntax diagnostics.
    result = file.lower_best_effort("hybrid")
    for diagnostic in result.diagnostics:
        line, column = file.line_column(diagnostic.range[0])
        print(f"  {line}:{column}: {diagnostic.code}: {diagnostic.message}")
    document = result.document
    if document is None or not document.semantically_complete:
        print("lowered with findings: the document cannot be printed")
        return 1
    stats = document.statistics()
    print(f"lowered: {stats.operations} operations, {stats.blocks} blocks, "
          f"{stats.local_types} types, {stats.local_attributes} attributes")

    # Verification checks the operations the registry knows: schemas,
    # terminators, function types against returns, dominance.
    try:
        document.verify_semantics()
        print("verified")
    except kavrel.SemanticVerificationError as error:
        print(f"verification failed: {error}")
        return 1

    original = file.original_bytes()
    canonical = document.canonical_bytes()
    custom = document.custom_bytes()
    for text in differences("canonical", original, canonical):
        print(text)
    if custom == canonical:
        print("custom form: identical to the canonical form")
    else:
        for text in differences("custom", original, custom):
            print(text)
    # The source-preserving form re-renders only what edits changed: the
    # document is unedited, so it is the input itself.
    for text in differences("source-preserving", original, document.preserving_bytes()):
        print(text)
    # The canonical form reads back into the same program.
    again = kavrel.parse_bytes(canonical, registry=registry).lower_strict()
    assert again.document is not None and again.document.structurally_equal(document)
    print("the canonical form reads back into a structurally equal document")
    return 0


if __name__ == "__main__":
    sys.exit(main())
