/*
 * Turns a RegisteredLowering into a DeclarativeLowering by moving its strings across; only the
 * attribute names are copied, from views into owned strings, and the properties start empty.
 */
#include "semantic/lowering/registered/declarative_lowering.hpp"

namespace kavrel::semantic::lowering {

DeclarativeLowering to_declarative(RegisteredLowering lowering) {
  DeclarativeLowering declarative{std::move(lowering.result_types),
                                  std::move(lowering.function_type), {}, {}};
  declarative.attributes.reserve(lowering.attributes.size());
  for (auto& [name, spelling] : lowering.attributes) {
    declarative.attributes.emplace_back(std::string(name), std::move(spelling));
  }
  return declarative;
}

}  // namespace kavrel::semantic::lowering
