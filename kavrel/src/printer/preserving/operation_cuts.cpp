#include "printer/preserving/operation_cuts.hpp"

#include <iterator>

#include "printer/preserving/source_ranges.hpp"
#include "printer/preserving/syntax_lookup.hpp"
#include "representation/syntax_views.hpp"

namespace kavrel::printer {

namespace {

using Kind = PreservingReplacement::Kind;
using representation::NodeId;
using representation::SyntaxKind;
using source::TextRange;

PreservingReplacement cut(const semantic::Document& document, Kind kind, std::uint32_t start,
                          std::uint32_t end, const semantic::OperationId& operation,
                          std::uint32_t position = 0) {
  const auto [from, to] = trim_trailing_trivia(document, start, end);
  return {kind, from, to, operation, position, false};
}

// The entry block of each region of the operation (null for a region
// without blocks); none when a list does not resolve.
std::optional<std::vector<const semantic::Block*>> entry_blocks(
    const semantic::Document& document, const semantic::Operation& record) {
  const auto regions = document.region_id_pool.list(record.regions);
  if (!regions) {
    return std::nullopt;
  }
  std::vector<const semantic::Block*> entries;
  for (const semantic::RegionId& id : *regions) {
    const semantic::Region* region = document.region(id);
    const auto blocks = region == nullptr ? std::nullopt : region->blocks(document);
    if (!blocks) {
      return std::nullopt;
    }
    entries.push_back(blocks->empty() ? nullptr : document.block(blocks->front()));
    if (!blocks->empty() && entries.back() == nullptr) {
      return std::nullopt;
    }
  }
  return entries;
}

// What the source writes of one region: its braced text, and the label of
// its entry block with the number of arguments the label declares.
struct RegionText {
  TextRange text;
  std::optional<TextRange> entry_label;
  std::size_t label_arguments = 0;
};

std::optional<RegionText> region_text(const semantic::Document& document,
                                      const parser::syntax::RegionSyntax& region) {
  const std::string_view source = document.retained_source->text();
  const auto text = region.text_range();
  if (!text || text->length() < 2 || text->end > source.size() || source[text->start] != '{' ||
      source[text->end - 1] != '}') {
    return std::nullopt;
  }
  RegionText written{*text, std::nullopt, 0};
  const representation::SyntaxTree& tree = *document.syntax_tree;
  for (const auto& block : region.blocks()) {
    for (const NodeId child : tree.children(block.node())) {
      if (tree.node(child).kind == SyntaxKind::BlockLabel) {
        written.entry_label = tree.text_range(child);
        const auto arguments = block.arguments();
        written.label_arguments =
            static_cast<std::size_t>(std::distance(arguments.begin(), arguments.end()));
        if (!written.entry_label) {
          return std::nullopt;
        }
      }
    }
    break;
  }
  return written;
}

// The text of each region the node writes, when it writes one per region
// of the operation, each braced, inside `range` and after the one before.
std::optional<std::vector<RegionText>> region_texts(const semantic::Document& document,
                                                    NodeId node, std::size_t count,
                                                    TextRange range) {
  std::vector<RegionText> texts;
  std::uint32_t after = range.start;
  for (const auto& region :
       parser::syntax::OperationSyntax(*document.syntax_tree, node).regions()) {
    const auto text = region_text(document, region);
    if (!text || text->text.start < after || text->text.end > range.end) {
      return std::nullopt;
    }
    texts.push_back(*text);
    after = text->text.end;
  }
  if (texts.empty() || texts.size() != count) {
    return std::nullopt;
  }
  return texts;
}

std::size_t argument_count(const semantic::Document& document, const semantic::Block* block) {
  const auto arguments =
      block == nullptr ? std::nullopt : document.type_id_pool.list(block->arguments);
  return arguments ? arguments->size() : 0;
}

// Whether the region's text writes the label of its entry block with the
// arguments the block has (or writes none for a block without either).
bool declares_entry(const semantic::Document& document, const RegionText& region,
                    const semantic::Block* entry) {
  if (entry == nullptr) {
    return true;
  }
  if (!region.entry_label) {
    return !entry->label && argument_count(document, entry) == 0;
  }
  return entry->label && region.label_arguments == argument_count(document, entry);
}

// An operation written in generic form: its text before and after the
// regions, which write the label of every entry block with arguments.
std::optional<OperationCuts> generic_cuts(const semantic::Document& document,
                                          const semantic::OperationId& operation,
                                          TextRange range, const std::vector<RegionText>& regions,
                                          const std::vector<const semantic::Block*>& entries) {
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (!declares_entry(document, regions[i], entries[i])) {
      return std::nullopt;
    }
  }
  // The comments between the last region and the rest of the text stay
  // before the new tail.
  const std::uint32_t after = regions.back().text.end;
  const std::uint32_t tail = skip_leading_trivia(document, after, range.end);
  OperationCuts cuts;
  cuts.cuts.push_back(
      cut(document, Kind::OperationHead, range.start, regions.front().text.start, operation));
  cuts.cuts.push_back(cut(document, Kind::OperationTail,
                          holds_comment(document, after, tail) ? tail : after, range.end,
                          operation));
  cuts.openings.assign(regions.size(), std::nullopt);
  return cuts;
}

// A module or function in its custom form: the header before the one body,
// whose entry block it declares.
std::optional<OperationCuts> custom_head_cuts(const semantic::Document& document,
                                              const semantic::OperationId& operation,
                                              TextRange range,
                                              const std::vector<RegionText>& regions,
                                              const std::vector<const semantic::Block*>& entries) {
  const TextRange body = regions.front().text;
  if (regions.size() != 1 || regions.front().entry_label ||
      (entries.front() != nullptr && entries.front()->label) ||
      trim_trailing_trivia(document, body.end, range.end).second != body.end) {
    return std::nullopt;
  }
  OperationCuts cuts;
  cuts.cuts.push_back(cut(document, Kind::CustomHead, range.start, body.start, operation));
  cuts.openings.assign(1, std::size_t{0});
  return cuts;
}

// The operations of a region's blocks, in order.
std::vector<semantic::OperationId> region_operations(const semantic::Document& document,
                                                     const semantic::RegionId& id) {
  std::vector<semantic::OperationId> operations;
  const semantic::Region* region = document.region(id);
  const auto blocks = region == nullptr ? std::nullopt : region->blocks(document);
  for (const semantic::BlockId& block : blocks.value_or(std::span<const semantic::BlockId>())) {
    const auto listed = document.block_operations(block);
    if (listed) {
      operations.insert(operations.end(), listed->begin(), listed->end());
    }
  }
  return operations;
}

// One operation of a region whose custom form becomes generic: a generic
// operation's regions are looked at in turn (`regions`); a custom form
// whose name is not written in full gets a cut that writes it so.
void note_short_name(const semantic::Document& document, const semantic::OperationId& id,
                     std::vector<semantic::RegionId>& regions,
                     std::vector<PreservingReplacement>& cuts) {
  const representation::SyntaxTree& tree = *document.syntax_tree;
  const semantic::Operation* record = document.operation(id);
  const auto range = document.operation_syntax_range(id);
  const auto node = range ? find_operation_node(tree, *range) : std::nullopt;
  if (record == nullptr || !node) {
    return;
  }
  if (tree.node(*node).kind == SyntaxKind::Operation) {
    if (const auto nested = document.region_id_pool.list(record->regions)) {
      regions.insert(regions.end(), nested->begin(), nested->end());
    }
    return;
  }
  const std::string_view source = document.retained_source->text();
  const auto name = document.string(record->name);
  const auto written = parser::syntax::OperationSyntax(tree, *node).mnemonic_range();
  if (tree.node(*node).kind == SyntaxKind::DialectOperation && name && written &&
      written->end <= source.size() &&
      source.substr(written->start, written->length()) != *name) {
    cuts.push_back(cut(document, Kind::FullName, written->start, written->end, id));
  }
}

// A custom form may leave out the dialect of the operations in its regions
// (`return` in a function), which MLIR then reads in the dialect the custom
// form names; a generic form names none. So where a custom form becomes
// generic around its regions' text, each name written short in them, and
// in the regions of the generic operations in them, is written in full.
void add_full_names(const semantic::Document& document, const semantic::Operation& record,
                    std::vector<PreservingReplacement>& cuts) {
  std::vector<semantic::RegionId> regions;
  if (const auto own = document.region_id_pool.list(record.regions)) {
    regions.assign(own->begin(), own->end());
  }
  while (!regions.empty()) {
    const semantic::RegionId region = regions.back();
    regions.pop_back();
    for (const semantic::OperationId& id : region_operations(document, region)) {
      note_short_name(document, id, regions, cuts);
    }
  }
}

// Another custom form: the generic form around the text of its regions,
// each region opened anew; an entry block's label that does not declare
// the block's arguments is written anew on its own, so that the comments
// and blank lines between the opening and the label stay.
OperationCuts opened_cuts(const semantic::Document& document,
                          const semantic::OperationId& operation, TextRange range,
                          const std::vector<RegionText>& regions,
                          const std::vector<const semantic::Block*>& entries) {
  OperationCuts cuts;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const RegionText& region = regions[i];
    const auto position = static_cast<std::uint32_t>(i);
    const std::uint32_t open = region.text.start + 1;
    cuts.cuts.push_back(i == 0 ? cut(document, Kind::OpeningHead, range.start, open, operation)
                               : cut(document, Kind::RegionSeparator,
                                     regions[i - 1].text.end - 1, open, operation, position));
    if (!region.entry_label) {
      cuts.openings.push_back(cuts.cuts.size() - 1);
    } else if (declares_entry(document, region, entries[i])) {
      cuts.openings.push_back(std::nullopt);
    } else {
      cuts.cuts.push_back(cut(document, Kind::EntryLabel, region.entry_label->start,
                              region.entry_label->end, operation, position));
      cuts.openings.push_back(cuts.cuts.size() - 1);
    }
  }
  cuts.cuts.push_back(
      cut(document, Kind::ClosingTail, regions.back().text.end - 1, range.end, operation));
  if (const semantic::Operation* record = document.operation(operation)) {
    add_full_names(document, *record, cuts.cuts);
  }
  return cuts;
}

std::optional<OperationCuts> around_regions(const semantic::Document& document,
                                            const semantic::OperationId& operation,
                                            TextRange range, const CustomHeadTest& custom_head) {
  const semantic::Operation* record = document.operation(operation);
  const auto node = document.syntax_tree == nullptr || !document.retained_source
                        ? std::nullopt
                        : find_operation_node(*document.syntax_tree, range);
  const auto entries = record == nullptr ? std::nullopt : entry_blocks(document, *record);
  if (!node || !entries || entries->empty()) {
    return std::nullopt;
  }
  const auto regions = region_texts(document, *node, entries->size(), range);
  if (!regions) {
    return std::nullopt;
  }
  switch (document.syntax_tree->node(*node).kind) {
    case SyntaxKind::Operation:
      return generic_cuts(document, operation, range, *regions, *entries);
    case SyntaxKind::DialectOperation:
      if (custom_head(operation)) {
        if (auto cuts = custom_head_cuts(document, operation, range, *regions, *entries)) {
          return cuts;
        }
      }
      return opened_cuts(document, operation, range, *regions, *entries);
    default:
      return std::nullopt;
  }
}

}  // namespace

PreservingReplacement whole_operation(const semantic::Document& document,
                                      const semantic::OperationId& operation, TextRange range) {
  return cut(document, Kind::Operation, range.start, range.end, operation);
}

OperationCuts rewritten_cuts(const semantic::Document& document,
                             const semantic::OperationId& operation, TextRange range,
                             const CustomHeadTest& custom_head) {
  if (auto cuts = around_regions(document, operation, range, custom_head)) {
    return std::move(*cuts);
  }
  const semantic::Operation* record = document.operation(operation);
  const auto regions =
      record == nullptr ? std::nullopt : document.region_id_pool.list(record->regions);
  OperationCuts cuts;
  cuts.cuts.push_back(whole_operation(document, operation, range));
  cuts.openings.assign(regions ? regions->size() : 0, std::nullopt);
  return cuts;
}

std::optional<std::vector<PreservingReplacement>> renamed_uses(
    const semantic::Document& document, const semantic::OperationId& operation,
    TextRange range) {
  const semantic::Operation* record = document.operation(operation);
  const auto node = document.syntax_tree == nullptr
                        ? std::nullopt
                        : find_operation_node(*document.syntax_tree, range);
  const auto operands =
      record == nullptr ? std::nullopt : document.value_reference_pool.list(record->operands);
  const auto successors =
      record == nullptr ? std::nullopt : document.successor_pool.list(record->successors);
  if (!node || !operands || !successors ||
      document.syntax_tree->node(*node).kind == SyntaxKind::UnparsedCustomOperation) {
    return std::nullopt;
  }
  std::vector<TextRange> uses;
  const parser::syntax::OperationSyntax syntax(*document.syntax_tree, *node);
  for (const auto& use : syntax.operands()) {
    uses.push_back(use.text_range().value_or(TextRange{1, 0}));
  }
  std::size_t read = operands->size();
  for (const auto& successor : syntax.successors()) {
    for (const auto& use : successor.arguments()) {
      uses.push_back(use.text_range().value_or(TextRange{1, 0}));
    }
  }
  for (const semantic::Successor& successor : *successors) {
    const auto arguments = document.successor_arguments(successor);
    if (!arguments) {
      return std::nullopt;
    }
    read += arguments->size();
  }
  if (uses.size() != read) {
    return std::nullopt;
  }
  std::vector<PreservingReplacement> cuts;
  for (std::size_t i = 0; i < uses.size(); ++i) {
    if (uses[i].start >= uses[i].end || uses[i].start < range.start || uses[i].end > range.end) {
      return std::nullopt;
    }
    cuts.push_back(cut(document, Kind::UseName, uses[i].start, uses[i].end, operation,
                       static_cast<std::uint32_t>(i)));
  }
  return cuts;
}

}  // namespace kavrel::printer
