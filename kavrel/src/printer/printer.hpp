#pragma once
// Prints a semantic document, or one operation or region of it, as MLIR
// text: every operation in generic form, or, with `custom` set, in the
// custom form that the registry's descriptor for it gives where there is
// one.
//
// A printer serves one request: made, used once, dropped. It numbers the
// whole document when it is made (ValueNumbering) and never changes the
// document. Every operation returns success or a formatting failure; a
// failure ends the print at once and leaves what was written in the sink.
//
// Layout: with `multiline`, each operation and block header on its own
// line, two spaces of indentation per level, and the whole document ending
// with a line feed; without it, everything on one line, with a space where
// a line break would be.
//
// Nesting is walked with a stack of frames of its own, not by recursion,
// so a document nested however deep prints on any thread; an operation
// reached a second time in one request is a formatting failure, so a
// document whose regions loop cannot print forever.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "printer/print_error.hpp"
#include "printer/program_printer.hpp"
#include "printer/text_sink.hpp"
#include "printer/value_names.hpp"
#include "printer/value_numbering.hpp"
#include "printer/value_text_cache.hpp"
#include "printer/values/value_printer.hpp"
#include "printer/written_value_texts.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer {

class Printer {
 public:
  // `document` and `registry` must outlive the printer and stay unchanged.
  // `programs` writes the custom texts of the built-in assembly programs.
  Printer(const semantic::Document& document, TextSink& sink, bool multiline, bool custom,
          const dialect::DialectRegistry& registry,
          const ProgramPrinter& programs = builtin_program_printer());
  // A printer of the generic form that names values and blocks by `names`
  // instead of numbering the document (its numbering() names nothing).
  // `names` must outlive the printer.
  Printer(const semantic::Document& document, TextSink& sink, bool multiline, ValueNames& names);

  // Every root operation at depth 0, line breaks between them, a final
  // line feed when multiline; then the file's metadata sections, each as
  // it was written. Nothing at all for a document without either.
  [[nodiscard]] PrintStatus document();
  // One operation, its indentation level `depth` (0 for a root operation),
  // against which its regions are indented. No line break before or after.
  [[nodiscard]] PrintStatus operation(const semantic::OperationId& operation, std::uint64_t depth);
  // One region of an operation at `depth`, from `{` to `}`; with
  // `hide_entry_header` the first block's header is left out unless the
  // block holds no operation.
  [[nodiscard]] PrintStatus region(const semantic::RegionId& region, std::uint64_t depth,
                                   bool hide_entry_header);

  // The generic form of an operation that holds regions, in two pieces
  // around them: up to its first region (results, name, operands,
  // successors, properties and ` (`), and from after its last region (`)`,
  // attributes, function type, location). Text written between a source's
  // regions can stay as it is. Fail for an operation without regions.
  [[nodiscard]] PrintStatus operation_head(const semantic::OperationId& operation);
  [[nodiscard]] PrintStatus operation_tail(const semantic::OperationId& operation);

  // What opens the operation's region `index` in its generic form: `{`, and
  // on a line of its own the header of the region's entry block unless the
  // region's text, which then stays as written after it, declares the block
  // (writes its label, or, for a block without arguments, an operation of
  // it): a custom form declares the arguments outside the region, and its
  // empty braces hold a block. With `relabel` (the label in the text is cut
  // with the opening) the header is always written. Fails for a region the
  // operation does not have.
  [[nodiscard]] PrintStatus region_opening(const semantic::OperationId& operation,
                                           std::uint32_t index, bool relabel);
  // The custom form of a module or function before its body, from the
  // core registry's assembly program: its result names, name, signature
  // and attributes, without the space before the body. Fails for any other
  // operation and where the program declines the operation.
  [[nodiscard]] PrintStatus custom_head(const semantic::OperationId& operation);
  // The parts of a module's or function's custom header, from the values
  // given: its symbol `@name` from a string `sym_name` (quoted when it is
  // no bare identifier), and its signature from where `from` says: the `(`
  // of its arguments, their types alone as a declaration writes them,
  // `(i32, f32) -> i32`; the `)` that closes them, `) -> i32`; or the
  // `->` of its results, `-> i32` (nothing without results). Fail where
  // the form could not read the part back.
  enum class SignatureStart : std::uint8_t { Inputs, Parenthesis, Arrow };
  [[nodiscard]] PrintStatus symbol_definition(const semantic::OperationId& operation,
                                              const semantic::AttributeValue* name);
  [[nodiscard]] PrintStatus function_signature(const semantic::OperationId& operation,
                                               const semantic::TypeValue::Function& signature,
                                               SignatureStart from);
  // The property dictionary of the operation's generic form, ` <{a = 1}>`
  // (` <{}>` where it writes an empty one), nothing without properties.
  [[nodiscard]] PrintStatus property_dictionary(const semantic::OperationId& operation);
  // One entry of an operation's attribute or property list, `name = value`.
  [[nodiscard]] PrintStatus named_entry(const semantic::NamedEntry& entry);
  // The header of the entry block of the operation's region `index`,
  // `^bbN(%a : t):`, or `^bbN:`; fails for a region without blocks.
  [[nodiscard]] PrintStatus entry_label(const semantic::OperationId& operation,
                                        std::uint32_t index);
  // The operation's name as stored, `func.return`, without quotes.
  [[nodiscard]] PrintStatus full_name(const semantic::OperationId& operation);
  // The name of the `position`-th value the operation reads, counting its
  // operands first and then the arguments of each successor in order.
  [[nodiscard]] PrintStatus use_name(const semantic::OperationId& operation,
                                     std::uint32_t position);

  // One block of the document as text that takes the block's place in its
  // region: with the block's header when it has a label (an unlabelled
  // block's arguments are defined by the text of the operation that holds
  // the region), its operations one level deeper, each on a line of its
  // own; without a header its operations at depth 0, the first without a
  // line break before it. Empty for an unlabelled block without operations.
  [[nodiscard]] PrintStatus block_replacement(const semantic::BlockId& block);

  // `%vN`; fails, writing nothing, for a value without a name.
  [[nodiscard]] PrintStatus value(const semantic::ValueId& value);
  // `^bbN`; fails, writing nothing, for a block without a number.
  [[nodiscard]] PrintStatus block_name(const semantic::BlockId& block);
  // A line feed and two spaces per level of `depth` when multiline; one
  // space otherwise.
  [[nodiscard]] static PrintStatus newline(TextSink& sink, bool multiline, std::uint64_t depth);

  // Text written after each line break of later requests, before the
  // line's own indentation (multiline only): a replacement spliced into a
  // source line keeps that line's column on every line it spans. `prefix`
  // must outlive its use; empty, the default, writes nothing.
  void set_line_prefix(std::string_view prefix) { line_prefix_ = prefix; }

  // Texts the source wrote for the values of one operation, written in
  // place of the canonical texts where later requests print that
  // operation's own text: its properties, attributes and function type
  // (whole, or each type of it) and the argument types of its regions'
  // entry blocks. Null, the default, writes every value canonically.
  // `texts` must outlive its use.
  void set_written_texts(WrittenValueTexts* texts) { written_ = texts; }

  const ValueNumbering& numbering() const { return numbering_; }
  // Whether a failure came from a value nested deeper than the thread's
  // stack let it print.
  bool stack_refused() const {
    return values_.stack_refused() || texts_.stack_refused() || written_stack_refused_;
  }

 private:
  // One level of the walk: the operations of a block (or the root list),
  // the regions of an operation, or the blocks of a region, with the
  // position of the next one.
  struct Frame {
    enum class Kind : std::uint8_t { Operations, Regions, Blocks };
    Kind kind = Kind::Operations;
    // Operations: a line break before the first one too (inside a block).
    bool break_before_first = false;
    // Regions: printed inside the generic form's parentheses, which are
    // closed and followed by the rest of the operation at the end.
    bool generic = false;
    // Regions and Blocks: leave out the entry block's header.
    bool hide_entry_header = false;
    std::size_t next = 0;
    // Operations: their depth. Regions and Blocks: the depth of the
    // operation that owns them.
    std::uint64_t depth = 0;
    std::span<const semantic::OperationId> operations = {};
    std::span<const semantic::RegionId> regions = {};
    std::span<const semantic::BlockId> blocks = {};
    // Regions: the operation they belong to.
    const semantic::Operation* owner = nullptr;
  };

  enum class CustomOutcome : std::uint8_t { Generic, Printed };

  // newline() with the line prefix after the line feed.
  PrintStatus line_break(std::uint64_t depth);
  // Starts a public request: no operation has been printed in it yet.
  void start_request();
  PrintStatus run();
  PrintStatus step_operations(Frame& frame);
  PrintStatus step_regions(Frame& frame);
  PrintStatus step_blocks(Frame& frame);

  // Prints an operation up to its regions; pushes them when it has any.
  PrintStatus begin_operation(const semantic::OperationId& id, std::uint64_t depth);
  PrintStatus begin_region(const semantic::RegionId& id, std::uint64_t depth, bool hide_entry);
  // A block's record with its argument types and operations; none when the
  // handle or either list does not resolve.
  struct BlockParts {
    const semantic::Block* block;
    std::span<const semantic::TypeId> arguments;
    std::span<const semantic::OperationId> operations;
  };
  std::optional<BlockParts> block_parts(const semantic::BlockId& id) const;
  // `^bbN(%vA : tA loc(...), %vB : tB):`: each argument with the location
  // the block keeps for it, if any.
  PrintStatus block_header(const semantic::BlockId& id, const BlockParts& parts);
  // ` loc(...)` after a block argument that has a location; nothing for one
  // without. Fails for a location that does not resolve.
  PrintStatus argument_location(const semantic::Block& block, std::uint32_t argument);
  PrintStatus metadata_sections(bool after_operations);

  PrintStatus result_names(const semantic::OperationId& id, const semantic::Operation& record);
  std::expected<CustomOutcome, FormatFailure> custom_form(const semantic::OperationId& id,
                                                          const semantic::Operation& record,
                                                          std::uint64_t depth);
  // The quoted name, operands, successors and properties.
  PrintStatus generic_head(const semantic::Operation& record);
  // The attributes, function type and location.
  PrintStatus generic_tail(const semantic::Operation& record);
  PrintStatus value_name(const semantic::ValueReference& value);
  // `^bbN`, with ` : (%vN : type, ...)` after it when `with_arguments` is
  // set and the successor passes values.
  PrintStatus successor(const semantic::Successor& successor, bool with_arguments);
  // The arguments of every successor, as further operands (`, ` before
  // each but a first one when no operand came before).
  PrintStatus successor_operands(std::span<const semantic::Successor> successors,
                                 bool after_operands);
  // ` <{operandSegmentSizes = array<i32: own, n1, n2, ...>` without its
  // closing `}>`.
  PrintStatus segment_sizes(std::size_t own, std::span<const semantic::Successor> successors);
  PrintStatus branch_function_type(const semantic::Operation& record);
  PrintStatus typed_value(const semantic::ValueReference& value, const semantic::TypeId& type);

  // The values of an operation whose texts the source wrote (written_),
  // each the source's text where one reads as its canonical text
  // (written_values.cpp); canonical for any other operation.
  bool writes_source_texts(const semantic::Operation& record) const;
  // Whether the block is the entry block of a region of the operation
  // written_ names.
  bool written_entry_block(const semantic::BlockId& block) const;
  // `canonical`, or the source's text for it.
  PrintStatus source_or(std::string_view canonical);
  PrintStatus written_type(const semantic::TypeId& type);
  PrintStatus written_type_value(const semantic::TypeValue& type);
  PrintStatus written_attribute(const semantic::AttributeId& attribute);
  PrintStatus written_function_type(const semantic::TypeId& type);
  // One entry, `name = value`.
  PrintStatus written_entry(const semantic::NamedEntry& entry);
  // An attribute or property list as texts_.dictionary writes it, the
  // whole braced text the source's where it reads alike.
  PrintStatus written_dictionary(std::span<const semantic::NamedEntry> entries,
                                 std::string_view open, std::string_view close);
  // The operation's properties or attributes, from the source where it
  // wrote them.
  PrintStatus dictionary_of(const semantic::Operation& record,
                            std::span<const semantic::NamedEntry> entries, std::string_view open,
                            std::string_view close);

  const semantic::Document& document_;
  TextSink& sink_;
  const dialect::DialectRegistry& registry_;
  const ProgramPrinter& programs_;
  // Set: values and blocks are named by it, not by numbering_.
  ValueNames* names_ = nullptr;
  bool multiline_;
  bool custom_;
  std::string_view line_prefix_;
  ValueNumbering numbering_;
  ValuePrinter values_;
  ValueTextCache texts_;
  WrittenValueTexts* written_ = nullptr;
  bool written_stack_refused_ = false;
  std::vector<Frame> frames_;
  // Per operation slot, the last request that printed it. An operation met
  // twice in one request (listed by two blocks, or inside its own region)
  // ends the print: a broken document must not print forever.
  std::vector<std::uint32_t> printed_in_;
  std::uint32_t request_ = 0;
  // The custom text of one operation, reused.
  std::string custom_text_;
};

}  // namespace kavrel::printer
