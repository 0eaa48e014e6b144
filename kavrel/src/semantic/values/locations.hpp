#pragma once
// Location values: what a `loc(...)` spelling says, as an owned tree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "semantic/document_reference.hpp"
#include "semantic/values/box.hpp"
#include "semantic/values/types.hpp"

namespace kavrel::semantic {

struct LocationValueForms {
  enum class Kind : std::uint8_t { Unknown, FileLineColumn, Name, CallSite, Fused, Invalid };

  struct Unknown {};
  // `"file":line:column`; `file` is the text before the last two colons as
  // written, quotes included.
  struct FileLineColumn {
    std::string file;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
  };
  // `"name"`, `"name"(child)`; `name` is the literal as written, quotes
  // included, and `suffix` whatever else followed it, without white space.
  struct Name {
    std::string name;
    Box<LocationValue> child;  // empty when absent
    std::optional<std::string> suffix;
  };
  struct CallSite {
    Box<LocationValue> callee;
    Box<LocationValue> caller;
  };
  // `fused[...]` has no metadata; `fused<>[...]` has empty metadata.
  struct Fused {
    std::optional<std::string> metadata;
    std::vector<LocationValue> locations;
  };
  struct Invalid {
    DiagnosticId diagnostic;
  };

  using Variant = std::variant<Unknown, FileLineColumn, Name, CallSite, Fused, Invalid>;
};

class LocationValue : public LocationValueForms,
    public TaggedValue<LocationValueForms::Variant, LocationValueForms::Kind> {
 public:
  using TaggedValue::TaggedValue;

  friend bool operator==(const LocationValue& a, const LocationValue& b);
};

std::uint64_t hash_value(const LocationValue& value);

}  // namespace kavrel::semantic

template <>
struct std::hash<kavrel::semantic::LocationValue> {
  std::size_t operator()(const kavrel::semantic::LocationValue& value) const {
    return static_cast<std::size_t>(kavrel::semantic::hash_value(value));
  }
};
