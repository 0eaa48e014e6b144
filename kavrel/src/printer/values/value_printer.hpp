#pragma once
// Writes the interned values of a document in their canonical text: types,
// attributes, locations, memref layouts, affine maps, integer sets and
// affine expressions, and the attribute and property dictionaries of
// operations. Values are rebuilt from their structure; only the parts a
// value keeps as text (float type names, number spellings, dialect texts,
// location texts, layout texts) are copied as stored.
//
// Every operation returns success or a formatting failure. A failure ends
// the print: what was written before it stays in the sink, and the failing
// value writes nothing more. References into the document's tables (type
// and attribute handles, affine maps, integer sets, expressions, names) are
// resolved in the document given to the printer.
//
// Nested values are printed by recursion, at most values::MAX_VALUE_DEPTH
// levels deep and only while the printing thread's stack has room (a deeper
// value, or one met without room, fails); affine expressions, whose chains
// are as long as the text that wrote them, are printed without recursion.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "printer/print_error.hpp"
#include "printer/text_sink.hpp"
#include "semantic/document.hpp"
#include "support/stack_budget.hpp"

namespace kavrel::printer {

class ValuePrinter {
 public:
  // Prints into `sink`; `document` must outlive the printer and stay
  // unchanged while it prints. Make it on the thread that prints (it
  // measures that thread's stack).
  ValuePrinter(const semantic::Document& document, TextSink& sink);

  // `i32`, `tensor<4x?xf32 >`, `(i32) -> (i1) -> i1`, a dialect type as
  // stored.
  [[nodiscard]] PrintStatus type_value(const semantic::TypeValue& value);
  // The type a handle names; fails when the handle does not resolve here.
  [[nodiscard]] PrintStatus type_id(const semantic::TypeId& id);
  // `42:i32`, `"text"`, `[1, 2]`, `{a = unit, b = 1}`, `loc("x":1:2)`,
  // `affine_map<(d0) -> (d0)>`, a dialect attribute as stored.
  [[nodiscard]] PrintStatus attribute(const semantic::AttributeValue& value);
  // The entries of an operation's attribute or property list between
  // `open` and `close` (" {" and "}", " <{" and "}>"), each `name = value`;
  // nothing at all for no entries.
  [[nodiscard]] PrintStatus dictionary(std::span<const semantic::NamedEntry> entries,
                                       std::string_view open, std::string_view close);
  // A location without the `loc(` and `)` around it.
  [[nodiscard]] PrintStatus location(const semantic::LocationValue& value);
  [[nodiscard]] PrintStatus memref_layout(const semantic::MemRefLayout& layout);
  // `affine_map<(d0, d1)[s0] -> (d0 + s0, d1)>`.
  [[nodiscard]] PrintStatus affine_map(const semantic::AffineMapId& map);

  // Whether a failure came from a nested value that the thread's stack had
  // no room to print.
  bool stack_refused() const { return stack_refused_; }
  // `affine_set<(d0)[s0] : (d0 - s0 >= 0, d0 == 0)>`.
  [[nodiscard]] PrintStatus integer_set(const semantic::IntegerSetId& set);
  // One expression, in parentheses where the enclosing operator's
  // precedence (`parent`: 0 at the top, 1 additive, 2 multiplicative) and
  // the side it stands on require them.
  [[nodiscard]] PrintStatus affine_expr_prec(const semantic::AffineExprId& expression,
                                             std::uint8_t parent, bool right);

  // The type of the value a reference names (a result's type in its
  // operation's result list, an argument's in its block's argument list),
  // resolved in `document`; null when any step does not resolve.
  static const semantic::TypeValue* value_type(const semantic::Document& document,
                                               const semantic::ValueReference& value);
  // `d0, d1, d2` for `prefix` d and `count` 3; nothing for 0.
  [[nodiscard]] static PrintStatus affine_vars(TextSink& sink, char prefix, std::uint32_t count);
  // Each dimension followed by "x" (`4x?x[8]x`); a dimension is bracketed
  // when its own flag or the entry of `scalable` at its position is set.
  [[nodiscard]] static PrintStatus dimensions_with_scalable(
      TextSink& sink, std::span<const semantic::ShapedDimension> dimensions,
      const std::vector<bool>& scalable);
  // The stored text when it is UTF-8; else nothing is written and it fails.
  [[nodiscard]] static PrintStatus opaque(TextSink& sink, std::string_view text);
  // The text of a dialect attribute or type as written: its body may hold
  // any bytes, which MLIR keeps and reads back as they are.
  [[nodiscard]] static PrintStatus dialect_text(TextSink& sink, std::string_view text) {
    return sink.write(text);
  }

 private:
  // One piece of pending affine output: a text, or an expression with the
  // precedence context it stands in.
  struct AffineStep {
    semantic::AffineExprId expression;
    std::string_view text;
    // The expression's index must lie below this: children are interned
    // before their parents, so a reference upwards is broken.
    std::uint32_t below = 0;
    std::uint8_t parent = 0;
    bool right = false;
    bool is_text = false;
  };
  // Counts one level of value nesting while it lives.
  class Level;

  // A nested value that must be present; an empty box fails.
  PrintStatus boxed_type(const semantic::Box<semantic::TypeValue>& value);
  PrintStatus boxed_attribute(const semantic::Box<semantic::AttributeValue>& value);
  PrintStatus boxed_location(const semantic::Box<semantic::LocationValue>& value);
  PrintStatus composite_type(const semantic::TypeValue& value);
  PrintStatus shaped_type(std::string_view open, bool unranked,
                          std::span<const semantic::ShapedDimension> dimensions,
                          const std::vector<bool>& scalable,
                          const semantic::Box<semantic::TypeValue>& element);
  PrintStatus function_type(const semantic::TypeValue::Function& function);
  PrintStatus type_list(std::span<const semantic::TypeValue> types);
  PrintStatus composite_attribute(const semantic::AttributeValue& value);
  PrintStatus attribute_list(std::span<const semantic::AttributeValue> values);
  [[gnu::noinline]] PrintStatus dense_members(const semantic::DenseArrayMembers& members);
  PrintStatus textual_layout(const semantic::MemRefLayout::Strided& layout);
  PrintStatus composite_location(const semantic::LocationValue& value);
  PrintStatus affine_results(std::span<const semantic::AffineExprId> expressions);
  PrintStatus affine_form_head(std::string_view open, std::uint32_t dimension_count,
                               std::uint32_t symbol_count);
  PrintStatus run_affine_steps();
  PrintStatus affine_step(const AffineStep& step);
  PrintStatus affine_leaf(const semantic::AffineExprValue& value);
  PrintStatus push_binary(const semantic::AffineExprValue::Arithmetic& binary, std::uint32_t index,
                          bool enclosed);
  const semantic::AffineExprValue* resolve(const semantic::AffineExprId& expression,
                                           std::uint32_t below) const;
  bool is_negation(const semantic::AffineExprValue::Arithmetic& binary, std::uint32_t index) const;

  const semantic::Document& document_;
  TextSink& sink_;
  // Levels of value nesting entered and not yet left.
  std::size_t depth_ = 0;
  support::StackBudget stack_;
  // Set when a value was refused because the stack had no room for it.
  bool stack_refused_ = false;
  // The work list of the affine expression printer, kept for reuse.
  std::vector<AffineStep> affine_steps_;
};

}  // namespace kavrel::printer
