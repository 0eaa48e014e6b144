/*
 * Writes a document as text with an explicit stack of frames in place of recursion through regions
 * and blocks. The entry points document, operation and region start a request, set up the first
 * frame and call run, which steps the top frame until the stack is empty. A Regions frame opens
 * Blocks frames and a Blocks frame opens Operations frames. Each frame keeps the index of its next
 * item, so it resumes where it stopped once the frames above it are gone. A failed step clears the
 * stack and ends the request.
 */
#include "printer/printer.hpp"

#include <algorithm>
#include <string_view>

namespace kavrel::printer {

namespace {

constexpr std::string_view SPACES =
    "                                                                                ";

// Two spaces per level, written a line's worth at a time.
PrintStatus indentation(TextSink& sink, std::uint64_t depth) {
  // Depth 3 asks for 6 spaces, which fit in one piece; a depth whose spaces outnumber SPACES takes
  // several turns.
  for (std::uint64_t remaining = depth * 2; remaining != 0;) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, SPACES.size()));
    if (!sink.write(SPACES.substr(0, piece))) {
      return print_status(false);
    }
    remaining -= piece;
  }
  return {};
}

}  // namespace

// Gives the document to `numbering_`, from which value and block_name take their numbers when no
// ValueNames is set.
Printer::Printer(const semantic::Document& document, TextSink& sink, bool multiline, bool custom,
                 const dialect::DialectRegistry& registry, const ProgramPrinter& programs)
    : document_(document),
      sink_(sink),
      registry_(registry),
      programs_(programs),
      multiline_(multiline),
      custom_(custom),
      numbering_(document),
      values_(document, sink),
      texts_(document),
      printed_in_(document.operations.size()) {}

// Takes its names from the caller's `names`, kept as a pointer, so that object must outlive the
// printer. `numbering_` is not given the document here because value and block_name turn to
// `names_` first. The form is fixed to generic, with an empty registry.
Printer::Printer(const semantic::Document& document, TextSink& sink, bool multiline,
                 ValueNames& names)
    : document_(document),
      sink_(sink),
      registry_(dialect::DialectRegistry::empty()),
      programs_(builtin_program_printer()),
      names_(&names),
      multiline_(multiline),
      custom_(false),
      values_(document, sink),
      texts_(document),
      printed_in_(document.operations.size()) {}

// A new request gets a new number instead of clearing `printed_in_`, which has one entry per
// operation. When the counter wraps to 0, numbers left from old requests could match new ones, so
// the entries are reset and counting restarts at 1; 0 is therefore never the number of a running
// request.
void Printer::start_request() {
  if (++request_ == 0) {
    std::fill(printed_in_.begin(), printed_in_.end(), 0);
    request_ = 1;
  }
}

PrintStatus Printer::newline(TextSink& sink, bool multiline, std::uint64_t depth) {
  if (!multiline) {
    return sink.put(' ');
  }
  return print_status(sink.put('\n') && indentation(sink, depth));
}

PrintStatus Printer::line_break(std::uint64_t depth) {
  if (line_prefix_.empty() || !multiline_) {
    return newline(sink_, multiline_, depth);
  }
  // The prefix goes before the indentation, so it stands at the very start of the line. The
  // compact layout has no line starts and leaves it out.
  return print_status(sink_.put('\n') && sink_.write(line_prefix_) && indentation(sink_, depth));
}

PrintStatus Printer::value(const semantic::ValueId& value) {
  if (names_ != nullptr) {
    return names_->value(sink_, value);
  }
  const auto number = numbering_.value(value);
  // A value without a number fails before anything is written; one numbered 7 gives `%v7`.
  return print_status(number && sink_.write("%v") && sink_.write_decimal(*number));
}

PrintStatus Printer::block_name(const semantic::BlockId& block) {
  if (names_ != nullptr) {
    return names_->block(sink_, block);
  }
  const auto number = numbering_.block(block);
  return print_status(number && sink_.write("^bb") && sink_.write_decimal(*number));
}

PrintStatus Printer::document() {
  start_request();
  // Alias definitions first (one per line, or separated by a space in the
  // compact layout), so that the operations may name them.
  const auto& definitions = document_.alias_definitions;
  for (std::size_t index = 0; index < definitions.size(); ++index) {
    if (!((multiline_ || index == 0 || sink_.put(' ')) && sink_.write(definitions[index].view()) &&
          (!multiline_ || sink_.put('\n')))) {
      return print_status(false);
    }
  }
  const std::span<const semantic::OperationId> roots = document_.root_operations();
  // The compact loop above writes no space after the last definition, so one is added when
  // operations follow. In the multiline layout the line feed after each definition already parts
  // them.
  if (!multiline_ && !definitions.empty() && !roots.empty() && !sink_.put(' ')) {
    return print_status(false);
  }
  frames_.push_back({.kind = Frame::Kind::Operations, .depth = 0, .operations = roots});
  if (!run()) {
    return print_status(false);
  }
  // Line breaks are written before operations, not after them, so the last line still lacks its
  // line feed.
  if (multiline_ && !roots.empty() && !sink_.put('\n')) {
    return print_status(false);
  }
  return metadata_sections(!roots.empty() || !definitions.empty());
}

PrintStatus Printer::metadata_sections(bool after_operations) {
  // In the compact layout the first section needs a space only if something was printed before it,
  // and later ones always do: sections A and B give `A B` alone, and ` A B` after operations. The
  // multiline layout ends each section with a line feed instead.
  bool separate = after_operations && !multiline_;
  for (const semantic::SharedBytes& section : document_.file_metadata) {
    if (!((!separate || sink_.put(' ')) && sink_.write(section.view()) &&
          (!multiline_ || sink_.put('\n')))) {
      return print_status(false);
    }
    separate = !multiline_;
  }
  return {};
}

PrintStatus Printer::operation(const semantic::OperationId& operation, std::uint64_t depth) {
  start_request();
  // The span points at the caller's `operation`, which is sound because run empties the stack
  // before this method returns.
  frames_.push_back({.kind = Frame::Kind::Operations,
                     .depth = depth,
                     .operations = std::span<const semantic::OperationId>(&operation, 1)});
  return run();
}

PrintStatus Printer::region(const semantic::RegionId& region, std::uint64_t depth,
                            bool hide_entry_header) {
  start_request();
  if (!begin_region(region, depth, hide_entry_header)) {
    frames_.clear();
    return print_status(false);
  }
  // For an empty region begin_region has already written both braces and pushed no frame, so run
  // returns at once.
  return run();
}

PrintStatus Printer::run() {
  while (!frames_.empty()) {
    // Fetched again on each turn, since the step before may have pushed or popped a frame.
    Frame& frame = frames_.back();
    PrintStatus status;
    switch (frame.kind) {
      case Frame::Kind::Operations:
        status = step_operations(frame);
        break;
      case Frame::Kind::Regions:
        status = step_regions(frame);
        break;
      case Frame::Kind::Blocks:
        status = step_blocks(frame);
        break;
    }
    if (!status) {
      // Frames left behind would be continued by the next request on this printer.
      frames_.clear();
      return status;
    }
  }
  return {};
}

// Each step reads what it needs of its frame before it may push another,
// which can move the frame.

PrintStatus Printer::step_operations(Frame& frame) {
  if (frame.next == frame.operations.size()) {
    frames_.pop_back();
    return {};
  }
  // The first operation of a list gets a break only if its frame asks for one. step_blocks asks,
  // because a block's operations begin on a new line; the root list does not, as nothing stands on
  // its line yet.
  const bool break_before = frame.next != 0 || frame.break_before_first;
  const semantic::OperationId id = frame.operations[frame.next++];
  const std::uint64_t depth = frame.depth;
  if (break_before && !line_break(depth)) {
    return print_status(false);
  }
  return begin_operation(id, depth);
}

PrintStatus Printer::step_regions(Frame& frame) {
  if (frame.next == frame.regions.size()) {
    // Copied out because pop_back destroys the frame, while a generic operation still needs its
    // closing parenthesis and generic_tail after its last region.
    const bool generic = frame.generic;
    const semantic::Operation* owner = frame.owner;
    frames_.pop_back();
    if (!generic) {
      return {};
    }
    return print_status(sink_.put(')') && generic_tail(*owner));
  }
  if (frame.generic && frame.next != 0 && !sink_.write(", ")) {
    return print_status(false);
  }
  const semantic::RegionId id = frame.regions[frame.next++];
  return begin_region(id, frame.depth, frame.hide_entry_header);
}

PrintStatus Printer::begin_region(const semantic::RegionId& id, std::uint64_t depth,
                                  bool hide_entry) {
  if (!sink_.put('{')) {
    return print_status(false);
  }
  const semantic::Region* region = document_.region(id);
  // An unknown region and a block list that does not resolve both end up as nullopt, and so as one
  // failure.
  const auto blocks = region == nullptr ? std::nullopt : region->blocks(document_);
  if (!blocks) {
    return print_status(false);
  }
  // An empty region is closed here as `{}`. Otherwise the closing brace is left to step_blocks,
  // which writes it after the last block.
  if (blocks->empty()) {
    return sink_.put('}');
  }
  frames_.push_back({.kind = Frame::Kind::Blocks,
                     .hide_entry_header = hide_entry,
                     .depth = depth,
                     .blocks = *blocks});
  return {};
}

PrintStatus Printer::step_blocks(Frame& frame) {
  const std::uint64_t depth = frame.depth;
  if (frame.next == frame.blocks.size()) {
    frames_.pop_back();
    // The brace goes on a line of its own at the region's depth, one level out from its block
    // headers.
    return print_status(line_break(depth) && sink_.put('}'));
  }
  const bool entry = frame.next == 0;
  const bool hide_entry = frame.hide_entry_header;
  const semantic::BlockId id = frame.blocks[frame.next++];
  const auto parts = block_parts(id);
  if (!parts) {
    return print_status(false);
  }
  // A block without operations always shows its header: without it the
  // block, its arguments and the label that branches name would be lost.
  const bool header =
      parts->operations.empty() || !entry ||
      (!hide_entry && (parts->block->label.has_value() || !parts->arguments.empty()));
  // An entry block that has operations goes without a header if `hide_entry` is set, or if it has
  // neither label nor arguments. Every later block has one, which ends the block before it in the
  // text.
  if (header && !(line_break(depth + 1) && block_header(id, *parts))) {
    return print_status(false);
  }
  // In a region at depth 1 a header stands at depth 2 and the operations under it at 3; without a
  // header they move out to 2.
  frames_.push_back({.kind = Frame::Kind::Operations,
                     .break_before_first = true,
                     .depth = depth + (header ? 2 : 1),
                     .operations = parts->operations});
  return {};
}

std::optional<Printer::BlockParts> Printer::block_parts(const semantic::BlockId& id) const {
  const semantic::Block* block = document_.block(id);
  if (block == nullptr) {
    return std::nullopt;
  }
  const auto arguments = document_.type_id_pool.list(block->arguments);
  const auto operations = document_.operation_id_pool.list(block->operations);
  // Either list failing to resolve fails the whole block, so that step_blocks stops before writing
  // any of its header.
  if (!arguments || !operations) {
    return std::nullopt;
  }
  return BlockParts{block, *arguments, *operations};
}

PrintStatus Printer::block_header(const semantic::BlockId& id, const BlockParts& parts) {
  if (!block_name(id)) {
    return print_status(false);
  }
  if (!parts.arguments.empty()) {
    if (!sink_.put('(')) {
      return print_status(false);
    }
    // Asked once per header, as the answer depends on the block and not on the argument. It
    // chooses whether the types go through written_type or typed_value.
    const bool written = written_entry_block(id);
    for (std::uint32_t i = 0; i < parts.arguments.size(); ++i) {
      const semantic::BlockArgument argument{id, i};
      const auto typed = [&] {
        return written ? print_status(value_name(argument) && sink_.write(" : ") &&
                                      written_type(parts.arguments[i]))
                       : typed_value(argument, parts.arguments[i]);
      };
      // The order of this chain is the order of the text: separator, name with type, then
      // location. The first part that fails stops the rest.
      if (!((i == 0 || sink_.write(", ")) && typed() && argument_location(*parts.block, i))) {
        return print_status(false);
      }
    }
    if (!sink_.put(')')) {
      return print_status(false);
    }
  }
  // Written with or without arguments, so a bare header reads `^bb1:`.
  return sink_.put(':');
}

PrintStatus Printer::argument_location(const semantic::Block& block, std::uint32_t argument) {
  // The location list may be shorter than the argument list. An argument past its end, or with an
  // empty entry, writes nothing and counts as success, whereas a recorded location that does not
  // resolve is a failure.
  if (argument >= block.argument_locations.size() || !block.argument_locations[argument]) {
    return {};
  }
  const semantic::LocationValue* location =
      document_.location_value(*block.argument_locations[argument]);
  return print_status(location != nullptr && sink_.write(" loc(") && values_.location(*location) &&
                      sink_.put(')'));
}

}  // namespace kavrel::printer
