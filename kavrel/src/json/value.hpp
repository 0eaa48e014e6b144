#pragma once
// The generic JSON value: what the reader yields for text of no fixed schema
// and what query results are built from. Numbers keep their text so that no
// digit is lost; objects keep their members in the order written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavrel::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// The lower-case name of a kind, as messages show it ("array").
std::string_view kind_name(Kind kind);

// A JSON number as written ("-0", "1e400" and "12345678901234567890" stay
// exact); the accessors read it on demand.
struct Number {
  std::string text;

  static Number of(std::int64_t value);
  static Number of(std::uint64_t value);

  // True when the text has no fraction and no exponent.
  bool is_integer() const;
  // The value when the text is an integer that fits the type.
  std::optional<std::int64_t> to_int64() const;
  std::optional<std::uint64_t> to_uint64() const;
  // The nearest double; absent when the magnitude overflows a double.
  std::optional<double> to_double() const;

  friend bool operator==(const Number&, const Number&) = default;
};

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

class Value {
 public:
  // Defined below Member: the storage needs it complete.
  Value() = default;
  explicit Value(std::nullptr_t);
  explicit Value(bool value);
  explicit Value(Number value);
  explicit Value(std::string value);
  explicit Value(Array value);
  explicit Value(Object value);

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool is_null() const { return kind() == Kind::Null; }

  // Each accessor gives the payload when the value is of that kind, else null.
  const bool* as_bool() const { return std::get_if<bool>(&storage_); }
  const Number* as_number() const { return std::get_if<Number>(&storage_); }
  const std::string* as_string() const { return std::get_if<std::string>(&storage_); }
  const Array* as_array() const { return std::get_if<Array>(&storage_); }
  const Object* as_object() const { return std::get_if<Object>(&storage_); }
  Array* as_array() { return std::get_if<Array>(&storage_); }
  Object* as_object() { return std::get_if<Object>(&storage_); }

  // The value of the member named key, for an object holding one; else null.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  // The alternatives follow the order of Kind.
  std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> storage_;
};

struct Member {
  std::string key;
  Value value;

  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool value) : storage_(value) {}
inline Value::Value(Number value) : storage_(std::move(value)) {}
inline Value::Value(std::string value) : storage_(std::move(value)) {}
inline Value::Value(Array value) : storage_(std::move(value)) {}
inline Value::Value(Object value) : storage_(std::move(value)) {}

}  // namespace kavrel::json
