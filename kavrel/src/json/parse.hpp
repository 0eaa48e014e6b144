#pragma once
// Reads a whole JSON text into a generic value.

#include <expected>
#include <string_view>

#include "json/error.hpp"
#include "json/value.hpp"

namespace kavrel::json {

// The one value of a UTF-8 text with nothing but whitespace after it. A key
// repeated in one object is refused, also when both values are equal; arrays
// and objects nest at most Reader::MAX_DEPTH deep.
std::expected<Value, Error> parse(std::string_view text);

}  // namespace kavrel::json
