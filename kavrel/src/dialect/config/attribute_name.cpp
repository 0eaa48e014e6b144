/*
 * Checks a dotted name by cutting off one segment at a time and testing it on its own. Characters
 * are compared as plain ASCII ranges, so the locale has no influence.
 */
#include "dialect/config/attribute_name.hpp"

namespace kavrel::query::parser {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool valid_segment(std::string_view segment) {
  if (segment.empty() || !(is_letter(segment[0]) || segment[0] == '_')) {
    return false;
  }
  for (char c : segment.substr(1)) {
    if (!is_letter(c) && !is_digit(c) && c != '_') {
      return false;
    }
  }
  return true;
}

}  // namespace

bool valid_attribute_name(std::string_view name) {
  if (name.empty()) {
    return false;
  }
  while (true) {
    std::size_t dot = name.find('.');
    if (!valid_segment(name.substr(0, dot))) {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    // A trailing dot leaves an empty rest, which the next round rejects as an empty segment, so
    // "a." fails just as "a..b" does.
    name.remove_prefix(dot + 1);
  }
}

}  // namespace kavrel::query::parser
