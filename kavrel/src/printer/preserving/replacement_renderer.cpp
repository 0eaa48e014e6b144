#include "printer/preserving/replacement_renderer.hpp"

#include "printer/preserving/source_ranges.hpp"

namespace kavrel::printer {

ReplacementRenderer::ReplacementRenderer(const semantic::Document& document, bool multiline)
    : document_(document),
      names_(document),
      sink_(texts_),
      printer_(document, sink_, multiline, names_) {}

PrintStatus ReplacementRenderer::render(const PreservingReplacement& replacement) {
  PrintStatus printed;
  printer_.set_line_prefix(
      document_.retained_source
          ? line_indentation(document_.retained_source->text(), replacement.start)
          : std::string_view());
  if (replacement.kind == PreservingReplacement::Kind::Block) {
    const auto* block = std::get_if<semantic::BlockId>(&replacement.target);
    printed = block == nullptr ? print_status(false) : printer_.block_replacement(*block);
  } else if (const auto* operation = std::get_if<semantic::OperationId>(&replacement.target);
             operation == nullptr) {
    printed = print_status(false);
  } else if (replacement.kind == PreservingReplacement::Kind::OperationHead) {
    printed = printer_.operation_head(*operation);
  } else if (replacement.kind == PreservingReplacement::Kind::OperationTail) {
    printed = printer_.operation_tail(*operation);
  } else {
    printed = printer_.operation(*operation, 0);
  }
  if (printed) {
    ends_.push_back(sink_.size());
  }
  return printed;
}

std::string_view ReplacementRenderer::text(std::size_t i) const {
  const std::size_t start = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(texts_).substr(start, ends_[i] - start);
}

}  // namespace kavrel::printer
