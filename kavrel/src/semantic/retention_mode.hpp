#pragma once
// What a document keeps of the source it was lowered from.

#include <cstdint>
#include <string_view>

namespace kavrel::semantic {

// syntax: the source and the tree; semantic: nothing; hybrid: the source,
// the tree and the map from operations to their syntax, which
// source-preserving output needs.
enum class RetentionMode : std::uint8_t { Syntax, Semantic, Hybrid };

// "syntax", "semantic", "hybrid".
constexpr std::string_view retention_mode_name(RetentionMode mode) {
  switch (mode) {
    case RetentionMode::Syntax:
      return "syntax";
    case RetentionMode::Semantic:
      return "semantic";
    case RetentionMode::Hybrid:
      return "hybrid";
  }
  return "semantic";
}

}  // namespace kavrel::semantic
