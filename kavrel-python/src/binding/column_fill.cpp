#include "binding/column_fill.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace kavrel::python {
namespace {

// Below this many bytes of columns, starting threads costs more than it saves.
constexpr std::size_t PARALLEL_BYTES = std::size_t{16} << 20;
// Elements per slice: large enough that taking a slice is rare, small enough
// that the slices of a big table spread over every thread.
constexpr std::size_t SLICE_ELEMENTS = std::size_t{1} << 20;
constexpr unsigned MAX_THREADS = 8;

struct Slice {
  const ColumnFill* column;
  std::size_t begin;
  std::size_t end;
};

}  // namespace

void fill_columns(const std::vector<ColumnFill>& columns) {
  std::size_t bytes = 0;
  for (const ColumnFill& column : columns) {
    bytes += column.count * column.width;
  }
  const unsigned threads = std::min(std::max(std::thread::hardware_concurrency(), 1u), MAX_THREADS);
  if (bytes < PARALLEL_BYTES || threads == 1) {
    for (const ColumnFill& column : columns) {
      column.fill(0, column.count);
    }
    return;
  }
  std::vector<Slice> slices;
  for (const ColumnFill& column : columns) {
    for (std::size_t begin = 0; begin < column.count; begin += SLICE_ELEMENTS) {
      slices.push_back({&column, begin, std::min(column.count, begin + SLICE_ELEMENTS)});
    }
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < slices.size(); i = next.fetch_add(1)) {
      slices[i].column->fill(slices[i].begin, slices[i].end);
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads already started and this one share the rest
    }
  }
  work();
  for (std::thread& worker : workers) {
    worker.join();
  }
}

}  // namespace kavrel::python
