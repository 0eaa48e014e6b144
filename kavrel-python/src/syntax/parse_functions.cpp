// parse_bytes, parse_text and parse_file: the only way to make a File.

#include <algorithm>
#include <array>
#include <format>
#include <limits>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/errors.hpp"
#include "binding/file_io.hpp"
#include "binding/gil.hpp"
#include "binding/native_type.hpp"
#include "lexer/lexer.hpp"
#include "lib.hpp"
#include "parser/grammar/file.hpp"
#include "parser/parse_file_error.hpp"
#include "parser/parse_limits.hpp"
#include "registry/registry.hpp"
#include "source/source.hpp"
#include "syntax/syntax.hpp"

namespace kavrel::python {
namespace {

using parser::ParseFileError;
using parser::ParseLimits;

// Tested in parse_file before it adds one to the file limit: at this value the sum would wrap to 0
// and the read would get no room.
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// The input, then the keyword-only registry and the seven limits.
const Signature PARSE_FILE{
    "parse_file",
    {"path", "registry", "max_file_bytes", "max_tokens", "max_delimiter_depth", "max_payload_bytes",
     "max_numeric_literal_bytes", "max_attribute_depth", "max_alias_expansion_depth"},
    1,
    1};
// The three signatures differ only in the function name and the first argument. Positions 1 to 8
// must stay identical, because parse_options indexes them by number for whichever signature it is
// given.
const Signature PARSE_TEXT{
    "parse_text",
    {"text", "registry", "max_file_bytes", "max_tokens", "max_delimiter_depth", "max_payload_bytes",
     "max_numeric_literal_bytes", "max_attribute_depth", "max_alias_expansion_depth"},
    1,
    1};
const Signature PARSE_BYTES{
    "parse_bytes",
    {"data", "registry", "max_file_bytes", "max_tokens", "max_delimiter_depth", "max_payload_bytes",
     "max_numeric_literal_bytes", "max_attribute_depth", "max_alias_expansion_depth"},
    1,
    1};

// The converted arguments of one call. They are complete before the interpreter lock is released,
// and the registry is moved out to the File only after the parse has finished with it.
struct ParseOptions {
  RegistryKind registry;
  ParseLimits limits;
};

// Converts the keyword arguments (positions 1 to 8) in signature order.
std::optional<ParseOptions> parse_options(const Signature& signature, const Arguments& arguments) {
  ParseOptions options;
  // The registry is converted first, so a bad registry is reported before a bad limit. Callers
  // answer an empty result with a bare nullptr, so the Python exception has to be set by then.
  std::optional<RegistryKind> registry = registry_argument(arguments[1], "registry");
  if (!registry) {
    return std::nullopt;
  }
  options.registry = std::move(*registry);
  // A default-constructed ParseLimits supplies the value for each limit that the caller leaves
  // out.
  const ParseLimits defaults;
  // Same order as the signature names from position 2 on. With i = 2 the loop reads arguments[4],
  // named max_delimiter_depth, and writes options.limits.max_delimiter_depth.
  const std::array<std::size_t*, 7> fields{&options.limits.max_file_bytes,
                                           &options.limits.max_tokens,
                                           &options.limits.max_delimiter_depth,
                                           &options.limits.max_payload_bytes,
                                           &options.limits.max_numeric_literal_bytes,
                                           &options.limits.max_attribute_depth,
                                           &options.limits.max_alias_expansion_depth};
  // Must list the same limits in the same order as `fields`. All are std::size_t, so two swapped
  // entries would still compile and give one limit the default of another.
  const std::array<std::size_t, 7> fallbacks{defaults.max_file_bytes,
                                             defaults.max_tokens,
                                             defaults.max_delimiter_depth,
                                             defaults.max_payload_bytes,
                                             defaults.max_numeric_literal_bytes,
                                             defaults.max_attribute_depth,
                                             defaults.max_alias_expansion_depth};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The name comes from the same position as the value, so an error message names the argument
    // that was really at fault.
    auto value = to_optional_u64(arguments[2 + i], signature.name(2 + i), fallbacks[i]);
    if (!value) {
      return std::nullopt;
    }
    *fields[i] = static_cast<std::size_t>(*value);
  }
  return options;
}

// Builds the error as a plain value instead of raising it, so it can also be made while the
// interpreter lock is released. `raise` turns it into the Python exception once the lock is held.
PendingError file_size_error(std::uint64_t size, std::uint64_t limit) {
  return {ErrorType::ResourceLimit,
          parser::to_string(ParseFileError{ParseFileError::FileSize{size, limit}})};
}

// Serves both a failed Source::create and the early length check in parse_file, so an input
// refused by either gives the same exception type and wording.
PendingError source_error(const source::SourceError& error) {
  return value_error(parser::to_string(ParseFileError{ParseFileError::Source{error}}));
}

// Lexes and parses `bytes` under the options; runs without the interpreter
// lock and touches no Python object.
Pending<SharedParsedFile> parsed(std::vector<std::uint8_t> bytes, const ParseOptions& options) {
  // Borrowed from `options`, which is why the callers move the registry out only after this
  // function has returned.
  const dialect::DialectRegistry& registry = options.registry.registry();
  // Has to come before `bytes` is moved away. A length equal to the limit passes: with a limit of
  // 10, 10 bytes are parsed and 11 are refused.
  if (bytes.size() > options.limits.max_file_bytes) {
    return std::unexpected(file_size_error(bytes.size(), options.limits.max_file_bytes));
  }
  // From here the source owns the bytes, and both the lexer and the parser read them through it.
  auto source = source::Source::create(std::move(bytes));
  if (!source) {
    return std::unexpected(source_error(source.error()));
  }
  // The lexer result is not examined here; it goes whole into the parser, whose result is the one
  // that is checked.
  auto lexed =
      lexer::lex_with_limits(*source, options.limits.max_file_bytes,
                             parser::lexer_token_limit(options.limits));
  // Must run before the source is moved into the ParsedFile below, since it reads the text through
  // `source`.
  auto syntax = parser::grammar::parse_owned_operations_with_registry(
      std::move(lexed), source->text(), registry, parser::grammar_limits(options.limits));
  // Only a fatal failure ends up here. Recoverable syntax problems still give a tree and are
  // reported through File.diagnostics.
  if (!syntax) {
    return std::unexpected(
        value_error(parser::to_string(ParseFileError{ParseFileError::Syntax{syntax.error()}})));
  }
  // Shared and const, so the File and the handles made from it can hold the same parse without
  // copying it. The limits are kept beside the tree they were applied to.
  return std::make_shared<const parser::ParsedFile>(parser::ParsedFile{
      .syntax = std::move(*syntax),
      .source = std::move(*source),
      .limits = options.limits,
  });
}

// Needs the interpreter lock, as it either raises the pending error or creates the File. The File
// receives the very registry that the parse used.
PyObject* finish(Pending<SharedParsedFile> result, RegistryKind registry) {
  if (!result) {
    return raise(result.error());
  }
  return make_file(std::move(*result), std::move(registry));
}

// The shared tail of parse_text and parse_bytes: the size check and the copy
// with the lock held, the parse without it.
PyObject* parse_buffer(std::string_view input, ParseOptions options) {
  // Checked before the copy, so an oversized input costs no allocation.
  if (input.size() > options.limits.max_file_bytes) {
    return raise(file_size_error(input.size(), options.limits.max_file_bytes));
  }
  // One spare byte: the source appends a terminator without reallocating.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(input.size() + 1);
  // The parse gets its own copy and so does not depend on the Python object once the lock is
  // released. assign keeps the capacity reserved above, because the input fits in it.
  bytes.assign(input.begin(), input.end());
  // The options are only borrowed here; the registry inside them is still needed for the File on
  // the next line.
  auto result = without_gil([&] { return parsed(std::move(bytes), options); });
  return finish(std::move(result), std::move(options.registry));
}

PyObject* parse_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments arguments;
    if (!arguments.parse(PARSE_BYTES, args, nargs, kwnames)) {
      return nullptr;
    }
    PyObject* data = arguments[0];
    // Accepts bytes and its subclasses. A bytearray or memoryview is refused with a cast error,
    // before any option is looked at.
    if (!PyBytes_Check(data)) {
      raise_cast_error(data, "data", "bytes");
      return nullptr;
    }
    auto options = parse_options(PARSE_BYTES, arguments);
    if (!options) {
      return nullptr;
    }
    // Borrows the object's own buffer, which cannot change because bytes are immutable. The
    // explicit size keeps embedded zero bytes as part of the input.
    std::string_view input(PyBytes_AS_STRING(data),
                           static_cast<std::size_t>(PyBytes_GET_SIZE(data)));
    return parse_buffer(input, std::move(*options));
  });
}

PyObject* parse_text(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments arguments;
    if (!arguments.parse(PARSE_TEXT, args, nargs, kwnames)) {
      return nullptr;
    }
    PyObject* text = arguments[0];
    if (!PyUnicode_Check(text)) {
      raise_cast_error(text, "text", "str");
      return nullptr;
    }
    Py_ssize_t size = 0;
    // The buffer belongs to the str and lives as long as it does. `size` counts encoded bytes, not
    // characters, so "é" uses 2 of max_file_bytes. A lone surrogate cannot be encoded and fails
    // here with the exception already set.
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    if (utf8 == nullptr) {
      return nullptr;
    }
    auto options = parse_options(PARSE_TEXT, arguments);
    if (!options) {
      return nullptr;
    }
    return parse_buffer(std::string_view(utf8, static_cast<std::size_t>(size)),
                        std::move(*options));
  });
}

PyObject* parse_file(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments arguments;
    if (!arguments.parse(PARSE_FILE, args, nargs, kwnames)) {
      return nullptr;
    }
    // An owned string, so the code that runs without the lock needs no Python object to open the
    // file or to name it in an error.
    std::optional<std::string> path = to_path(arguments[0], "path");
    if (!path) {
      return nullptr;
    }
    auto options = parse_options(PARSE_FILE, arguments);
    if (!options) {
      return nullptr;
    }
    const std::uint64_t limit = options->limits.max_file_bytes;
    // One byte past the file limit proves the file too long. A file that
    // fits the limit but not a source is counted, not kept, so that its
    // refusal gives its real size.
    const std::uint64_t read_limit = limit == U64_MAX ? U64_MAX : limit + 1;
    // Reading, checking and parsing share one stretch without the lock. Failures leave it as
    // values and are raised by `finish` after the lock is back.
    auto result = without_gil([&]() -> Pending<SharedParsedFile> {
      auto read = read_file_prefix(*path, read_limit, source::MAX_SOURCE_BYTES);
      if (!read) {
        return std::unexpected(about_path(std::move(read.error()), *path));
      }
      // Comes before the source length check, so a file that breaks both rules is reported as a
      // ResourceLimit error. With a limit of 100, a read size of 101 is enough to refuse it.
      if (read->size > limit) {
        return std::unexpected(file_size_error(read->size, limit));
      }
      // Tests the counted size, not bytes.size(): for a file too long for a source the bytes are
      // not kept, and parsing them would hide the refusal.
      if (auto fits = source::check_source_length(read->size); !fits) {
        return std::unexpected(source_error(fits.error()));
      }
      return parsed(std::move(read->bytes), *options);
    });
    return finish(std::move(result), std::move(options->registry));
  });
}

// The text up to "--" is what Python shows as the call signature. It is written separately from
// PARSE_FILE, so a changed argument must be edited in both.
PyMethodDef PARSE_FILE_DEF = {
    "parse_file", as_method(parse_file), FASTCALL,
    "parse_file(path, *, registry=None, max_file_bytes=None, max_tokens=None, "
    "max_delimiter_depth=None, max_payload_bytes=None, max_numeric_literal_bytes=None, "
    "max_attribute_depth=None, max_alias_expansion_depth=None)\n--\n\n"
    "Reads and parses a path into a lossless syntax file.\n"
    "\n"
    "I/O failures raise `OSError`. Exceeding the file limit raises\n"
    "`ResourceLimitError`; recoverable syntax problems appear in\n"
    "`File.diagnostics`."};

// Must have static storage, as must its two siblings: CPython keeps a pointer to the definition
// for as long as the function object exists.
PyMethodDef PARSE_TEXT_DEF = {
    "parse_text", as_method(parse_text), FASTCALL,
    "parse_text(text, *, registry=None, max_file_bytes=None, max_tokens=None, "
    "max_delimiter_depth=None, max_payload_bytes=None, max_numeric_literal_bytes=None, "
    "max_attribute_depth=None, max_alias_expansion_depth=None)\n--\n\n"
    "Encodes a string as UTF-8 and parses it into a lossless syntax file.\n"
    "\n"
    "Recoverable syntax problems appear in `File.diagnostics`. Exceeding the file\n"
    "limit raises `ResourceLimitError`; other fatal construction errors raise\n"
    "`ValueError`."};

PyMethodDef PARSE_BYTES_DEF = {
    "parse_bytes", as_method(parse_bytes), FASTCALL,
    "parse_bytes(data, *, registry=None, max_file_bytes=None, max_tokens=None, "
    "max_delimiter_depth=None, max_payload_bytes=None, max_numeric_literal_bytes=None, "
    "max_attribute_depth=None, max_alias_expansion_depth=None)\n--\n\n"
    "Parses arbitrary bytes into a lossless syntax file.\n"
    "\n"
    "Recoverable syntax problems appear in `File.diagnostics`. Exceeding the file\n"
    "limit raises `ResourceLimitError`; other fatal construction errors raise\n"
    "`ValueError`."};

}  // namespace

// Stops at the first function that cannot be added and returns false; those added before it stay
// registered.
bool register_parse_functions(Registrar& registrar) {
  return registrar.add_function(&PARSE_BYTES_DEF) && registrar.add_function(&PARSE_TEXT_DEF) &&
         registrar.add_function(&PARSE_FILE_DEF);
}

}  // namespace kavrel::python
