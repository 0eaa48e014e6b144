/*
 * Tells whether an operation name is registered and whether an attribute name is inherent to an
 * operation. Both answers combine built-in tables with the DialectRegistry passed in, and one
 * source saying yes is enough. No state is kept between calls.
 */
#include "dialect/inherent_attributes.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "dialect/builtin_descriptors.hpp"

namespace kavrel::dialect {
namespace {

bool names(std::span<const std::string_view> list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

// The program whose inherent attributes a shape's custom form states like
// the built-in one's.
std::optional<AssemblyProgram> program_of_shape(std::optional<OperationShape> shape) {
  // An absent shape equals neither enumerator, so it falls through to none.
  if (shape == OperationShape::FuncLike) {
    return AssemblyProgram::Function;
  }
  if (shape == OperationShape::CallLike) {
    return AssemblyProgram::Call;
  }
  return std::nullopt;
}

}  // namespace

bool registers_operation(const DialectRegistry& registry, std::string_view name) {
  return std::ranges::any_of(BASELINE_DESCRIPTORS,
                             [&](const OperationDescriptor& d) { return d.name == name; }) ||
         registry.operation(name) != nullptr || registry.find_shape(name) != nullptr ||
         registry.find_format(name) != nullptr || registry.find_alternatives(name) != nullptr;
}

bool is_known_inherent_attribute(const DialectRegistry& registry, std::string_view operation,
                                 std::string_view attribute) {
  if (const auto program = program_with_inherent_attributes(operation);
      program && names(inherent_attribute_names(*program), attribute)) {
    return true;
  }
  // An operation known through its registry shape borrows the attribute names of the built-in
  // function or call program.
  if (const auto program = program_of_shape(registry.operation_shape(operation));
      program && names(inherent_attribute_names(*program), attribute)) {
    return true;
  }
  return registry.call_target_attribute(operation) == attribute;
}

}  // namespace kavrel::dialect
