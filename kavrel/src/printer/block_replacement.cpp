// One block printed as the text that takes its place in the source it was
// read from, inside a region whose braces and other blocks stay as written.

#include "printer/printer.hpp"

namespace kavrel::printer {

PrintStatus Printer::block_replacement(const semantic::BlockId& id) {
  const semantic::Block* block = document_.block(id);
  if (block == nullptr) {
    return print_status(false);
  }
  const auto arguments = document_.type_id_pool.list(block->arguments);
  const auto operations = document_.operation_id_pool.list(block->operations);
  if (!arguments || !operations) {
    return print_status(false);
  }
  const bool header = block->label.has_value() && document_.string(*block->label).has_value();
  if (header && !block_header(id, *arguments)) {
    return print_status(false);
  }
  const std::uint64_t depth = header ? 1 : 0;
  for (std::size_t i = 0; i < operations->size(); ++i) {
    if ((header || i != 0) && !newline(sink_, multiline_, depth)) {
      return print_status(false);
    }
    if (!operation((*operations)[i], depth)) {
      return print_status(false);
    }
  }
  return {};
}

}  // namespace kavrel::printer
