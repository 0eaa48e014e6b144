#!/usr/bin/env python3
"""Generates the built-in registry presets from scripts/preset_lists.txt.

Writes one configuration text per distinct preset under
kavrel/src/dialect/config/presets/ (the presets without operation entries
share basic.json) and kavrel/src/dialect/config/preset_texts.cpp, which
compiles the same texts into the library. Run from anywhere with python3;
it checks the counts in the lists before writing anything.
"""

import json
import pathlib
import sys

TOP = pathlib.Path(__file__).resolve().parent.parent
LISTS = TOP / "scripts" / "preset_lists.txt"
CONFIG_DIR = TOP / "kavrel" / "src" / "dialect" / "config"
PRESET_DIR = CONFIG_DIR / "presets"
GENERATED_CPP = CONFIG_DIR / "preset_texts.cpp"

SHAPES = [
    "func_like",
    "call_like",
    "binary_operands",
    "optional_typed_operands",
    "attr_first_optional_typed_operands",
    "unary_operand",
    "variadic_operands",
    "literal_attribute",
    "operand_clauses",
    "region_clauses",
]

FORMATS = {
    "A": "$operands[0] `,` $operands[1] `,` $operands[2] attr-dict `:` "
    "type($operands[0]) `,` type($operands[1], $operands[2], $results)",
    "B": "$operands attr-dict `:` type($operands) `to` type($results)",
}

BASIC_BUILTINS = ["builtin.module", "func.func", "func.call", "func.return"]

# Totals over all presets, by shape; a transcription slip shows up here.
EXPECTED_SHAPE_COUNTS = {
    "operand_clauses": 465,
    "unary_operand": 234,
    "binary_operands": 154,
    "variadic_operands": 81,
    "optional_typed_operands": 80,
    "region_clauses": 48,
    "attr_first_optional_typed_operands": 10,
    "func_like": 4,
    "literal_attribute": 4,
    "call_like": 3,
}
EXPECTED_PRESETS = 48
EXPECTED_SHAPES = 1083
EXPECTED_FORMATS = 12
SHARED_FILE = "basic"


class Preset:
    def __init__(self, name, shape_count, format_count, builtins):
        self.name = name
        self.shape_count = shape_count
        self.format_count = format_count
        self.builtins = BASIC_BUILTINS + builtins
        self.shapes = []  # (operation name, shape name)
        self.formats = []  # (operation name, format text)


def fail(message):
    sys.exit(f"generate_presets.py: {message}")


def read_lists():
    presets = []
    for number, raw in enumerate(LISTS.read_text(encoding="utf-8").splitlines(), 1):
        line = raw.rstrip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("preset "):
            words = line.split()
            if len(words) < 4:
                fail(f"line {number}: expected 'preset NAME SHAPES FORMATS'")
            extra = [w[1:] for w in words[4:]]
            presets.append(Preset(words[1], int(words[2]), int(words[3]), extra))
            continue
        if not presets or not line.startswith("  ") or ": " not in line:
            fail(f"line {number}: not an entry line")
        key, suffixes = line.strip().split(": ", 1)
        preset = presets[-1]
        names = [f"{preset.name}.{s.strip()}" for s in suffixes.split(",")]
        if key.startswith("format "):
            text = FORMATS.get(key[len("format "):])
            if text is None:
                fail(f"line {number}: unknown format {key}")
            preset.formats += [(n, text) for n in names]
        elif key in SHAPES:
            preset.shapes += [(n, key) for n in names]
        else:
            fail(f"line {number}: unknown shape {key}")
    return presets


def check(presets):
    if len(presets) != EXPECTED_PRESETS:
        fail(f"{len(presets)} presets, expected {EXPECTED_PRESETS}")
    seen = set()
    for preset in presets:
        if len(preset.shapes) != preset.shape_count:
            fail(f"{preset.name}: {len(preset.shapes)} shapes, expected {preset.shape_count}")
        if len(preset.formats) != preset.format_count:
            fail(f"{preset.name}: {len(preset.formats)} formats, expected {preset.format_count}")
        for name, _ in preset.shapes + preset.formats:
            if name in seen:
                fail(f"operation {name} named twice")
            seen.add(name)
    shapes = [shape for p in presets for _, shape in p.shapes]
    if len(shapes) != EXPECTED_SHAPES:
        fail(f"{len(shapes)} shape entries, expected {EXPECTED_SHAPES}")
    formats = sum(len(p.formats) for p in presets)
    if formats != EXPECTED_FORMATS:
        fail(f"{formats} format entries, expected {EXPECTED_FORMATS}")
    for shape, expected in EXPECTED_SHAPE_COUNTS.items():
        if shapes.count(shape) != expected:
            fail(f"{shapes.count(shape)} {shape} entries, expected {expected}")


def config_text(preset):
    def block(items):
        if not items:
            return "[]"
        return "[\n" + ",\n".join(f"    {item}" for item in items) + "\n  ]"

    shapes = [json.dumps({"name": n, "shape": s}) for n, s in preset.shapes]
    formats = [json.dumps({"name": n, "format": f}) for n, f in preset.formats]
    builtins = [json.dumps(b) for b in preset.builtins]
    return (
        "{\n"
        '  "presets": [],\n'
        f'  "builtins": {block(builtins)},\n'
        f'  "operation_shapes": {block(shapes)},\n'
        f'  "operation_formats": {block(formats)}\n'
        "}\n"
    )


def file_stem(preset):
    """The shared file for presets that only bring the basic builtins."""
    if not preset.shapes and not preset.formats and preset.builtins == BASIC_BUILTINS:
        return SHARED_FILE
    return preset.name


def cpp_text(presets, texts):
    identifier = {stem: "TEXT_" + stem.upper() for stem in texts}
    out = [
        "// Generated by scripts/generate_presets.py from scripts/preset_lists.txt;",
        "// do not edit. The same texts are under presets/.",
        "",
        '#include "dialect/config/presets.hpp"',
        "",
        "namespace kavrel::dialect::config {",
        "",
        "namespace {",
        "",
    ]
    for stem, text in texts.items():
        if ")json\"" in text:
            fail(f"{stem}: text cannot be a raw string literal")
        out.append(f'constexpr std::string_view {identifier[stem]} = R"json({text})json";')
        out.append("")
    out += ["}  // namespace", "", "const std::array<Preset, PRESET_COUNT> PRESETS = {{"]
    for preset in presets:
        out.append(f'    {{"{preset.name}", {identifier[file_stem(preset)]}}},')
    out += ["}};", "", "}  // namespace kavrel::dialect::config", ""]
    return "\n".join(out)


def main():
    presets = read_lists()
    check(presets)
    texts = {}
    for preset in presets:
        texts.setdefault(file_stem(preset), config_text(preset))
    PRESET_DIR.mkdir(exist_ok=True)
    for old in PRESET_DIR.glob("*.json"):
        old.unlink()
    for stem, text in texts.items():
        (PRESET_DIR / f"{stem}.json").write_text(text, encoding="utf-8")
    GENERATED_CPP.write_text(cpp_text(presets, texts), encoding="utf-8")
    print(f"{len(presets)} presets, {len(texts)} texts")


if __name__ == "__main__":
    main()
