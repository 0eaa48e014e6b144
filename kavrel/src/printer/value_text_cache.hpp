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
//
// Operation names and attribute names are kept the same way, quoted (or
// checked to need no quotes) once per interned string.
//
// A text is copied again only for a handle of the same owner, slot and
// generation as the one it was printed for: the document does not change
// while the cache lives, so such a handle resolves to the same value, and
// the copy needs no look-up in the document.

#include <cstdint>
#include <optional>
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
  // The operation name as a string literal (write_quoted); fails, writing
  // nothing, for an index beyond the string table or a name that is not
  // UTF-8.
  [[nodiscard]] PrintStatus operation_name(TextSink& sink, semantic::StringIndex name);
  // The entries of an attribute or property list between `open` and
  // `close`, each `name = value`; nothing at all for no entries.
  [[nodiscard]] PrintStatus dictionary(TextSink& sink,
                                       std::span<const semantic::NamedEntry> entries,
                                       std::string_view open, std::string_view close);

  // Whether a value failed because the thread's stack had no room for it.
  bool stack_refused() const { return stack_refused_; }

 private:
  enum class State : std::uint8_t { Unfilled, Cached, Direct };
  struct Slot {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    // The generation of the handle the text was printed for.
    std::uint32_t generation = 0;
    State state = State::Unfilled;
    // A type slot: the type is a function type.
    bool function = false;
  };

  // Copies the slot's text, or fills the slot with `print_value` (which
  // prints the value through a value printer over the given sink) first.
  template <typename PrintValue>
  PrintStatus cached(TextSink& sink, Slot& slot, PrintValue&& print_value);
  // Copies the text of the string `name` from its slot in `slots`, or
  // fills the slot with `write_name_text(sink, string)` first; never Direct.
  template <typename WriteName>
  PrintStatus name_text(TextSink& sink, std::vector<Slot>& slots, semantic::StringIndex name,
                        WriteName&& write_name_text);
  // Whether a handle's slot holds the text printed for that very handle.
  template <typename Id>
  bool holds(const Slot& slot, const Id& id) const {
    return slot.state != State::Unfilled && owner_ && id.owner == *owner_ &&
           slot.generation == id.generation;
  }

  PrintStatus type_of_kind(TextSink& sink, const semantic::TypeId& id, bool function_only);
  // The name of an attribute list entry followed by " = ".
  PrintStatus name_equals(TextSink& sink, semantic::StringIndex name);

  const semantic::Document& document_;
  // The identity that the document's handles carry; none without one, when
  // every handle is looked up in the document.
  std::optional<semantic::U128> owner_;
  std::vector<Slot> types_;
  std::vector<Slot> attributes_;
  std::vector<Slot> operation_names_;
  std::vector<Slot> entry_names_;
  std::string texts_;
  bool stack_refused_ = false;
};

}  // namespace kavrel::printer
