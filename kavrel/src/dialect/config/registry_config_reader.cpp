// RegistryConfig::from_json: the typed read of a configuration text, then a
// second, generic read that refuses records not written as JSON objects.

#include <array>
#include <span>
#include <string>

#include "dialect/config/registry_config.hpp"
#include "json/parse.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"

namespace kavrel::dialect::config {

namespace {

using json::Error;
using json::Field;
using json::Reader;
using json::RecordSchema;

// The JSON spellings of the shapes, indexed by the shape's value.
constexpr auto SHAPE_NAMES = [] {
  // Relies on the shapes being numbered from 0 to OPERATION_SHAPE_COUNT - 1 without gaps, since
  // each index is cast to a shape.
  std::array<std::string_view, OPERATION_SHAPE_COUNT> names{};
  for (std::size_t value = 0; value < names.size(); ++value) {
    names[value] = operation_shape_name(static_cast<OperationShape>(value));
  }
  return names;
}();

// The index of the matched spelling is the shape's value, because SHAPE_NAMES is filled in that
// order; reordering the table alone would yield wrong shapes.
std::expected<OperationShape, Error> read_shape(Reader& reader) {
  return json::read_variant(reader, SHAPE_NAMES).transform([](std::size_t index) {
    return static_cast<OperationShape>(index);
  });
}

// Peeks at the kind of the next value to choose the reader: null becomes an empty optional,
// anything else has to be read as a shape.
std::expected<std::optional<OperationShape>, Error> read_optional_shape(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) {
    return std::unexpected(kind.error());
  }
  if (*kind == json::Kind::Null) {
    return reader.read_null().transform([] { return std::optional<OperationShape>{}; });
  }
  return read_shape(reader).transform(
      [](OperationShape shape) { return std::optional<OperationShape>{shape}; });
}

// Assigns what `read` yields to `target`, passing an error on.
template <typename T, typename Read>
std::expected<void, Error> assign(Reader& reader, T& target, Read read) {
  // On failure `target` keeps its earlier value. `T` may differ from the type read, as long as it
  // can be assigned from it.
  auto value = read(reader);
  if (!value) {
    return std::unexpected(value.error());
  }
  target = std::move(*value);
  return {};
}

// An empty entry, or one the host takes as absolute, cannot be resolved
// beside the file that names it.
std::expected<void, Error> deserialize_imports(Reader& reader, RegistryConfig& config) {
  if (auto read = assign(reader, config.imports, json::read_string_list); !read) {
    return read;
  }
  for (const std::string& path : config.imports) {
    // Only the form is tested, not whether the file exists: "a.json" and "../a.json" pass, while
    // "" and "/a.json" are refused. One bad entry refuses the whole configuration.
    if (path.empty() || path.starts_with('/')) {
      // Reading stopped at the list's closing bracket.
      return std::unexpected(
          reader.error_at(reader.offset() - 1, std::string(IMPORTS_MUST_BE_RELATIVE)));
    }
  }
  return {};
}

// Nothing here checks that exactly one of the two is set; that rule holds for the entries of an
// `ExpandedConfig`, not for a configuration just read.
constexpr std::array<Field<OperationGrammarConfig>, 2> GRAMMAR_FIELDS = {{
    {"shape", false,
     [](Reader& r, OperationGrammarConfig& c) { return assign(r, c.shape, read_optional_shape); }},
    {"format", false,
     [](Reader& r, OperationGrammarConfig& c) {
       return assign(r, c.format, json::read_optional_string);
     }},
}};
constexpr RecordSchema<OperationGrammarConfig> GRAMMAR_SCHEMA = {"struct OperationGrammarConfig",
                                                                 "", GRAMMAR_FIELDS};

constexpr std::array<Field<OperationShapeConfig>, 3> SHAPE_FIELDS = {{
    {"name", true,
     [](Reader& r, OperationShapeConfig& c) { return assign(r, c.name, json::read_string_value); }},
    {"shape", true,
     [](Reader& r, OperationShapeConfig& c) { return assign(r, c.shape, read_shape); }},
    {"callee_attribute", false,
     [](Reader& r, OperationShapeConfig& c) {
       return assign(r, c.callee_attribute, json::read_optional_string);
     }},
}};
// The element count in the text is written by hand, so it has to be changed together with
// SHAPE_FIELDS. The other schemas that state a count need the same care.
constexpr RecordSchema<OperationShapeConfig> SHAPE_SCHEMA = {
    "struct OperationShapeConfig", "struct OperationShapeConfig with 3 elements", SHAPE_FIELDS};

constexpr std::array<Field<OperationFormatConfig>, 3> FORMAT_FIELDS = {{
    {"name", true,
     [](Reader& r, OperationFormatConfig& c) {
       return assign(r, c.name, json::read_string_value);
     }},
    {"format", true,
     [](Reader& r, OperationFormatConfig& c) {
       return assign(r, c.format, json::read_string_value);
     }},
    {"callee_attribute", false,
     [](Reader& r, OperationFormatConfig& c) {
       return assign(r, c.callee_attribute, json::read_optional_string);
     }},
}};
constexpr RecordSchema<OperationFormatConfig> FORMAT_SCHEMA = {
    "struct OperationFormatConfig", "struct OperationFormatConfig with 3 elements", FORMAT_FIELDS};

std::expected<OperationGrammarConfig, Error> read_grammar(Reader& reader) {
  return json::read_record(reader, GRAMMAR_SCHEMA);
}

constexpr std::array<Field<OperationAlternativesConfig>, 3> ALTERNATIVES_FIELDS = {{
    {"name", true,
     [](Reader& r, OperationAlternativesConfig& c) {
       return assign(r, c.name, json::read_string_value);
     }},
    {"alternatives", true,
     [](Reader& r, OperationAlternativesConfig& c) {
       return assign(r, c.alternatives, [](Reader& reader) {
         return json::read_list<OperationGrammarConfig>(reader, read_grammar);
       });
     }},
    {"callee_attribute", false,
     [](Reader& r, OperationAlternativesConfig& c) {
       return assign(r, c.callee_attribute, json::read_optional_string);
     }},
}};
constexpr RecordSchema<OperationAlternativesConfig> ALTERNATIVES_SCHEMA = {
    "struct OperationAlternativesConfig", "struct OperationAlternativesConfig with 3 elements",
    ALTERNATIVES_FIELDS};

// A list of records of one kind.
template <typename Record>
auto record_list(const RecordSchema<Record>& schema) {
  // The schema is captured by reference, in the inner lambda too, so it must outlive the returned
  // reader. The schemas passed in this way are constants at namespace scope; a temporary would
  // dangle.
  return [&schema](Reader& reader) {
    return json::read_list<Record>(
        reader, [&schema](Reader& inner) { return json::read_record(inner, schema); });
  };
}

// The keys of the three record lists are spelled again in `records_are_objects`. A new list of
// records has to be added there as well, or its positional records would be accepted.
constexpr std::array<Field<RegistryConfig>, 6> CONFIG_FIELDS = {{
    {"imports", false, deserialize_imports},
    {"presets", false,
     [](Reader& r, RegistryConfig& c) { return assign(r, c.presets, json::read_string_list); }},
    {"builtins", true,
     [](Reader& r, RegistryConfig& c) { return assign(r, c.builtins, json::read_string_list); }},
    {"operation_shapes", true,
     [](Reader& r, RegistryConfig& c) {
       return assign(r, c.operation_shapes, record_list(SHAPE_SCHEMA));
     }},
    {"operation_formats", false,
     [](Reader& r, RegistryConfig& c) {
       return assign(r, c.operation_formats, record_list(FORMAT_SCHEMA));
     }},
    {"operation_alternatives", false,
     [](Reader& r, RegistryConfig& c) {
       return assign(r, c.operation_alternatives, record_list(ALTERNATIVES_SCHEMA));
     }},
}};
constexpr RecordSchema<RegistryConfig> CONFIG_SCHEMA = {
    "struct RegistryConfig", "struct RegistryConfig with 6 elements", CONFIG_FIELDS};

// Reading the record is not enough: `finish` must succeed too, otherwise the configuration already
// built is dropped and the error of `finish` is returned.
std::expected<RegistryConfig, Error> read_typed(std::string_view text) {
  auto reader = Reader::open(text);
  if (!reader) {
    return std::unexpected(reader.error());
  }
  auto config = json::read_record(*reader, CONFIG_SCHEMA);
  if (!config) {
    return config;
  }
  if (auto done = reader->finish(); !done) {
    return std::unexpected(done.error());
  }
  return config;
}

// A null pointer, meaning the key is absent, and a value that is not an array both pass, as there
// are no elements to refuse. An empty array passes too, while [{}, []] fails on its second
// element.
bool all_objects(const json::Value* list) {
  const json::Array* elements = list != nullptr ? list->as_array() : nullptr;
  if (elements == nullptr) {
    return true;
  }
  for (const json::Value& element : *elements) {
    if (element.as_object() == nullptr) {
      return false;
    }
  }
  return true;
}

// The typed read accepts records written positionally; the configuration
// format has only objects, so every record must be one.
bool records_are_objects(const json::Value& top) {
  // The configuration itself is a record, so a positional array at the top is refused before any
  // key is looked up.
  if (top.as_object() == nullptr) {
    return false;
  }
  if (!all_objects(top.find("operation_shapes")) || !all_objects(top.find("operation_formats"))) {
    return false;
  }
  const json::Value* alternatives = top.find("operation_alternatives");
  // Has to come before the loop below, which looks up a key in each entry and so needs the entries
  // to be objects.
  if (!all_objects(alternatives)) {
    return false;
  }
  if (alternatives == nullptr || alternatives->as_array() == nullptr) {
    return true;
  }
  // Grammars are records nested one level deeper, so each entry's own list is checked as well: an
  // entry that is an object still fails if its "alternatives" holds [["FuncLike"]].
  for (const json::Value& entry : *alternatives->as_array()) {
    if (!all_objects(entry.find("alternatives"))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Reads the text twice. The typed read goes first, so its errors, which carry a position, take
// precedence, and the generic tree is built only for text that already fits the schema. For
// example, [[],[],[],[],[],[]] supplies six empty lists by position; if the typed read takes it,
// the second pass refuses it because the top is not an object.
std::expected<RegistryConfig, json::Error> RegistryConfig::from_json(std::string_view text) {
  auto config = read_typed(text);
  if (!config) {
    return config;
  }
  auto generic = json::parse(text);
  if (!generic) {
    return std::unexpected(generic.error());
  }
  if (!records_are_objects(*generic)) {
    return std::unexpected(Error{std::string(RECORDS_MUST_BE_OBJECTS), std::nullopt});
  }
  // The result comes from the typed read; the generic tree serves only for the check and is
  // discarded.
  return config;
}

}  // namespace kavrel::dialect::config
