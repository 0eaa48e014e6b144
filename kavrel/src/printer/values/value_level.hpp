#pragma once
// The nesting count of the value printer, shared by its parts.

#include <cstddef>

#include "printer/values/value_printer.hpp"
#include "semantic/values/value_depth.hpp"

namespace kavrel::printer {

// Entered by each type, attribute, location and memref layout, as
// values::nesting_depth counts them, so that every value a document can hold
// prints and a deeper one (made by hand) fails instead of recursing on.
class ValuePrinter::Level {
 public:
  explicit Level(std::size_t& depth) : depth_(depth) { ++depth_; }
  ~Level() { --depth_; }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  bool too_deep() const { return depth_ > semantic::values::MAX_VALUE_DEPTH; }

 private:
  std::size_t& depth_;
};

}  // namespace kavrel::printer
