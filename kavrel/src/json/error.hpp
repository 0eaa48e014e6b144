#pragma once
// The error of the JSON reader and of the record readers built on it: a
// message and, for everything found while reading text, the line and column
// where reading stopped.

#include <cstdint>
#include <optional>
#include <string>

namespace kavrel::json {

// 1-based line and column; the column counts characters, not bytes.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 1;

  friend bool operator==(const Position&, const Position&) = default;
};

struct Error {
  std::string message;
  // Absent for checks made after reading, which point at no place in the text.
  std::optional<Position> position;

  friend bool operator==(const Error&, const Error&) = default;
};

// "{message} at line {line} column {column}", or the message alone.
std::string to_string(const Error& error);

}  // namespace kavrel::json
