/*
 * Builds a generic value tree by recursive descent over the pull reader. read_value peeks at the
 * kind, then reads a scalar or hands over to read_array or read_object, which call it again for
 * each item. The reader checks the grammar and the depth; the refusal of repeated keys is added
 * here. The first error ends the read and is passed up as it came, so no partial tree is returned.
 */
#include "json/parse.hpp"

#include <format>
#include <string>
#include <unordered_set>

#include "json/reader.hpp"

namespace kavrel::json {

namespace {

// Declared ahead because arrays and objects recurse into it.
std::expected<Value, Error> read_value(Reader& reader);

std::expected<Value, Error> read_array(Reader& reader) {
  if (auto entered = reader.begin_array(); !entered) {
    return std::unexpected(entered.error());
  }
  Array elements;
  while (true) {
    auto more = reader.next_element();
    if (!more) {
      return std::unexpected(more.error());
    }
    if (!*more) {
      return Value(std::move(elements));
    }
    auto element = read_value(reader);
    if (!element) {
      return element;
    }
    elements.push_back(std::move(*element));
  }
}

std::expected<Value, Error> read_object(Reader& reader) {
  if (auto entered = reader.begin_object(); !entered) {
    return std::unexpected(entered.error());
  }
  Object members;
  std::unordered_set<std::string> seen;
  while (true) {
    auto key = reader.next_key();
    if (!key) {
      return std::unexpected(key.error());
    }
    if (!*key) {
      return Value(std::move(members));
    }
    if (!seen.insert(**key).second) {
      return std::unexpected(
          reader.error_at(reader.key_offset(), std::format("duplicate key `{}`", **key)));
    }
    auto value = read_value(reader);
    if (!value) {
      return value;
    }
    members.push_back(Member{std::move(**key), std::move(*value)});
  }
}

// Recursion is bounded: the reader refuses to enter containers past MAX_DEPTH.
std::expected<Value, Error> read_value(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) {
    return std::unexpected(kind.error());
  }
  switch (*kind) {
    case Kind::Null:
      return reader.read_null().transform([] { return Value(); });
    case Kind::Bool:
      return reader.read_bool().transform([](bool value) { return Value(value); });
    case Kind::Number:
      return reader.read_number().transform([](Number value) { return Value(std::move(value)); });
    case Kind::String:
      return reader.read_string().transform(
          [](std::string value) { return Value(std::move(value)); });
    case Kind::Array:
      return read_array(reader);
    case Kind::Object:
      return read_object(reader);
  }
  return Value();
}

}  // namespace

std::expected<Value, Error> parse(std::string_view text) {
  auto reader = Reader::open(text);
  if (!reader) {
    return std::unexpected(reader.error());
  }
  auto value = read_value(*reader);
  if (!value) {
    return value;
  }
  // Without this check `1 2` would be accepted as 1.
  if (auto done = reader->finish(); !done) {
    return std::unexpected(done.error());
  }
  return value;
}

}  // namespace kavrel::json
