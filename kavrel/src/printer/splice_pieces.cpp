// Pieces of an operation's text that source-preserving output splices into
// the retained source around text it keeps: the opening of a region whose
// text stays and the label of its entry block, the header of a module or
// function whose body stays or the parts of it that changed, a property
// dictionary, one entry of an attribute dictionary, and the name of one
// value an operation reads.

#include "dialect/registry.hpp"
#include "printer/printer.hpp"
#include "printer/programs/program_printers.hpp"

namespace kavrel::printer {

namespace {

// The blocks of the operation's region `index`; none for a region it does
// not have.
std::optional<std::span<const semantic::BlockId>> region_blocks(const semantic::Document& document,
                                                               const semantic::OperationId& operation,
                                                               std::uint32_t index) {
  const semantic::Operation* record = document.operation(operation);
  const auto regions =
      record == nullptr ? std::nullopt : document.region_id_pool.list(record->regions);
  if (!regions || index >= regions->size()) {
    return std::nullopt;
  }
  const semantic::Region* region = document.region((*regions)[index]);
  return region == nullptr ? std::nullopt : region->blocks(document);
}

// One piece of an operation's custom form, written by `write` into `out`
// (cleared first). The writer's sink leaves the text whole once the writer
// is gone, so `out` is complete when this returns.
template <typename Write>
bool custom_piece(const CustomFormRequest& request, const semantic::Operation& record,
                  std::string& out, Write write) {
  out.clear();
  programs::CustomText text(request, record, {}, out);
  return write(text);
}

}  // namespace

PrintStatus Printer::region_opening(const semantic::OperationId& operation, std::uint32_t index,
                                    bool relabel) {
  const auto blocks = region_blocks(document_, operation, index);
  if (!blocks || !sink_.put('{')) {
    return print_status(false);
  }
  if (blocks->empty()) {
    return {};
  }
  const auto parts = block_parts(blocks->front());
  if (!parts) {
    return print_status(false);
  }
  // The region's text declares its entry block when it writes the block's
  // label, or, for a block without arguments, any operation of it: an empty
  // region's braces hold no block in generic form.
  const bool declared =
      !relabel && (parts->block->label.has_value() ||
                   (parts->arguments.empty() && !parts->operations.empty()));
  if (declared) {
    return {};
  }
  // MLIR writes a block's label at the column of the operation that holds
  // its region, the block's operations one level deeper.
  return print_status(line_break(0) && block_header(blocks->front(), *parts));
}

PrintStatus Printer::custom_head(const semantic::OperationId& operation) {
  const semantic::Operation* record = document_.operation(operation);
  const auto name = record == nullptr ? std::nullopt : document_.string(record->name);
  const dialect::OperationDescriptor* descriptor =
      name ? dialect::DialectRegistry::core().operation(*name) : nullptr;
  const auto program = descriptor == nullptr ? std::nullopt : descriptor->program;
  if (!program ||
      (*program != dialect::AssemblyProgram::Module &&
       *program != dialect::AssemblyProgram::Function)) {
    return print_status(false);
  }
  const CustomFormRequest request{document_, numbering_, operation, names_};
  custom_text_.clear();
  if (!programs_.print(*program, request, custom_text_)) {
    return print_status(false);
  }
  std::string_view text = custom_text_;
  if (text.ends_with(' ')) {
    text.remove_suffix(1);
  }
  return print_status(result_names(operation, *record) && sink_.write(text));
}

PrintStatus Printer::symbol_definition(const semantic::OperationId& operation,
                                       const semantic::AttributeValue* name) {
  const semantic::Operation* record = document_.operation(operation);
  if (record == nullptr) {
    return print_status(false);
  }
  const CustomFormRequest request{document_, numbering_, operation, names_};
  const bool written = custom_piece(
      request, *record, custom_text_,
      [&](programs::CustomText& text) { return text.symbol_name(name); });
  return print_status(written && sink_.write(custom_text_));
}

PrintStatus Printer::function_signature(const semantic::OperationId& operation,
                                        const semantic::TypeValue::Function& signature,
                                        SignatureStart from) {
  const semantic::Operation* record = document_.operation(operation);
  if (record == nullptr) {
    return print_status(false);
  }
  const CustomFormRequest request{document_, numbering_, operation, names_};
  const bool written =
      custom_piece(request, *record, custom_text_, [&](programs::CustomText& text) {
        const bool inputs = from == SignatureStart::Inputs
                                ? programs::print_signature_inputs(text, signature)
                                : from == SignatureStart::Arrow || text.write(")");
        return inputs && programs::print_signature_results(text, signature);
      });
  // The results are written after a blank, which stands before the `->`.
  std::string_view piece = custom_text_;
  if (from == SignatureStart::Arrow && piece.starts_with(' ')) {
    piece.remove_prefix(1);
  }
  return print_status(written && sink_.write(piece));
}

PrintStatus Printer::entry_label(const semantic::OperationId& operation, std::uint32_t index) {
  const auto blocks = region_blocks(document_, operation, index);
  const auto parts = !blocks || blocks->empty() ? std::nullopt : block_parts(blocks->front());
  return print_status(parts && block_header(blocks->front(), *parts));
}

PrintStatus Printer::property_dictionary(const semantic::OperationId& operation) {
  const semantic::Operation* record = document_.operation(operation);
  const auto properties =
      record == nullptr ? std::nullopt : document_.named_entry_pool.list(record->properties);
  if (!properties) {
    return print_status(false);
  }
  if (semantic::writes_empty_properties(*record)) {
    return sink_.write(" <{}>");
  }
  return texts_.dictionary(sink_, *properties, " <{", "}>");
}

PrintStatus Printer::named_entry(const semantic::NamedEntry& entry) {
  return texts_.dictionary(sink_, std::span(&entry, 1), "", "");
}

PrintStatus Printer::full_name(const semantic::OperationId& operation) {
  const semantic::Operation* record = document_.operation(operation);
  const auto name = record == nullptr ? std::nullopt : document_.string(record->name);
  return print_status(name && sink_.write(*name));
}

PrintStatus Printer::use_name(const semantic::OperationId& operation, std::uint32_t position) {
  const semantic::Operation* record = document_.operation(operation);
  const auto operands =
      record == nullptr ? std::nullopt : document_.value_reference_pool.list(record->operands);
  const auto successors =
      record == nullptr ? std::nullopt : document_.successor_pool.list(record->successors);
  if (!operands || !successors) {
    return print_status(false);
  }
  std::size_t left = position;
  if (left < operands->size()) {
    return value_name((*operands)[left]);
  }
  left -= operands->size();
  for (const semantic::Successor& successor : *successors) {
    const auto arguments = document_.successor_arguments(successor);
    if (!arguments) {
      return print_status(false);
    }
    if (left < arguments->size()) {
      return value_name((*arguments)[left]);
    }
    left -= arguments->size();
  }
  return print_status(false);
}

}  // namespace kavrel::printer
