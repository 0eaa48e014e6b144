#pragma once
// The writer of one operation's custom text: value and block names from the
// printer's numbering (or the request's names), types and attributes in their canonical text (so the
// custom form, like the generic one, never names an alias that the output
// does not define), successors with their typed arguments, and attribute
// dictionaries with the names a custom form states in its own way left
// out.
//
// Every writing call answers false when something cannot be written: the
// program then declines and the operation prints in generic form, whose
// printer reports whatever is wrong with it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "printer/program_printer.hpp"
#include "printer/text_sink.hpp"
#include "printer/values/value_printer.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer::programs {

class CustomText {
 public:
  // Appends to `text`; `record` is the current record of the request's
  // operation, and `entries` the named entries its form states, in its own
  // syntax or its dictionary: its attributes, and for a module or function
  // the inherent attributes stored as properties too.
  CustomText(const CustomFormRequest& request, const semantic::Operation& record,
             std::span<const semantic::NamedEntry> entries, std::string& text);

  const semantic::Document& document() const { return request_.document; }
  const semantic::Operation& record() const { return record_; }
  std::span<const semantic::NamedEntry> entries() const { return entries_; }
  const semantic::OperationId& operation() const { return request_.operation; }

  [[nodiscard]] bool write(std::string_view piece);
  // `%vN`, or the request's own name of the value.
  [[nodiscard]] bool value(const semantic::ValueReference& value);
  // `^bbN`, or the request's own name of the block.
  [[nodiscard]] bool block(const semantic::BlockId& block);
  // `%vN, %vM`.
  [[nodiscard]] bool values(std::span<const semantic::ValueReference> values);
  // `^bbN`, or `^bbN(%vA, %vB : tA, tB)` for a successor that passes
  // values; false when an argument's type is a function type, which the
  // list cannot hold.
  [[nodiscard]] bool successor(const semantic::Successor& successor);
  [[nodiscard]] bool type(const semantic::TypeValue& type);
  // The types joined by ", ".
  [[nodiscard]] bool types(std::span<const semantic::TypeValue> types);
  [[nodiscard]] bool attribute(const semantic::AttributeValue& value);
  // ` loc(...)` after a block argument that has a location; nothing for one
  // without; false for a location that does not resolve.
  [[nodiscard]] bool argument_location(const semantic::BlockArgument& argument);
  // A symbol reference (`@f`, `@"a b"`, `@m::@f`); false for any other
  // value, and with `nested` unset for a reference of several segments.
  [[nodiscard]] bool symbol(const semantic::AttributeValue* value, bool nested);
  // The name of a symbol definition, `@name` (quoted when it is not a bare
  // identifier), from a string `sym_name`, as MLIR stores it; false for any
  // other value.
  [[nodiscard]] bool symbol_name(const semantic::AttributeValue* value);
  // The entries but those named in `elided`, `open` then
  // `name = value` joined by ", " then "}"; nothing at all when none is
  // left. `bare`, when not empty, comes last as a name without a value (a
  // unit attribute). False for an entry whose name or value does not
  // resolve.
  [[nodiscard]] bool dictionary(std::span<const std::string_view> elided, std::string_view open,
                                std::string_view bare = {});

  // The canonical text of a type on its own; none when it cannot be
  // printed.
  std::optional<std::string> type_text(const semantic::TypeValue& type) const;

 private:
  const CustomFormRequest& request_;
  const semantic::Operation& record_;
  std::span<const semantic::NamedEntry> entries_;
  StringSink sink_;
  ValuePrinter values_;
};

// The operation's attribute of `name`: the entry, or null when there is
// none or more than one (a custom form states an inherent attribute once).
struct EntryLookup {
  const semantic::NamedEntry* entry = nullptr;
  bool repeated = false;
};
EntryLookup find_attribute(const semantic::Document& document,
                           std::span<const semantic::NamedEntry> entries, std::string_view name);

// The value of the operation's one attribute `name`; null when it is
// missing, repeated or does not resolve.
const semantic::AttributeValue* single_attribute(const semantic::Document& document,
                                                 std::span<const semantic::NamedEntry> entries,
                                                 std::string_view name);

// Whether the region has no blocks: the body of a declaration.
bool is_bodiless(const semantic::Document& document, const semantic::RegionId& region);

// The operation's stored function type when it is a function type.
const semantic::TypeValue::Function* own_function_type(const semantic::Document& document,
                                                       const semantic::Operation& record);

// Whether the function type is `() -> ()`: what the module, function and
// branch forms lower to, having no text for another.
bool is_empty_function(const semantic::TypeValue::Function* function);

// Whether any of the types is a function type, which MLIR's type lists and
// block argument lists cannot hold without parentheses of their own.
bool any_function_type(std::span<const semantic::TypeValue> types);

// Whether the text holds `{` outside brackets and strings: where a
// function signature reads an attribute dictionary after a type.
bool has_top_level_brace(std::string_view text);

}  // namespace kavrel::printer::programs
