"""The README's main job, its table of presets and the package's license,
checked so that none can drift from what the code does."""

import ast
import os
import pathlib
import re
import subprocess
import sys
import tomllib

import pytest

TOP = pathlib.Path(__file__).resolve().parents[2]


def readme_block_after(marker):
    text = (TOP / "README.md").read_text()
    start = text.index(marker)
    match = re.search(r"```\n(.*?)```", text[start:], re.S)
    return match.group(1)


@pytest.mark.parametrize(
    ("command_marker", "output_marker"),
    [("Run the main job", "It prints:"), ("The syntax layer alone", "It prints the summary:")],
)
def test_readme_jobs_print_what_the_readme_shows(command_marker, output_marker):
    command = readme_block_after(command_marker).strip().split()
    assert command[:2] == ["scripts/dev", "python3.14"]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    result = subprocess.run([sys.executable, *command[2:]], cwd=TOP, capture_output=True,
                            text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == readme_block_after(output_marker)


def readme_preset_table():
    """{preset: count} from the README's table of presets' own operations."""
    text = (TOP / "README.md").read_text()
    start = text.index("| preset | operations |")
    rows = text[start:].split("\n\n", 1)[0].splitlines()[2:]
    counts = {}
    for row in rows:
        cells = [cell.strip() for cell in row.strip().strip("|").split("|")]
        for name, count in zip(cells[0::2], cells[1::2]):
            if name:
                counts[name.strip("`")] = int(count)
    return counts


def test_readme_preset_table_counts_each_presets_own_operations():
    from kavrel._kavrel import DialectRegistry

    expected = {}
    for name in DialectRegistry.preset_names():
        operations = DialectRegistry.from_name(name).operation_names()
        expected[name] = sum(1 for operation in operations if operation.startswith(name + "."))
    assert readme_preset_table() == expected


def test_license_file_is_the_license_the_package_names():
    project = tomllib.loads((TOP / "pyproject.toml").read_text())
    assert project["project"]["license"] == {"text": "Apache-2.0"}
    assert project["tool"]["scikit-build"]["wheel"]["license-files"] == ["LICENSE"]
    lines = [line.strip() for line in (TOP / "LICENSE").read_text().splitlines()]
    assert lines[1:3] == ["Apache License", "Version 2.0, January 2004"]
    assert "END OF TERMS AND CONDITIONS" in lines


@pytest.mark.parametrize("example", sorted((TOP / "examples").glob("*.py")), ids=lambda p: p.name)
def test_example_help_describes_the_program_in_whole_sentences(example):
    # The description is the docstring's first paragraph, never a line cut
    # from it mid-sentence.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    result = subprocess.run([sys.executable, str(example), "--help"], capture_output=True,
                            text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    module = ast.parse(example.read_text())
    paragraph = ast.get_docstring(module).split("\n\n")[0]
    assert paragraph.endswith(".")
    # argparse fills the text anew and may break it after a hyphen.
    assert "".join(paragraph.split()) in "".join(result.stdout.split())
