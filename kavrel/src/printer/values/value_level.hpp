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
  explicit Level(ValuePrinter& printer) : printer_(printer) { ++printer_.depth_; }
  ~Level() { --printer_.depth_; }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  // The outermost value prints in its caller's frame, which had room. A
  // refusal for the stack is remembered, so that the request can say so.
  bool too_deep() const {
    if (printer_.depth_ > semantic::values::MAX_VALUE_DEPTH) {
      return true;
    }
    if (printer_.depth_ > 1 && !printer_.stack_.has_room()) {
      printer_.stack_refused_ = true;
      return true;
    }
    return false;
  }

 private:
  ValuePrinter& printer_;
};

}  // namespace kavrel::printer
