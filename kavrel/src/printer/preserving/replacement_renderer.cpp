#include "printer/preserving/replacement_renderer.hpp"

#include "printer/preserving/source_ranges.hpp"

namespace kavrel::printer {

ReplacementRenderer::ReplacementRenderer(const semantic::Document& document, bool multiline)
    : document_(document),
      names_(document),
      sink_(texts_),
      printer_(document, sink_, multiline, names_) {}

PrintStatus ReplacementRenderer::render(const PreservingReplacement& replacement) {
  printer_.set_line_prefix(
      document_.retained_source
          ? line_indentation(document_.retained_source->text(), replacement.start)
          : std::string_view());
  const PrintStatus printed = print(replacement);
  if (printed) {
    ends_.push_back(sink_.size());
  }
  return printed;
}

PrintStatus ReplacementRenderer::print(const PreservingReplacement& replacement) {
  using Kind = PreservingReplacement::Kind;
  if (replacement.kind == Kind::Block) {
    const auto* block = std::get_if<semantic::BlockId>(&replacement.target);
    return block == nullptr ? print_status(false) : printer_.block_replacement(*block);
  }
  const auto* operation = std::get_if<semantic::OperationId>(&replacement.target);
  if (operation == nullptr) {
    return print_status(false);
  }
  switch (replacement.kind) {
    case Kind::Operation:
      return printer_.operation(*operation, 0);
    case Kind::OperationHead:
      return printer_.operation_head(*operation);
    case Kind::OperationTail:
      return printer_.operation_tail(*operation);
    case Kind::OpeningHead:
      return print_status(printer_.operation_head(*operation) &&
                          printer_.region_opening(*operation, 0, replacement.relabels));
    case Kind::RegionSeparator:
      return print_status(sink_.write("}, ") &&
                          printer_.region_opening(*operation, replacement.position,
                                                  replacement.relabels));
    case Kind::ClosingTail:
      return print_status(sink_.put('}') && printer_.operation_tail(*operation));
    case Kind::CustomHead:
      return printer_.custom_head(*operation);
    case Kind::UseName:
      return printer_.use_name(*operation, replacement.position);
    case Kind::FullName:
      return printer_.full_name(*operation);
    case Kind::Block:
      break;
  }
  return print_status(false);
}

std::string_view ReplacementRenderer::text(std::size_t i) const {
  const std::size_t start = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(texts_).substr(start, ends_[i] - start);
}

}  // namespace kavrel::printer
