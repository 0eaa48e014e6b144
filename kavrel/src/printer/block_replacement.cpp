// One block printed as the text that takes its place in the source it was
// read from, inside a region whose braces and other blocks stay as written.

#include "printer/printer.hpp"

namespace kavrel::printer {

PrintStatus Printer::block_replacement(const semantic::BlockId& id) {
  const auto parts = block_parts(id);
  if (!parts) {
    return print_status(false);
  }
  const auto& label = parts->block->label;
  const bool header = label.has_value() && document_.string(*label).has_value();
  if (header && !block_header(id, *parts)) {
    return print_status(false);
  }
  const std::uint64_t depth = header ? 1 : 0;
  for (std::size_t i = 0; i < parts->operations.size(); ++i) {
    if ((header || i != 0) && !line_break(depth)) {
      return print_status(false);
    }
    if (!operation(parts->operations[i], depth)) {
      return print_status(false);
    }
  }
  return {};
}

}  // namespace kavrel::printer
