#pragma once
// The nesting depth that the spelling scanners keep, byte by byte.

#include <cstddef>
#include <string_view>

namespace kavrel::semantic::values {

// The change of depth at byte `i` of `text`: +1 for an opener, -1 for a
// closer (a `>` right after `-` is the end of an arrow and closes nothing).
inline int depth_step(std::string_view text, std::size_t i) {
  switch (text[i]) {
    case '(':
    case '[':
    case '{':
    case '<':
      return 1;
    case ')':
    case ']':
    case '}':
      return -1;
    case '>':
      return i > 0 && text[i - 1] == '-' ? 0 : -1;
    default:
      return 0;
  }
}

}  // namespace kavrel::semantic::values
