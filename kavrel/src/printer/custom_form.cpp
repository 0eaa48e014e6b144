// The custom form: the text that an operation's descriptor gives, through
// its built-in assembly program or its own print hook. Only descriptors
// are consulted; operations known by a shape, a format or alternatives
// print in generic form.

#include "printer/printer.hpp"
#include "printer/programs/custom_text.hpp"

namespace kavrel::printer {

namespace {

// Whether the operation's first region starts with a block that holds no
// operation. Such a block must show its header, which the function form,
// whose signature defines the entry block's arguments, cannot read.
bool starts_with_empty_block(const semantic::Document& document,
                             std::span<const semantic::RegionId> regions) {
  const semantic::Region* region = regions.empty() ? nullptr : document.region(regions.front());
  const auto blocks = region == nullptr ? std::nullopt : region->blocks(document);
  if (!blocks || blocks->empty()) {
    return false;
  }
  const semantic::Block* entry = document.block(blocks->front());
  const auto operations =
      entry == nullptr ? std::nullopt : document.operation_id_pool.list(entry->operations);
  return operations && operations->empty();
}

}  // namespace

std::expected<Printer::CustomOutcome, FormatFailure> Printer::custom_form(
    const semantic::OperationId& id, const semantic::Operation& record, std::uint64_t depth) {
  const auto name = document_.string(record.name);
  const dialect::OperationDescriptor* descriptor = name ? registry_.operation(*name) : nullptr;
  if (descriptor == nullptr) {
    return CustomOutcome::Generic;
  }
  const auto regions = document_.region_id_pool.list(record.regions);
  const auto program = descriptor->program;
  const bool with_body =
      program == dialect::AssemblyProgram::Module || program == dialect::AssemblyProgram::Function;
  const bool hide_entry = program == dialect::AssemblyProgram::Function;
  const CustomFormRequest request{document_, numbering_, id};
  custom_text_.clear();
  // A function body that starts with an empty block counts as declined.
  const bool from_program =
      program && !(hide_entry && regions && starts_with_empty_block(document_, *regions)) &&
      programs_.print(*program, request, custom_text_);
  if (!from_program) {
    custom_text_.clear();
    dialect::PrintHookContext context{request, custom_text_};
    if (descriptor->print == nullptr || !descriptor->print(context)) {
      return CustomOutcome::Generic;
    }
    return sink_.write(custom_text_).transform([] { return CustomOutcome::Printed; });
  }
  if (!with_body) {
    return sink_.write(custom_text_).transform([] { return CustomOutcome::Printed; });
  }
  if (!regions) {
    return std::unexpected(FormatFailure{});
  }
  if (!sink_.write(custom_text_)) {
    return std::unexpected(FormatFailure{});
  }
  // A declaration's region without blocks is not written: the function
  // form reads a declaration from the missing body.
  if (!regions->empty() &&
      !(hide_entry && programs::is_bodiless(document_, regions->front()))) {
    frames_.push_back({.kind = Frame::Kind::Regions,
                       .hide_entry_header = hide_entry,
                       .depth = depth,
                       .regions = regions->first(1),
                       .owner = &record});
  }
  return CustomOutcome::Printed;
}

}  // namespace kavrel::printer
