#pragma once
// The nesting count of the value printer, shared by its parts.

#include <cstddef>

#include "printer/values/value_printer.hpp"
#include "semantic/values/value_depth.hpp"

namespace kavrel::printer {

// Entered by each type, attribute, location and memref layout, as
// values::nesting_depth counts them, so that every value a document can hold
// prints and a deeper one (made by hand) fails instead of recursing on; so
// does a value met where the printing thread's stack has no room for
// another level.
class ValuePrinter::Level {
 public:
  Level(std::size_t& depth, const support::StackBudget& stack) : depth_(depth), stack_(stack) {
    ++depth_;
  }
  ~Level() { --depth_; }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  // The outermost value prints in its caller's frame, which had room.
  bool too_deep() const {
    return depth_ > semantic::values::MAX_VALUE_DEPTH || (depth_ > 1 && !stack_.has_room());
  }

 private:
  std::size_t& depth_;
  const support::StackBudget& stack_;
};

}  // namespace kavrel::printer
