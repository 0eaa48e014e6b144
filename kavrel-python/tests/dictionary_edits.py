"""Attribute edits as small callables, and the line checks that compare a
source-preserving output with its source, shared by the tests of dictionary
edits. An edit takes (document, transaction) and lists the attribute names
it touches in `edit.names`."""

import re

import kavrel._kavrel as k
from kavrel.config import RegistryConfig


def registry(*presets):
    return k.DialectRegistry.from_config(RegistryConfig(presets=list(presets)))


def op(document, name, index=0):
    return document.operation_table(name).operation(index)


def remove(name, target=("t.op", 0)):
    def edit(document, transaction):
        transaction.remove_attribute(op(document, *target), name)
    edit.names = [name]
    return edit


def both(*edits):
    def edit(document, transaction):
        for one in edits:
            one(document, transaction)
    edit.names = [name for one in edits for name in one.names]
    return edit


def comments(text):
    """The line comments of `text`, in order."""
    file = k.parse_text(text)
    tokens = (file.token(i) for i in range(file.token_count))
    return [token.text() for token in tokens if token.kind == "LineComment"]


def names_one_of(line, names):
    return any(re.search(r"(?<![\w.$])" + re.escape(name) + r"(?![\w.$])", line) for name in names)


def is_subsequence(lines, of):
    rest = iter(of)
    return all(line in rest for line in lines)
