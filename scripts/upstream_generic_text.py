"""Reading and editing by hand the generic form that mlir-opt prints
(`--mlir-print-op-generic --mlir-print-local-scope`), for the edits of
scripts/upstream_check.py --custom whose expected program is the original's
with the same edit made on its text.

In that printing every operation starts a line:

    [%r = | %r:2 = ]"name"(operands) [[successors]] [<{properties}>]
        [(regions)] [{attributes}] : type

with the regions' operations on the lines in between; an attribute's text
balances its brackets outside string literals. The properties hold the
operation's inherent attributes (the ones its custom form implies among
them); the dictionary after the regions holds the discardable ones, sorted
by name.
"""

import re

# The start of an operation: indentation, results, the quoted name and the
# opening parenthesis of its operands.
OPERATION_START = re.compile(
    r'^[ \t]*(?:%[\w.$-]+(?::\d+)?(?:, %[\w.$-]+(?::\d+)?)* = )?"((?:[^"\\]|\\.)*)"\(',
    re.MULTILINE)
CLOSING = {"(": ")", "[": "]", "{": "}"}


def string_end(text, at):
    """The index after the string literal that starts at `at`."""
    at += 1
    while at < len(text):
        if text[at] == "\\":
            at += 2
        elif text[at] == '"':
            return at + 1
        else:
            at += 1
    return len(text)


def group_end(text, at):
    """The index after the bracket group that opens at `at`; None when it
    does not close."""
    depth = 0
    while at < len(text):
        character = text[at]
        if character == '"':
            at = string_end(text, at)
            continue
        if character in CLOSING:
            depth += 1
        elif character in ")]}":
            depth -= 1
            if depth == 0:
                return at + 1
        at += 1
    return None


def skip_blanks(text, at):
    while at < len(text) and text[at] in " \t\n":
        at += 1
    return at


class Operation:
    """One operation of the printing: its name, and the ranges of its
    properties' and discardable attributes' dictionaries (from `{` through
    `}`), None where it writes none."""

    def __init__(self, name, properties, attributes):
        self.name = name
        self.properties = properties
        self.attributes = attributes


def operation_at(text, match):
    """The operation whose start `match` found; None where its text does not
    read as the generic form."""
    at = group_end(text, match.end() - 1)
    if at is None:
        return None
    properties = attributes = None
    at = skip_blanks(text, at)
    if text.startswith("[", at):
        at = group_end(text, at)
        if at is None:
            return None
        at = skip_blanks(text, at)
    if text.startswith("<{", at):
        end = group_end(text, at + 1)
        if end is None or not text.startswith(">", end):
            return None
        properties = (at + 1, end)
        at = skip_blanks(text, end + 1)
    if text.startswith("(", at):
        at = group_end(text, at)
        if at is None:
            return None
        at = skip_blanks(text, at)
    if text.startswith("{", at):
        end = group_end(text, at)
        if end is None:
            return None
        attributes = (at, end)
    return Operation(match.group(1), properties, attributes)


def operations(text):
    """The operations of a generic printing in the order it writes them; None
    when one of them does not read."""
    found = []
    for match in OPERATION_START.finditer(text):
        operation = operation_at(text, match)
        if operation is None:
            return None
        found.append(operation)
    return found


def entries(dictionary):
    """The entries of a dictionary's text (`{a = 1, b}`): (start, end) of each,
    relative to the dictionary's text. A comma inside a value's angle
    brackets (`#spirv.vce<v1.0, [Shader], []>`) separates no entries; the
    `>` of an arrow or of `>=` closes none."""
    spans = []
    start = 1
    at = 1
    depth = 0
    while at < len(dictionary) - 1:
        character = dictionary[at]
        if character == '"':
            at = string_end(dictionary, at)
            continue
        if character in CLOSING or character == "<":
            depth += 1
        elif character in ")]}" or (character == ">" and dictionary[at - 1] != "-" and
                                    dictionary[at + 1] != "="):
            depth -= 1
        elif character == "," and depth == 0:
            spans.append((start, at))
            start = skip_blanks(dictionary, at + 1)
        at += 1
    if dictionary[start:len(dictionary) - 1].strip():
        spans.append((start, len(dictionary) - 1))
    return spans


def entry_name(entry):
    """The key of an entry's text (`a = 1`, `b`, `"c d" = 2`), unquoted."""
    key = entry.split(" = ", 1)[0].strip() if not entry.startswith('"') else \
        entry[:string_end(entry, 0)]
    return key[1:-1] if key.startswith('"') else key


def property_names(text):
    """Per operation name, the names of the properties some operation of that
    name holds in the printing: the inherent attributes upstream reads."""
    names = {}
    for operation in operations(text) or ():
        held = names.setdefault(operation.name, set())
        if operation.properties:
            dictionary = text[operation.properties[0]:operation.properties[1]]
            held.update(entry_name(dictionary[start:end]) for start, end in entries(dictionary))
    return names


def without_first_attributes(text):
    """The printing with the first entry of every operation's discardable
    attributes taken out (the dictionary with it when it held one), and the
    names taken out; None when the printing does not read."""
    found = operations(text)
    if found is None:
        return None
    cuts = []
    names = []
    for operation in found:
        if operation.attributes is None:
            continue
        start, end = operation.attributes
        dictionary = text[start:end]
        spans = entries(dictionary)
        if not spans:
            continue
        names.append(entry_name(dictionary[spans[0][0]:spans[0][1]]))
        if len(spans) == 1:
            cuts.append((start - 1 if text[start - 1] == " " else start, end))
        else:
            cuts.append((start + spans[0][0], start + spans[1][0]))
    # An operation's dictionary after its regions stands after those of the
    # operations inside: cut from the end of the text back.
    for start, end in sorted(cuts, reverse=True):
        text = text[:start] + text[end:]
    return text, names
