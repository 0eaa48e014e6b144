"""Element payloads past a parse limit. A payload longer than
`max_payload_bytes` is one finding, at its first token past the limit,
however far it runs; one nested past `max_delimiter_depth` is one finding,
at the opener past the limit, however deep. Lowering judges no such payload
again, wherever it stands (an operation's dictionary or properties, an
array, a nested dictionary, an alias, a tensor's encoding, an
`arith.constant`): it adds no finding that grows with the text refused, such
as the shape of a list nested 20,000 levels. Within the limits the same
payloads are judged as mlir-opt judges them."""

import re

import pytest

import kavrel._kavrel as k
from conftest import VALUE_PLACES

BASELINE = k.DialectRegistry.baseline()

# Where a payload stands: id: a text holding the value.
PLACES = {
    **VALUE_PLACES,
    "arith.constant": lambda v: f"%c = arith.constant {v}\n",
}
# mlir-opt reads no dense array as an encoding or a constant's value.
ELEMENTS_ONLY = {"a tensor's encoding", "arith.constant"}


def ones(n):
    return ", ".join(["1"] * n)


# Payloads of about n elements: id: value of n elements. The types hold
# other counts, so that a reading of the payload would refuse its shape.
LONG = {
    "dense list": lambda n: f"dense<[{ones(n)}]> : tensor<3xi32>",
    "nested lists": lambda n: f"dense<[{', '.join(['[1, 2]'] * n)}]> : tensor<3x2xi32>",
    "hexadecimal data": lambda n: f'dense<"0x{"01" * n}"> : tensor<3xi8>',
    "strings": lambda n: "dense<[" + ", ".join(['"s"'] * n) + "]> : tensor<3xi8>",
    "sparse": lambda n: (f"sparse<[{', '.join(f'[{i}]' for i in range(n))}], [{ones(n)}]>"
                         " : tensor<3xi32>"),
    "resource": lambda n: f"dense_resource<blob{'_' * n}> : tensor<3xi8>",
    "dense array": lambda n: f"array<i32: {ones(n)}>",
}
PAYLOAD_LIMIT = 40
SIZE_FINDING = f"payload exceeds max_payload_bytes limit of {PAYLOAD_LIMIT} bytes"


def places_of(form):
    return {name: place for name, place in PLACES.items()
            if not (form == "dense array" and name in ELEMENTS_ONLY)}


def read(text, **limits):
    file = k.parse_text(text, registry=BASELINE, **limits)
    return file, file.lower_best_effort()


def payload_start(text, value):
    return text.index(value) + value.index("<") + 1


LONG_CASES = {f"{form} {place}": (LONG[form], form, places_of(form)[place])
              for form in LONG for place in places_of(form)}


@pytest.mark.parametrize("value, form, place", LONG_CASES.values(), ids=LONG_CASES)
def test_a_payload_past_the_size_limit_is_one_finding_however_long(value, form, place):
    messages = []
    for n in (100, 1000):
        text = place(value(n))
        file, lowered = read(text, max_payload_bytes=PAYLOAD_LIMIT)
        assert [(d.kind, d.message) for d in file.diagnostics] == [("parser.Syntax", SIZE_FINDING)]
        # The first token that ends past the limit: it begins within the
        # limit, or just after the blank that reaches it in a dense array.
        start = payload_start(text, value(n))
        begin, end = file.diagnostics[0].range
        assert end - start > PAYLOAD_LIMIT >= begin - start - 2
        assert file.original_bytes() == text.encode()
        messages.append([d.message for d in lowered.diagnostics])
    # Lowering reports the refusal, or the damaged dictionary that holds it,
    # in the same words whatever the payload's length.
    assert messages[0] == messages[1]
    assert 1 <= len(messages[1]) <= 2


def test_the_refusal_names_the_first_token_past_the_limit():
    text = '"t.x"() {v = dense<[10, 20, 30, 40]> : tensor<4xi32>} : () -> ()\n'
    start = payload_start(text, "dense<")
    for limit, token in [(6, "20"), (7, ","), (13, "40")]:
        file = k.parse_text(text, max_payload_bytes=limit)
        [finding] = file.diagnostics
        assert text[slice(*finding.range)] == token
        assert finding.range[0] - start <= limit < finding.range[1] - start
    assert k.parse_text(text, max_payload_bytes=16).diagnostics == []


LIMIT = 4
FAR = 20000
DEPTH_FINDING = f"payload nesting exceeds max_delimiter_depth limit of {LIMIT}"

# Payloads of `levels` nested lists or pairs: id: (value, the most levels
# within the limit). The types hold other shapes.
DEEP = {
    "dense list": (lambda n: f"dense<{'[' * n}1{']' * n}> : tensor<4xi32>", LIMIT - 1),
    "lists side by side": (lambda n: f"dense<[{'[' * (n - 1)}1{']' * (n - 1)}, 2]> : tensor<2xi32>",
                           LIMIT - 1),
    "sparse indices": (lambda n: f"sparse<{'[' * n}0{']' * n}, [1]> : tensor<4xi32>", LIMIT - 1),
    "sparse values": (lambda n: f"sparse<[[0]], {'[' * n}1{']' * n}> : tensor<4xi32>", LIMIT - 1),
    "complex pairs": (lambda n: f"dense<{'(' * n}1, 2{')' * n}> : tensor<complex<i32>>", LIMIT - 1),
    "complex elements of lists": (
        lambda n: f"dense<{'[' * (n - 1)}(1, 2){']' * (n - 1)}> : tensor<4xcomplex<i32>>",
        LIMIT - 1),
    "resource": (lambda n: f"dense_resource<{'[' * n}b{']' * n}> : tensor<4xi8>", LIMIT - 1),
}
DEEP_CASES = {f"{form} {place}": (DEEP[form][0], PLACES[place]) for form in DEEP for place in PLACES}


@pytest.mark.parametrize("levels", [LIMIT, FAR], ids=["one level past", "far past"])
@pytest.mark.parametrize("value, place", DEEP_CASES.values(), ids=DEEP_CASES)
def test_a_payload_nested_past_the_limit_is_the_depth_finding_alone(value, place, levels):
    text = place(value(levels))
    file, lowered = read(text, max_delimiter_depth=LIMIT)
    assert [(d.kind, d.message) for d in file.diagnostics] == [("parser.Syntax", DEPTH_FINDING)]
    # At the opener that holds the limit's worth of groups around it.
    begin, end = file.diagnostics[0].range
    start = payload_start(text, value(levels))
    assert text[begin:end] in ("[", "(")
    before = text[start:begin]
    assert len(re.findall(r"[\[(]", before)) - len(re.findall(r"[\])]", before)) == LIMIT - 1
    assert [d.message for d in lowered.diagnostics] == [DEPTH_FINDING]
    assert not lowered.document.semantically_complete
    assert file.original_bytes() == text.encode()


@pytest.mark.parametrize("place", PLACES.values(), ids=PLACES)
def test_a_number_past_its_limit_is_not_read_again(place):
    """The number, which `i8` does not hold, is not judged again: no message
    repeats it, however long it is."""
    finding = "numeric literal exceeds max_numeric_literal_bytes limit of 4 bytes"
    messages = []
    for digits in (5, 5000):
        text = place(f"dense<[1, {'9' * digits}]> : tensor<2xi8>")
        file, lowered = read(text, max_numeric_literal_bytes=4)
        assert [d.message for d in file.diagnostics] == [finding]
        messages.append([d.message for d in lowered.diagnostics])
    assert messages[0] == messages[1]
    assert 1 <= len(messages[0]) <= 2


# Within the limits the payloads are read: each is refused for its shape or
# its pairs, as mlir-opt refuses it.
WITHIN = {form: PLACES["dictionary"](value(levels)) for form, (value, levels) in DEEP.items()
          if form != "resource"}
WITHIN["a long number"] = PLACES["dictionary"]("dense<[1, 12345]> : tensor<4xi32>")


@pytest.fixture(scope="module")
def upstream_first_errors(mlir_opt):
    return upstream_errors(mlir_opt, list(WITHIN.values()))


def upstream_errors(mlir_opt, texts):
    """mlir-opt's first error message on each one-line text."""
    import subprocess

    errors = []
    for text in texts:
        run = subprocess.run([mlir_opt, "--allow-unregistered-dialect", "-o", "/dev/null", "-"],
                             input=text.encode(), capture_output=True, timeout=120)
        found = re.search(r"^<stdin>:\d+:\d+: error: (.*)$", run.stderr.decode(), re.M)
        errors.append(found.group(1) if found else None)
    return dict(zip(texts, errors))


@pytest.mark.parametrize("text", WITHIN.values(), ids=WITHIN)
def test_within_the_limits_a_payload_is_judged_as_upstream_judges_it(upstream_first_errors, text):
    file, lowered = read(text, max_delimiter_depth=LIMIT, max_numeric_literal_bytes=5)
    assert file.diagnostics == []
    [finding] = lowered.diagnostics
    assert finding.message == upstream_first_errors[text]
