#pragma once
// The nesting depth that the spelling scanners keep, byte by byte.

#include <cstddef>
#include <string_view>

namespace kavrel::semantic::values {

// Whether the `<` or `>` at byte `i` is no angle bracket: the end of an
// arrow `->`, or the comparison `<=` or `>=` of an integer-set constraint
// (`affine_set<(d0) : (d0 >= 0)>` in a list must not close early).
inline bool is_angle_operator(std::string_view text, std::size_t i) {
  return (i + 1 < text.size() && text[i + 1] == '=') ||
         (text[i] == '>' && i > 0 && text[i - 1] == '-');
}

// The change of depth at byte `i` of `text`: +1 for an opener, -1 for a
// closer.
inline int depth_step(std::string_view text, std::size_t i) {
  switch (text[i]) {
    case '(':
    case '[':
    case '{':
      return 1;
    case '<':
      return is_angle_operator(text, i) ? 0 : 1;
    case ')':
    case ']':
    case '}':
      return -1;
    case '>':
      return is_angle_operator(text, i) ? 0 : -1;
    default:
      return 0;
  }
}

}  // namespace kavrel::semantic::values
