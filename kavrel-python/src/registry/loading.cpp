#include "registry/loading.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/errors.hpp"
#include "binding/gil.hpp"
#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"
#include "dialect/config/load_config_files.hpp"
#include "dialect/config/registry_builder.hpp"
#include "dialect/config/registry_config.hpp"
#include "registry/registry.hpp"

namespace kavrel::python {
namespace {

using dialect::DialectRegistry;
using dialect::config::display_chain;
using dialect::config::IoFailure;
using dialect::config::RegistryConfigError;
using dialect::config::RegistryLimits;

const Signature FROM_FILE{
    "from_file", {"path", "max_depth", "max_files", "max_edges", "max_bytes"}, 1, 1, true};
const Signature FROM_PACKAGE_RESOURCES{
    "from_package_resources",
    {"package", "resource", "max_depth", "max_files", "max_edges", "max_bytes"},
    2,
    2,
    true};
const Signature FROM_CONFIG{"from_config", {"config"}, 1, 1, true};

// The four loader limits at positions `first` to `first + 3`.
std::optional<RegistryLimits> limits_argument(const Signature& signature,
                                              const Arguments& arguments, std::size_t first) {
  RegistryLimits limits;
  std::uint64_t* fields[] = {&limits.max_depth, &limits.max_files, &limits.max_edges,
                             &limits.max_bytes};
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = to_optional_u64(arguments[first + i], signature.name(first + i), *fields[i]);
    if (!value) {
      return std::nullopt;
    }
    *fields[i] = *value;
  }
  return limits;
}

// The roots of one call as the caller gave them: file paths, which the
// loader shows canonical, or resource identifiers, which it shows
// normalised.
struct GivenRoots {
  std::span<const std::filesystem::path> paths;
  bool resources = false;
};

// The loader's key of a root: its canonical path, or its normalised
// identifier; empty when it has none.
std::filesystem::path root_key(const std::filesystem::path& root, bool resources) {
  if (resources) {
    return dialect::config::normalize_resource_id(root.native()).value_or(std::string());
  }
  std::error_code error;
  return std::filesystem::canonical(root, error);
}

// The name of a root that failed, as the caller gave it; any other file as
// the loader shows it.
std::string as_given(const std::filesystem::path& source, const GivenRoots& roots) {
  for (const std::filesystem::path& root : roots.paths) {
    if (root == source || root_key(root, roots.resources) == source) {
      return root.string();
    }
  }
  return source.string();
}

// A file that the system could not find or read: OSError about that file,
// as Python's own file functions raise it, its description followed by the
// import chain that led to it. An import that did not resolve is named by
// the path tried, and the chain runs through its importing file to that
// path. Without an error number (a file that is not regular, a refused
// resource identifier), the loader's text.
PendingError file_error(const std::filesystem::path& source, const IoFailure& failure,
                        std::span<const std::filesystem::path> chain, const GivenRoots& roots,
                        std::string text) {
  if (failure.error_number == 0) {
    return os_error(0, std::move(text));
  }
  if (failure.importer.empty()) {
    const std::string named = chain.empty() ? as_given(source, roots) : source.string();
    return path_error(failure.error_number, named, failure.text + display_chain(chain));
  }
  const std::filesystem::path& named = failure.tried.empty() ? source : failure.tried;
  std::vector<std::filesystem::path> through(chain.begin(), chain.end());
  if (through.empty()) {
    through.push_back(failure.importer);
  }
  through.push_back(named);
  return path_error(failure.error_number, named.string(), failure.text + display_chain(through));
}

PendingError loader_error(const RegistryConfigError& error, const GivenRoots& roots) {
  std::string text = dialect::config::to_string(error);
  switch (error.value.index()) {
    case 0: {
      const auto& io = std::get<RegistryConfigError::Io>(error.value);
      return file_error(io.source, io.failure, {}, roots, std::move(text));
    }
    case 2: {
      const auto& io = std::get<RegistryConfigError::ChainedIo>(error.value);
      return file_error(io.source, io.failure, io.chain, roots, std::move(text));
    }
    case 6:
      return {ErrorType::ResourceLimit, std::move(text)};
    default:
      return value_error(std::move(text));
  }
}

PyObject* finish(const std::expected<DialectRegistry, RegistryConfigError>& result,
                 const GivenRoots& roots) {
  if (!result) {
    return raise(loader_error(result.error(), roots));
  }
  return make_dialect_registry(RegistryKind::make_custom(*result));
}

// The error number of an OSError that carries one, else 0.
int carried_error_number(PyObject* raised) {
  if (!PyObject_TypeCheck(raised, reinterpret_cast<PyTypeObject*>(PyExc_OSError))) {
    return 0;
  }
  PyRef number = PyRef::steal(PyObject_GetAttrString(raised, "errno"));
  const int value = number && PyLong_Check(number.get()) ? PyLong_AsInt(number.get()) : 0;
  PyErr_Clear();
  return value > 0 ? value : 0;
}

// The UTF-8 text of a str; none for anything else. Clears any error.
std::optional<std::string> text_of(PyObject* object) {
  const char* text =
      object != nullptr && PyUnicode_Check(object) ? PyUnicode_AsUTF8(object) : nullptr;
  PyErr_Clear();
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// The pending exception as a loader failure, which clears it. An OSError
// that carries an error number is raised again as the OSError of that
// number about the resource, which names the file: its description
// (`strerror`) alone then. Any other exception is told by
// "{qualified type name}: {text}".
IoFailure exception_failure() {
  PyRef raised = PyRef::steal(PyErr_GetRaisedException());
  if (!raised) {
    return IoFailure{"<unknown exception>"};
  }
  if (const int number = carried_error_number(raised.get()); number != 0) {
    PyRef description = PyRef::steal(PyObject_GetAttrString(raised.get(), "strerror"));
    auto text = text_of(description.get());
    return IoFailure{text.value_or(std::generic_category().message(number)), number};
  }
  PyRef name = PyRef::steal(PyType_GetQualName(Py_TYPE(raised.get())));
  std::string text = text_of(name.get()).value_or(Py_TYPE(raised.get())->tp_name) + ": ";
  PyRef message = PyRef::steal(PyObject_Str(raised.get()));
  text += text_of(message.get()).value_or("<exception str() failed>");
  return IoFailure{std::move(text)};
}

// Reads a resource chunk by chunk until it ends or `limit` bytes are in, so
// that a limit far beyond any real resource never becomes one huge request.
constexpr std::uint64_t RESOURCE_CHUNK = std::uint64_t{1} << 20;

bool read_chunks(PyObject* file, std::uint64_t limit, std::string& out) {
  while (out.size() < limit) {
    PyRef count = PyRef::steal(py_int(std::min<std::uint64_t>(RESOURCE_CHUNK, limit - out.size())));
    PyRef data = count ? PyRef::steal(PyObject_CallMethod(file, "read", "O", count.get())) : PyRef();
    if (!data) {
      return false;
    }
    if (PyUnicode_Check(data.get())) {
      PyErr_SetString(PyExc_TypeError, "resource read returned str, expected bytes");
      return false;
    }
    PyRef bytes = PyRef::steal(PyBytes_FromObject(data.get()));
    if (!bytes) {
      return false;
    }
    const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get()));
    if (size == 0) {
      break;
    }
    // A reader that returns more than asked is cut at the limit.
    out.append(PyBytes_AS_STRING(bytes.get()),
               std::min<std::uint64_t>(size, limit - out.size()));
  }
  return true;
}

// Reads one resource under the package root; runs with the interpreter
// lock held, as the loader of package resources never releases it.
std::expected<std::string, IoFailure> read_resource(PyObject* root, std::string_view identifier,
                                                    std::uint64_t limit) {
  PyRef id = PyRef::steal(py_str(identifier));
  PyRef path = id ? PyRef::steal(PyObject_CallMethod(root, "joinpath", "O", id.get())) : PyRef();
  PyRef file = path ? PyRef::steal(PyObject_CallMethod(path.get(), "open", "s", "rb")) : PyRef();
  std::string out;
  // Only read() is asked of the file object, which need not have a close()
  // (a reader of an archive's member may not): releasing it closes it.
  const bool read = file && read_chunks(file.get(), limit, out);
  if (!read) {
    fetch_error();
    return std::unexpected(exception_failure());
  }
  return out;
}

}  // namespace

PyObject* registry_from_file(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments arguments;
    if (!arguments.parse(FROM_FILE, args, nargs, kwnames)) {
      return nullptr;
    }
    std::vector<std::filesystem::path> roots;
    std::optional<std::string> path = to_path(arguments[0], "path");
    if (!path) {
      return nullptr;
    }
    roots.emplace_back(std::move(*path));
    auto limits = limits_argument(FROM_FILE, arguments, 1);
    if (!limits) {
      return nullptr;
    }
    for (PyObject* extra : arguments.rest()) {
      std::optional<std::string> more = to_path(extra, nullptr);
      if (!more) {
        return nullptr;
      }
      roots.emplace_back(std::move(*more));
    }
    auto result = without_gil(
        [&] { return dialect::config::load_config_files(roots, std::nullopt, *limits); });
    return finish(result, GivenRoots{roots});
  });
}

PyObject* registry_from_package_resources(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments arguments;
    if (!arguments.parse(FROM_PACKAGE_RESOURCES, args, nargs, kwnames)) {
      return nullptr;
    }
    std::optional<std::string> package = to_utf8(arguments[0], "package");
    if (!package) {
      return nullptr;
    }
    std::vector<std::string> identifiers;
    std::optional<std::string> resource = to_utf8(arguments[1], "resource");
    if (!resource) {
      return nullptr;
    }
    identifiers.push_back(std::move(*resource));
    auto limits = limits_argument(FROM_PACKAGE_RESOURCES, arguments, 2);
    if (!limits) {
      return nullptr;
    }
    for (PyObject* extra : arguments.rest()) {
      std::optional<std::string> more = to_utf8(extra, nullptr);
      if (!more) {
        return nullptr;
      }
      identifiers.push_back(std::move(*more));
    }
    PyRef resources = PyRef::steal(PyImport_ImportModule("importlib.resources"));
    PyRef root =
        resources ? PyRef::steal(PyObject_CallMethod(resources.get(), "files", "O", arguments[0]))
                  : PyRef();
    if (!root) {
      return fetch_error();
    }
    PyObject* root_object = root.get();
    auto reader = [root_object](std::string_view identifier, std::uint64_t limit) {
      return read_resource(root_object, identifier, limit);
    };
    auto result = dialect::config::load_resource_configs(reader, identifiers, *limits);
    const std::vector<std::filesystem::path> given(identifiers.begin(), identifiers.end());
    return finish(result, GivenRoots{given, true});
  });
}

PyObject* registry_from_config(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments arguments;
    if (!arguments.parse(FROM_CONFIG, args, nargs, kwnames)) {
      return nullptr;
    }
    PyRef config_module = PyRef::steal(PyImport_ImportModule("kavrel.config"));
    PyRef config_class =
        config_module ? PyRef::steal(PyObject_GetAttrString(config_module.get(), "RegistryConfig"))
                      : PyRef();
    PyRef json = config_class ? PyRef::steal(PyImport_ImportModule("json")) : PyRef();
    PyRef dumps = json ? PyRef::steal(PyObject_GetAttrString(json.get(), "dumps")) : PyRef();
    PyRef keywords = dumps ? PyRef::steal(Py_BuildValue("{sO}", "allow_nan", Py_False)) : PyRef();
    PyRef empty = keywords ? PyRef::steal(PyTuple_New(0)) : PyRef();
    if (!empty) {
      return fetch_error();
    }
    std::vector<PyObject*> objects{arguments[0]};
    objects.insert(objects.end(), arguments.rest().begin(), arguments.rest().end());
    std::vector<std::string> texts;
    for (PyObject* object : objects) {
      int is_config = PyObject_IsInstance(object, config_class.get());
      if (is_config < 0) {
        return nullptr;
      }
      PyRef value = is_config ? PyRef::steal(PyObject_CallMethod(object, "model_dump", nullptr))
                              : PyRef::borrow(object);
      PyRef dump_args = value ? PyRef::steal(PyTuple_Pack(1, value.get())) : PyRef();
      PyRef text = dump_args
                       ? PyRef::steal(PyObject_Call(dumps.get(), dump_args.get(), keywords.get()))
                       : PyRef();
      if (!text) {
        return fetch_error();
      }
      if (!PyUnicode_Check(text.get())) {
        raise_cast_error(text.get(), nullptr, "str");
        return nullptr;
      }
      std::optional<std::string> utf8 = to_utf8(text.get(), nullptr);
      if (!utf8) {
        return nullptr;
      }
      texts.push_back(std::move(*utf8));
    }
    auto result = without_gil([&]() -> Pending<DialectRegistry> {
      std::vector<dialect::config::RegistryConfig> configs;
      for (const std::string& text : texts) {
        auto config = dialect::config::RegistryConfig::from_json(text);
        if (!config) {
          // json.dumps wrote this text, not the caller: a line and column in
          // it point at nothing the caller can see, so the message stands
          // alone ("missing field `builtins`").
          json::Error error = config.error();
          error.position.reset();
          return std::unexpected(value_error(json::to_string(error)));
        }
        configs.push_back(std::move(*config));
      }
      auto built = dialect::config::build_many(configs);
      if (!built) {
        return std::unexpected(value_error(dialect::to_string(built.error())));
      }
      return std::move(*built);
    });
    if (!result) {
      return raise(result.error());
    }
    return make_dialect_registry(RegistryKind::make_custom(std::move(*result)));
  });
}

}  // namespace kavrel::python
