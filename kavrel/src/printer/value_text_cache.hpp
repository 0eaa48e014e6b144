#pragma once
// The canonical texts of the interned types and attributes that one printer
// writes, each printed once and then copied: a document names the same few
// types and attributes from operation after operation (signatures, element
// types, dense arrays, fastmath flags), and copying a text is far cheaper
// than rebuilding it from its value.
//
// A text longer than MAX_CACHED_BYTES (elements literals, long strings) is
// written straight from its value every time instead of being copied twice.
// The cache grows with the distinct values printed, never with the number
// of operations.

#include <cstdint>
#include <string>
#include <vector>

#include "printer/print_error.hpp"
#include "printer/text_sink.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer {

class ValueTextCache {
 public:
  static constexpr std::size_t MAX_CACHED_BYTES = 1024;

  // `document` must outlive the cache and stay unchanged.
  explicit ValueTextCache(const semantic::Document& document);

  // The type or attribute a handle names, as the value printer writes it;
  // fails, writing nothing, when the handle does not resolve here.
  [[nodiscard]] PrintStatus type(TextSink& sink, const semantic::TypeId& id);
  // The same for a type that must be a function type.
  [[nodiscard]] PrintStatus function_type(TextSink& sink, const semantic::TypeId& id);
  [[nodiscard]] PrintStatus attribute(TextSink& sink, const semantic::AttributeId& id);
  // The entries of an attribute or property list between `open` and
  // `close`, each `name = value`; nothing at all for no entries.
  [[nodiscard]] PrintStatus dictionary(TextSink& sink,
                                       std::span<const semantic::NamedEntry> entries,
                                       std::string_view open, std::string_view close);

 private:
  enum class State : std::uint8_t { Unfilled, Cached, Direct };
  struct Slot {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    State state = State::Unfilled;
  };

  // Copies the slot's text, or fills the slot with `print_value` (which
  // prints the value through a value printer over the given sink) first.
  template <typename PrintValue>
  PrintStatus cached(TextSink& sink, Slot& slot, PrintValue&& print_value);

  PrintStatus type_of_kind(TextSink& sink, const semantic::TypeId& id, bool function_only);

  const semantic::Document& document_;
  std::vector<Slot> types_;
  std::vector<Slot> attributes_;
  std::string texts_;
};

}  // namespace kavrel::printer
