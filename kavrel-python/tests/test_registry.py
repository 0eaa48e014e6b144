import errno
import io
import json
import math
import os
import sys

import pytest

import kavrel._kavrel as k
from kavrel.config import RegistryConfig

R = k.DialectRegistry

PRESETS = (
    "stablehlo tosa scf linalg acc affine amdgpu amx arith arm_neon arm_sme arm_sve async "
    "bufferization cf complex dlti emitc func gpu index irdl llvm math memref ml_program mpi "
    "shard nvgpu nvvm omp pdl pdl_interp ptr quant rocdl shape sparse_tensor smt spirv tensor "
    "transform ub vector wasmssa x86vector xegpu xevm"
).split()

SHAPES = [
    ("FUNC_LIKE", "func_like"),
    ("CALL_LIKE", "call_like"),
    ("BINARY_OPERANDS", "binary_operands"),
    ("OPTIONAL_TYPED_OPERANDS", "optional_typed_operands"),
    ("ATTR_FIRST_OPTIONAL_TYPED_OPERANDS", "attr_first_optional_typed_operands"),
    ("UNARY_OPERAND", "unary_operand"),
    ("VARIADIC_OPERANDS", "variadic_operands"),
    ("LITERAL_ATTRIBUTE", "literal_attribute"),
    ("OPERAND_CLAUSES", "operand_clauses"),
    ("REGION_CLAUSES", "region_clauses"),
]

SIGNATURES = [
    ("preset_names", "()"),
    ("core", "()"),
    ("baseline", "()"),
    ("empty", "()"),
    ("from_name", "(name)"),
    ("declarative", "(operations)"),
    ("with_operation_shapes", "(operation_shapes)"),
    ("from_file", "(path, *additional_paths, max_depth=None, max_files=None, max_edges=None, "
                  "max_bytes=None)"),
    ("from_package_resources", "(package, resource, *additional_resources, max_depth=None, "
                               "max_files=None, max_edges=None, max_bytes=None)"),
    ("from_config", "(config, *additional_configs)"),
    ("operation_names", "($self)"),
    ("operation_shape", "($self, name)"),
    ("operation_format", "($self, name)"),
    ("call_target_attribute", "($self, name)"),
    ("operation_alternatives", "($self, name)"),
    ("extend_operation_shapes", "($self, operation_shapes)"),
]


@pytest.mark.parametrize("name,signature", SIGNATURES)
def test_signatures(name, signature):
    member = getattr(R, name)
    assert member.__text_signature__ == signature
    assert member.__doc__ is None


@pytest.mark.parametrize("cls", [R, k.OperationShape])
def test_class_conventions(cls):
    assert cls.__module__ == "kavrel._kavrel"
    assert cls.__doc__ is None
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("attribute,name", SHAPES)
def test_operation_shape_attributes(attribute, name):
    shape = getattr(k.OperationShape, attribute)
    assert type(shape) is k.OperationShape
    assert getattr(k.OperationShape, attribute) is shape
    registry = R.with_operation_shapes({"my.op": shape})
    assert registry.operation_shape("my.op") == name


def test_operation_shape_class_is_immutable():
    with pytest.raises(TypeError):
        k.OperationShape.FUNC_LIKE = None


def test_preset_names():
    names = R.preset_names()
    assert type(names) is tuple
    assert list(names) == PRESETS
    assert R.core().preset_names() == names


@pytest.mark.parametrize("name", PRESETS)
def test_from_name_accepts_every_preset(name):
    registry = R.from_name(name)
    assert "builtin.module" in registry.operation_names()


FIXED = [
    (R.empty, ()),
    (R.core, ("builtin.module", "func.call", "func.func", "func.return")),
]


@pytest.mark.parametrize("make,names", FIXED)
def test_fixed_registries(make, names):
    assert make().operation_names() == names
    assert make() is not make()


def test_baseline_registry():
    names = R.baseline().operation_names()
    for name in ["arith.addi", "arith.constant", "cf.br", "cf.cond_br", "func.func"]:
        assert name in names
    assert list(names) == sorted(names, key=lambda n: n.encode())
    assert R.baseline().operation_shape("arith.addi") == "binary_operands"
    assert R.baseline().operation_shape("func.func") is None


def test_lookups():
    core = R.core()
    assert core.call_target_attribute("func.call") == "callee"
    assert core.call_target_attribute("func.func") is None
    assert core.operation_format("func.func") is None
    assert core.operation_alternatives("func.func") is None
    assert core.operation_shape("nothing") is None


CONSTRUCTION_ERRORS = [
    (lambda: R.from_name("nope"), ValueError, "unknown registry preset: nope"),
    (lambda: R.from_name(1), TypeError, "argument 'name': 'int' object cannot be cast as 'str'"),
    (lambda: R.declarative("func.func"), TypeError,
     "argument 'operations': 'str' object cannot be cast as 'Sequence[str]'"),
    (lambda: R.declarative({"func.func"}), TypeError, None),
    (lambda: R.declarative({"func.func": 1}), TypeError, None),
    (lambda: R.declarative(iter(["func.func"])), TypeError, None),
    (lambda: R.declarative(["func.func", 3]), TypeError,
     "argument 'operations': 'int' object cannot be cast as 'str'"),
    (lambda: R.declarative(["func.func", "func.func"]), ValueError,
     "duplicate declarative operation: func.func"),
    (lambda: R.declarative(["my.op"]), ValueError, "unknown declarative operation: my.op"),
    (lambda: R.with_operation_shapes({"func.call": k.OperationShape.CALL_LIKE}), ValueError,
     "custom operation conflicts with core operation: func.call"),
    (lambda: R.with_operation_shapes({"my.op": "binary_operands"}), TypeError,
     "argument 'operation_shapes': 'str' object cannot be cast as 'OperationShape'"),
    (lambda: R.with_operation_shapes({1: k.OperationShape.CALL_LIKE}), TypeError,
     "argument 'operation_shapes': 'int' object cannot be cast as 'str'"),
    (lambda: R.with_operation_shapes([("my.op", k.OperationShape.CALL_LIKE)]), TypeError,
     "argument 'operation_shapes': 'list' object cannot be cast as 'Mapping'"),
    (lambda: R.with_operation_shapes({"": k.OperationShape.CALL_LIKE}), ValueError,
     "operation name must not be empty"),
    # The name is shown as given, unquoted, as every other registry error
    # shows its name.
    (lambda: R.with_operation_shapes({"a b": k.OperationShape.CALL_LIKE}), ValueError,
     "invalid custom operation name: a b"),
    (lambda: R.with_operation_shapes({" my.op": k.OperationShape.CALL_LIKE}), ValueError,
     "invalid custom operation name:  my.op"),
    (lambda: R.baseline().extend_operation_shapes({"x y": k.OperationShape.CALL_LIKE}),
     ValueError, "invalid custom operation name: x y"),
]


@pytest.mark.parametrize("call,error,message", CONSTRUCTION_ERRORS)
def test_construction_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message


def test_declarative_keeps_order_and_accepts_tuples():
    registry = R.declarative(("func.return", "builtin.module"))
    assert registry.operation_names() == ("builtin.module", "func.return")


def test_with_operation_shapes_mapping_instance():
    import collections.abc

    class Shapes(collections.abc.Mapping):
        def __init__(self, items):
            self._items = dict(items)

        def __getitem__(self, key):
            return self._items[key]

        def __iter__(self):
            return iter(self._items)

        def __len__(self):
            return len(self._items)

    registry = R.with_operation_shapes(Shapes({"my.add": k.OperationShape.BINARY_OPERANDS}))
    assert registry.operation_shape("my.add") == "binary_operands"
    assert registry.operation_shape("func.func") is None


def test_items_failure_passes_through():
    class Broken(dict):
        def items(self):
            raise KeyError("boom")

    with pytest.raises(KeyError, match="boom"):
        R.with_operation_shapes(Broken())


def test_extend_operation_shapes_leaves_receiver_unchanged():
    base = R.with_operation_shapes({"my.add": k.OperationShape.BINARY_OPERANDS})
    before = base.operation_names()
    extended = base.extend_operation_shapes({"my.neg": k.OperationShape.UNARY_OPERAND})
    assert base.operation_names() == before
    assert extended.operation_names() == tuple(sorted(before + ("my.neg",)))
    with pytest.raises(ValueError) as info:
        base.extend_operation_shapes({"my.add": k.OperationShape.UNARY_OPERAND})
    assert str(info.value) == "duplicate declarative operation: my.add"
    with pytest.raises(ValueError) as info:
        R.core().extend_operation_shapes({"func.func": k.OperationShape.FUNC_LIKE})
    assert str(info.value) == "custom operation conflicts with registered operation: func.func"
    assert R.empty().extend_operation_shapes({"x.y": k.OperationShape.UNARY_OPERAND}).operation_names() == ("x.y",)


def test_registry_choice_reaches_the_parser():
    text = "%0 = my.add %a, %b : i32\n"
    assert "parser.UnknownCustomOperation" in [d.kind for d in k.parse_text(text).diagnostics]
    registry = R.with_operation_shapes({"my.add": k.OperationShape.BINARY_OPERANDS})
    file = k.parse_text(text, registry=registry)
    assert file.diagnostics == []
    assert file.operation(0).syntax().kind == "DialectOperation"


def write_json(path, value):
    path.write_text(json.dumps(value))
    return path


def config(**fields):
    return RegistryConfig(**fields).model_dump()


def test_from_file_with_imports(tmp_path):
    write_json(tmp_path / "child.json",
               config(operation_shapes=[{"name": "my.neg", "shape": "unary_operand"}]))
    root = write_json(tmp_path / "root.json", config(
        imports=["child.json"], builtins=["builtin.module"],
        operation_shapes=[{"name": "my.add", "shape": "binary_operands"}]))
    registry = R.from_file(root)
    assert registry.operation_shape("my.neg") == "unary_operand"
    assert registry.operation_shape("my.add") == "binary_operands"
    assert "builtin.module" in registry.operation_names()
    other = write_json(tmp_path / "other.json", config(presets=["arith"]))
    assert "arith.addi" in R.from_file(str(root), str(other)).operation_names()


def test_from_file_errors(tmp_path):
    missing = str(tmp_path / "missing.json")
    with pytest.raises(FileNotFoundError) as info:
        R.from_file(missing)
    assert type(info.value) is FileNotFoundError
    assert (info.value.errno, info.value.filename) == (errno.ENOENT, missing)
    assert str(info.value) == f"[Errno 2] {os.strerror(errno.ENOENT)}: {missing!r}"
    bad = tmp_path / "bad.json"
    bad.write_text("{")
    with pytest.raises(ValueError) as info:
        R.from_file(bad)
    assert str(info.value).startswith(str(bad) + ": ")
    with pytest.raises(OverflowError):
        R.from_file(bad, max_bytes=-1)
    with pytest.raises(TypeError, match="^argument 'path': "):
        R.from_file(str(bad).encode())
    with pytest.raises(TypeError, match="^argument 'max_files': "):
        R.from_file(bad, max_files="1")
    # An additional path's error carries no argument name.
    with pytest.raises(TypeError) as info:
        R.from_file(bad, b"x")
    assert not str(info.value).startswith("argument")


@pytest.mark.parametrize("imported", [False, True], ids=["root", "import"])
def test_a_registry_file_that_is_not_utf8_is_a_value_error(tmp_path, imported):
    # The content is at fault, not reading it: ValueError, with the file and
    # the offset of the first byte that is not UTF-8.
    bad = tmp_path / "bad.json"
    bad.write_bytes(b'{"builtins": ["\xff"]}')
    root = write_json(tmp_path / "root.json", config(imports=["bad.json"])) if imported else bad
    with pytest.raises(ValueError) as info:
        R.from_file(root)
    assert type(info.value) is ValueError
    shown = os.path.realpath(bad)
    chain = f" (import chain: {os.path.realpath(root)} -> {shown})" if imported else ""
    assert str(info.value) == f"{shown}: invalid UTF-8 at byte offset 15{chain}"


LIMIT_CASES = [
    ("max_depth", 0, "registry import depth 1 exceeds limit 0"),
    ("max_files", 1, "registry file count exceeds limit 1"),
    ("max_edges", 0, "registry import edges exceed limit 0"),
    ("max_bytes", 10, "registry bytes exceed limit 10"),
]


@pytest.mark.parametrize("name,value,prefix", LIMIT_CASES)
def test_from_file_limits_raise_resource_limit_error(tmp_path, name, value, prefix):
    write_json(tmp_path / "child.json", config())
    root = write_json(tmp_path / "root.json", config(imports=["child.json"]))
    with pytest.raises(k.ResourceLimitError) as info:
        R.from_file(root, **{name: value})
    assert str(info.value).startswith(prefix)
    assert R.from_file(root, **{name: None}).operation_names() == ()


def test_from_file_cycle_is_value_error(tmp_path):
    write_json(tmp_path / "a.json", config(imports=["b.json"]))
    write_json(tmp_path / "b.json", config(imports=["a.json"]))
    with pytest.raises(ValueError, match="^registry import cycle in chain "):
        R.from_file(tmp_path / "a.json")


@pytest.fixture
def resource_package(tmp_path, monkeypatch):
    package = tmp_path / "kavrel_test_resources"
    (package / "sub").mkdir(parents=True)
    (package / "__init__.py").write_text("")
    write_json(package / "sub" / "child.json",
               config(operation_shapes=[{"name": "res.neg", "shape": "unary_operand"}]))
    write_json(package / "root.json", config(imports=["sub/child.json"], presets=["cf"]))
    monkeypatch.syspath_prepend(str(tmp_path))
    # Each test has its own package directory: an earlier test's import of
    # the package must not answer for it.
    monkeypatch.delitem(sys.modules, "kavrel_test_resources", raising=False)
    yield "kavrel_test_resources"


def test_from_package_resources(resource_package):
    registry = R.from_package_resources(resource_package, "root.json")
    assert registry.operation_shape("res.neg") == "unary_operand"
    assert "cf.br" in registry.operation_names()
    again = R.from_package_resources(resource_package, "./sub/../root.json", "sub/child.json")
    assert again.operation_names() == registry.operation_names()


RESOURCE_ERRORS = [
    ("", "resource identifiers must be non-empty relative paths"),
    ("/root.json", "resource identifiers must be non-empty relative paths"),
    ("../root.json", "resource import escapes the package boundary"),
    (".", "resource identifier does not name a file"),
]


@pytest.mark.parametrize("identifier,ending", RESOURCE_ERRORS)
def test_from_package_resources_identifier_errors(resource_package, identifier, ending):
    with pytest.raises(OSError) as info:
        R.from_package_resources(resource_package, identifier)
    assert type(info.value) is OSError
    assert str(info.value).endswith(ending)


RESOURCE_READ_ERRORS = [
    # (name, the roots given, resources to write: name -> imports, errno,
    # the file named, the import chain of the description). A root is named
    # as given, an import by the identifier it resolved to, relative to the
    # package, as the chain shows it.
    ("missing root", ["missing.json"], {}, errno.ENOENT, "missing.json", []),
    ("missing root given unnormalised", ["./sub/../missing.json"], {}, errno.ENOENT,
     "./sub/../missing.json", []),
    ("missing root after one that loads", ["root.json", "sub/none.json"], {}, errno.ENOENT,
     "sub/none.json", []),
    ("root that is a directory", ["sub"], {}, errno.EISDIR, "sub", []),
    ("missing import", ["sub/top.json"], {"sub/top.json": ["gone.json"]}, errno.ENOENT,
     "sub/gone.json", ["sub/top.json", "sub/gone.json"]),
    ("missing import two levels down", ["a.json"],
     {"a.json": ["sub/b.json"], "sub/b.json": ["../gone.json"]}, errno.ENOENT, "gone.json",
     ["a.json", "sub/b.json", "gone.json"]),
]


@pytest.mark.parametrize("case", RESOURCE_READ_ERRORS, ids=[c[0] for c in RESOURCE_READ_ERRORS])
def test_a_resource_that_cannot_be_read_is_named_as_a_file_is(resource_package, tmp_path, case):
    _, roots, files, number, named, chain = case
    for name, imports in files.items():
        write_json(tmp_path / resource_package / name, config(imports=imports))
    with pytest.raises(OSError) as info:
        R.from_package_resources(resource_package, *roots)
    error = info.value
    assert type(error) is type(OSError(number, ""))
    shown = " -> ".join(chain)
    description = os.strerror(number) + (f" (import chain: {shown})" if chain else "")
    assert (error.errno, error.strerror, error.filename) == (number, description, named)
    assert str(error) == f"[Errno {number}] {description}: {named!r}"
    assert error.filename2 is None


def test_a_resource_error_without_an_error_number_keeps_the_readers_text(resource_package,
                                                                         monkeypatch):
    def refuse(stream):
        stream.close()
        raise RuntimeError("no reading here")

    open_resources_through(monkeypatch, refuse)
    with pytest.raises(OSError) as info:
        R.from_package_resources(resource_package, "root.json")
    assert type(info.value) is OSError
    assert (info.value.errno, info.value.filename) == (None, None)
    assert str(info.value) == "root.json: RuntimeError: no reading here"


def test_from_package_resources_read_failure_and_import_error(resource_package):
    with pytest.raises(ModuleNotFoundError):
        R.from_package_resources("kavrel_no_such_package_xyz", "root.json")
    with pytest.raises(k.ResourceLimitError):
        R.from_package_resources(resource_package, "root.json", max_bytes=5)
    with pytest.raises(TypeError, match="^argument 'resource': "):
        R.from_package_resources(resource_package, 1)


@pytest.mark.parametrize("max_bytes", [2**40, 2**63, 2**64 - 1])
def test_from_package_resources_takes_a_huge_read_limit_as_a_limit(resource_package, max_bytes):
    registry = R.from_package_resources(resource_package, "root.json", max_bytes=max_bytes)
    assert registry.operation_shape("res.neg") == "unary_operand"


def open_resources_through(monkeypatch, wrap):
    """Makes importlib.resources.files give roots whose open() returns
    wrap(the real file object)."""
    import importlib.resources

    real_files = importlib.resources.files

    class Root:
        def __init__(self, path):
            self.path = path

        def joinpath(self, name):
            return Root(self.path.joinpath(name))

        def open(self, mode):
            return wrap(self.path.open(mode))

    monkeypatch.setattr(importlib.resources, "files", lambda package: Root(real_files(package)))


def test_from_package_resources_reads_in_chunks_up_to_the_limit(resource_package, monkeypatch):
    asked = []

    class Recorder:
        def __init__(self, stream):
            self.stream = stream

        def read(self, size):
            asked.append(size)
            return self.stream.read(size)

        def close(self):
            self.stream.close()

    open_resources_through(monkeypatch, Recorder)
    registry = R.from_package_resources(resource_package, "root.json", max_bytes=2**40)
    assert registry.operation_shape("res.neg") == "unary_operand"
    assert asked and max(asked) <= 2**20
    asked.clear()
    with pytest.raises(k.ResourceLimitError):
        R.from_package_resources(resource_package, "root.json", max_bytes=5)
    assert sum(asked) == 6


class ReadOnly:
    """A resource's file object with read() alone."""

    def __init__(self, stream):
        self.stream = stream

    def read(self, size):
        return self.stream.read(size)


class RefusesToClose(ReadOnly):
    def close(self):
        raise RuntimeError("close() is not for this reader")


class CountsCloses(ReadOnly):
    closes = 0

    def close(self):
        CountsCloses.closes += 1


@pytest.mark.parametrize("reader", [ReadOnly, RefusesToClose, CountsCloses])
def test_from_package_resources_only_reads_the_file_objects(resource_package, monkeypatch,
                                                            reader):
    CountsCloses.closes = 0

    def wrap(stream):
        with stream:
            return reader(io.BytesIO(stream.read()))

    open_resources_through(monkeypatch, wrap)
    registry = R.from_package_resources(resource_package, "root.json")
    assert registry.operation_shape("res.neg") == "unary_operand"
    assert CountsCloses.closes == 0


def test_from_config_accepts_dicts_and_configs():
    a = RegistryConfig(operation_shapes=[{"name": "x.add", "shape": "binary_operands"}])
    b = {"builtins": ["func.func"], "operation_shapes": []}
    registry = R.from_config(a, b)
    assert registry.operation_shape("x.add") == "binary_operands"
    assert "func.func" in registry.operation_names()


FROM_CONFIG_ERRORS = [
    (lambda: R.from_config('{"builtins": [], "operation_shapes": []}'), ValueError, None),
    (lambda: R.from_config({"builtins": [], "operation_shapes": [], "x": math.nan}), ValueError,
     None),
    (lambda: R.from_config(config(imports=["a.json"])), ValueError,
     "registry imports require a filesystem loader such as DialectRegistry::from_config_file"),
    (lambda: R.from_config(config(operation_shapes=[{"name": "x.y", "shape": "unary_operand"}]),
                           config(operation_shapes=[{"name": "x.y", "shape": "binary_operands"}])),
     ValueError, "conflicting operation shapes for: x.y"),
    # The JSON text of a dict is json.dumps' own: no line or column in it.
    (lambda: R.from_config({"presets": ["arith"]}), ValueError, "missing field `builtins`"),
    (lambda: R.from_config({"builtins": [], "operation_shapes": 5}), ValueError,
     "invalid type: number, expected a sequence"),
    (lambda: R.from_config(object()), TypeError, None),
    (lambda: R.from_config(), TypeError, "from_config() missing required argument 'config' (pos 1)"),
]


@pytest.mark.parametrize("call,error,message", FROM_CONFIG_ERRORS)
def test_from_config_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message


def test_from_config_same_shape_twice_is_accepted():
    entry = config(operation_shapes=[{"name": "x.y", "shape": "unary_operand"}])
    assert R.from_config(entry, entry).operation_shape("x.y") == "unary_operand"


def test_from_config_model_dump_failure_passes_through():
    class Exploding(RegistryConfig):
        def model_dump(self):
            raise RuntimeError("no dump")

    with pytest.raises(RuntimeError, match="no dump"):
        R.from_config(Exploding())


def test_alternatives_and_formats_lookups():
    registry = R.from_config({
        "builtins": [],
        "operation_shapes": [],
        "operation_formats": [{"name": "x.fmt", "format": "attr-dict"}],
        "operation_alternatives": [{
            "name": "x.alt",
            "alternatives": [{"shape": "unary_operand"}, {"format": "attr-dict"}],
        }],
    })
    assert registry.operation_alternatives("x.alt") == [("shape", "unary_operand"),
                                                        ("format", "attr-dict")]
    assert registry.operation_alternatives("x.fmt") is None
    assert registry.operation_format("x.fmt") == "attr-dict"
    assert registry.operation_shape("x.alt") is None
    assert registry.operation_names() == ("x.alt", "x.fmt")
