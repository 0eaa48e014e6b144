#pragma once
// Reading typed records from a JSON reader: a record is an object whose keys
// are the record's fields (unknown and repeated keys refused, the first missing
// required field reported in field order), or, positionally, an array of the
// field values in field order with trailing optional fields left out.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.hpp"
#include "json/reader.hpp"

namespace kavrel::json {

template <typename Record>
struct Field {
  std::string_view name;
  bool required = false;
  // Reads the field's value (the reader is at it) into the record.
  std::expected<void, Error> (*read)(Reader&, Record&) = nullptr;
};

template <typename Record>
struct RecordSchema {
  // What messages say was expected ("struct RegistryConfig").
  std::string_view expected;
  // What an array too short for the required fields was expected to hold
  // ("struct RegistryConfig with 6 elements").
  std::string_view positional;
  std::span<const Field<Record>> fields;
};

// The messages of typed reading, positioned at a byte offset.
Error invalid_type(const Reader& reader, std::size_t offset, Kind found, std::string_view expected);
Error unknown_field(const Reader& reader, std::size_t offset, std::string_view name,
                    std::span<const std::string_view> fields);
Error duplicate_field(const Reader& reader, std::size_t offset, std::string_view name);
Error missing_field(const Reader& reader, std::size_t offset, std::string_view name);
Error invalid_length(const Reader& reader, std::size_t offset, std::size_t length,
                     std::string_view expected);

// Typed values of the fields.
std::expected<std::string, Error> read_string_value(Reader& reader);
// A string or null (absent).
std::expected<std::optional<std::string>, Error> read_optional_string(Reader& reader);
std::expected<std::vector<std::string>, Error> read_string_list(Reader& reader);
// A string naming one of the variants; the index of the variant named.
std::expected<std::size_t, Error> read_variant(Reader& reader,
                                               std::span<const std::string_view> variants);

// An array whose elements read_element reads.
template <typename T, typename ReadElement>
std::expected<std::vector<T>, Error> read_list(Reader& reader, ReadElement read_element) {
  auto kind = reader.peek();
  if (!kind) {
    return std::unexpected(kind.error());
  }
  if (*kind != Kind::Array) {
    return std::unexpected(invalid_type(reader, reader.offset(), *kind, "a sequence"));
  }
  if (auto entered = reader.begin_array(); !entered) {
    return std::unexpected(entered.error());
  }
  std::vector<T> elements;
  while (true) {
    auto more = reader.next_element();
    if (!more) {
      return std::unexpected(more.error());
    }
    if (!*more) {
      return elements;
    }
    auto element = read_element(reader);
    if (!element) {
      return std::unexpected(element.error());
    }
    elements.push_back(std::move(*element));
  }
}

namespace detail {

template <typename Record>
std::vector<std::string_view> field_names(const RecordSchema<Record>& schema) {
  std::vector<std::string_view> names;
  for (const Field<Record>& field : schema.fields) {
    names.push_back(field.name);
  }
  return names;
}

template <typename Record>
std::expected<Record, Error> read_record_object(Reader& reader,
                                                const RecordSchema<Record>& schema) {
  if (auto entered = reader.begin_object(); !entered) {
    return std::unexpected(entered.error());
  }
  Record record{};
  std::vector<bool> seen(schema.fields.size(), false);
  while (true) {
    auto key = reader.next_key();
    if (!key) {
      return std::unexpected(key.error());
    }
    if (!*key) {
      break;
    }
    std::size_t index = 0;
    while (index < schema.fields.size() && schema.fields[index].name != **key) {
      ++index;
    }
    if (index == schema.fields.size()) {
      return std::unexpected(
          unknown_field(reader, reader.key_offset(), **key, field_names(schema)));
    }
    if (seen[index]) {
      return std::unexpected(duplicate_field(reader, reader.key_offset(), **key));
    }
    seen[index] = true;
    if (auto read = schema.fields[index].read(reader, record); !read) {
      return std::unexpected(read.error());
    }
  }
  for (std::size_t index = 0; index < schema.fields.size(); ++index) {
    if (schema.fields[index].required && !seen[index]) {
      // Reading stopped at the closing brace.
      return std::unexpected(missing_field(reader, reader.offset() - 1, schema.fields[index].name));
    }
  }
  return record;
}

template <typename Record>
std::expected<Record, Error> read_record_array(Reader& reader, const RecordSchema<Record>& schema) {
  if (auto entered = reader.begin_array(); !entered) {
    return std::unexpected(entered.error());
  }
  Record record{};
  std::size_t count = 0;
  while (true) {
    auto more = reader.next_element();
    if (!more) {
      return std::unexpected(more.error());
    }
    if (!*more) {
      break;
    }
    if (count == schema.fields.size()) {
      return std::unexpected(
          invalid_length(reader, reader.offset(), count + 1, "fewer elements in array"));
    }
    if (auto read = schema.fields[count].read(reader, record); !read) {
      return std::unexpected(read.error());
    }
    ++count;
  }
  for (std::size_t index = count; index < schema.fields.size(); ++index) {
    if (schema.fields[index].required) {
      return std::unexpected(invalid_length(reader, reader.offset() - 1, count, schema.positional));
    }
  }
  return record;
}

}  // namespace detail

// A record written as an object or positionally as an array.
template <typename Record>
std::expected<Record, Error> read_record(Reader& reader, const RecordSchema<Record>& schema) {
  auto kind = reader.peek();
  if (!kind) {
    return std::unexpected(kind.error());
  }
  if (*kind == Kind::Object) {
    return detail::read_record_object(reader, schema);
  }
  if (*kind == Kind::Array) {
    return detail::read_record_array(reader, schema);
  }
  return std::unexpected(invalid_type(reader, reader.offset(), *kind, schema.expected));
}

}  // namespace kavrel::json
