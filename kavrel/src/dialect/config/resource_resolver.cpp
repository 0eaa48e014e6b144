/*
 * Turns import text into package resource keys by string work alone, without calling the reader.
 * resolve prepends the parent's directory to the text, and normalize_resource_id folds the result
 * into one spelling, so that different spellings of a path give equal keys.
 */
#include "dialect/config/resource_resolver.hpp"

#include <vector>

namespace kavrel::dialect::config {

std::expected<std::string, IoFailure> normalize_resource_id(std::string_view text) {
  if (text.empty() || text.front() == '/') {
    return std::unexpected(IoFailure{std::string(RESOURCE_ID_NOT_RELATIVE)});
  }
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // "<=" lets text that ends in "/" yield a last empty segment, which is skipped.
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      slash = text.size();
    }
    const std::string_view segment = text.substr(start, slash - start);
    start = slash + 1;
    if (segment.empty() || segment == ".") {
      continue;
    }
    if (segment == "..") {
      // Checked at each step, so "a/../../b" fails at its second "..".
      if (segments.empty()) {
        return std::unexpected(IoFailure{std::string(RESOURCE_ID_ESCAPES)});
      }
      segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  // Text such as "." or "a/.." cancels out completely.
  if (segments.empty()) {
    return std::unexpected(IoFailure{std::string(RESOURCE_ID_NOT_A_FILE)});
  }
  std::string normalized;
  for (const std::string_view segment : segments) {
    if (!normalized.empty()) {
      normalized.push_back('/');
    }
    normalized.append(segment);
  }
  return normalized;
}

std::expected<ResourceResolver::Key, IoFailure> ResourceResolver::resolve(
    const Key& parent, std::string_view import_text) const {
  const std::size_t slash = parent.rfind('/');
  if (slash == std::string::npos) {
    return normalize_resource_id(import_text);
  }
  // Parent "a/b" with import "../c" gives "a/../c", normalised to "c".
  std::string candidate = parent.substr(0, slash + 1);
  candidate.append(import_text);
  return normalize_resource_id(candidate);
}

}  // namespace kavrel::dialect::config
