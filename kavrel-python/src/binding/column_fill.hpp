#pragma once
// Fills the packed columns of a table, on several threads when they are
// large. The columns are new `bytes` objects that no other code has seen
// yet, so they may be written without the interpreter lock.

#include <cstddef>
#include <functional>
#include <vector>

namespace kavrel::python {

// One column's work: fill elements [begin, end).
using FillRange = std::function<void(std::size_t begin, std::size_t end)>;

struct ColumnFill {
  std::size_t count = 0;  // elements
  std::size_t width = 0;  // bytes per element
  FillRange fill;
};

// Runs every fill over its whole range. Large tables are cut into slices
// shared by worker threads; when no thread can be started the calling
// thread does all of it. Call with the interpreter lock released.
void fill_columns(const std::vector<ColumnFill>& columns);

}  // namespace kavrel::python
