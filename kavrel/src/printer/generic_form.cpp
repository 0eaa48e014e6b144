// The generic operation form:
//
//   %v0, %v1 = "name"(%v2, %v3) [^bb1 : (%v4 : i32)] <{p = 1}> ({...}) {a = 2}
//       : (i32, i32) -> (i32, i32) loc(...)
//
// Properties stand before the regions, where MLIR reads them. A registered
// branch passes its successor arguments as MLIR writes them, after its own
// operands, with the segment sizes when it has several successors:
//
//   "cf.cond_br"(%v0, %v1) [^bb1, ^bb2]
//       <{operandSegmentSizes = array<i32: 1, 1, 0>}> : (i1, i32) -> ()
//
// Other operations keep the arguments beside their successors, the only
// place that says which successor they go to.

#include <algorithm>
#include <expected>

#include "printer/printer.hpp"
#include "printer/values/value_texts.hpp"

namespace kavrel::printer {

// Writes an operation up to where its regions begin, or whole when it has none. On the generic
// path with regions, success means that ` (` is in the sink and a Regions frame is on frames_. The
// regions, the closing `)` and the tail are then still to be written, and the frame keeps the
// record as owner for that.
PrintStatus Printer::begin_operation(const semantic::OperationId& id, std::uint64_t depth) {
  const semantic::Operation* record = document_.operation(id);
  // printed_in_ holds, per operation index, the request that last began the operation. Meeting it
  // a second time in the same request fails instead of printing it twice. The bound is tested
  // first because the index is used as a subscript right after. The mark is set before any text is
  // written, so an operation reached again from inside its own regions fails too.
  if (record == nullptr || id.index.index() >= printed_in_.size() ||
      printed_in_[id.index.index()] == request_) {
    return print_status(false);
  }
  printed_in_[id.index.index()] = request_;
  // The names come before the choice of form because both forms share them. When custom_form
  // succeeds without having printed, the generic head goes on in the same sink right behind ` = `,
  // so that outcome must leave no text of its own.
  if (!result_names(id, *record)) {
    return print_status(false);
  }
  if (custom_) {
    const auto outcome = custom_form(id, *record, depth);
    if (!outcome) {
      return print_status(false);
    }
    if (*outcome == CustomOutcome::Printed) {
      return {};
    }
  }
  if (!generic_head(*record)) {
    return print_status(false);
  }
  const auto regions = document_.region_id_pool.list(record->regions);
  if (!regions) {
    return print_status(false);
  }
  // Without regions no parentheses are opened and no frame is needed, so the operation is finished
  // here.
  if (regions->empty()) {
    return generic_tail(*record);
  }
  if (!sink_.write(" (")) {
    return print_status(false);
  }
  frames_.push_back({.kind = Frame::Kind::Regions,
                     .generic = true,
                     .depth = depth,
                     .regions = *regions,
                     .owner = record});
  return {};
}

// Writes the same text as the generic path of begin_operation for an operation with regions, but
// sets no mark in printed_in_, tries no custom form and pushes no frame. The caller writes the
// regions and then calls operation_tail, which closes the parenthesis opened here. An operation
// without regions fails, since it has no such parenthesis.
PrintStatus Printer::operation_head(const semantic::OperationId& id) {
  const semantic::Operation* record = document_.operation(id);
  // A missing record becomes an empty optional, so the single test below covers a missing record,
  // an unreadable list and an empty one, and the record is dereferenced only after it.
  const auto regions =
      record == nullptr ? std::nullopt : document_.region_id_pool.list(record->regions);
  if (!regions || regions->empty()) {
    return print_status(false);
  }
  return print_status(result_names(id, *record) && generic_head(*record) && sink_.write(" ("));
}

PrintStatus Printer::operation_tail(const semantic::OperationId& id) {
  const semantic::Operation* record = document_.operation(id);
  const auto regions =
      record == nullptr ? std::nullopt : document_.region_id_pool.list(record->regions);
  if (!regions || regions->empty()) {
    return print_status(false);
  }
  return print_status(sink_.put(')') && generic_tail(*record));
}

// An operation without results writes nothing, not even ` = `. With names_ set the names come from
// there and numbering_ is not asked; value_name makes the same choice, so a definition and its
// uses take their names from one source.
PrintStatus Printer::result_names(const semantic::OperationId& id,
                                  const semantic::Operation& record) {
  const auto results = document_.type_id_pool.list(record.results);
  if (!results) {
    return print_status(false);
  }
  if (results->empty()) {
    return {};
  }
  if (names_ != nullptr) {
    return print_status(names_->results(sink_, id, static_cast<std::uint32_t>(results->size())) &&
                        sink_.write(" = "));
  }
  // Each result is looked up by its own position, so the numbers need not follow one another:
  // numbers 4 and 7 give `%v4, %v7 = `. A result without a number fails the print.
  for (std::uint32_t i = 0; i < results->size(); ++i) {
    const auto number = numbering_.result({id, i});
    if (!(number && (i == 0 || sink_.write(", ")) && sink_.write("%v") &&
          sink_.write_decimal(*number))) {
      return print_status(false);
    }
  }
  return sink_.write(" = ");
}

// Writes from the quoted name through the properties and stops where the regions would start. The
// three lists are resolved before the first write, so an unreadable one fails with none of the
// head in the sink.
PrintStatus Printer::generic_head(const semantic::Operation& record) {
  const auto operands = document_.value_reference_pool.list(record.operands);
  const auto successors = document_.successor_pool.list(record.successors);
  const auto properties = document_.named_entry_pool.list(record.properties);
  if (!(operands && successors && properties && texts_.operation_name(sink_, record.name) &&
        sink_.put('('))) {
    return print_status(false);
  }
  // This one flag decides both places where successor arguments can stand. Set, they join the
  // operand list and the successors are written bare; unset, they stay beside their successors.
  // Using it for both keeps each argument from being written twice or lost.
  const bool passes = record.successor_operands;
  const auto print_value = [this](const semantic::ValueReference& v) { return value_name(v); };
  // The second argument tells successor_operands whether a value already stands in the list.
  // Without own operands a lone argument gives `(%v1)` and not `(, %v1)`.
  if (!(print_separated(sink_, *operands, ", ", print_value) &&
        (!passes || successor_operands(*successors, !operands->empty())) && sink_.put(')'))) {
    return print_status(false);
  }
  const auto print_successor = [this, passes](const semantic::Successor& s) {
    return successor(s, !passes);
  };
  if (!successors->empty() &&
      !(sink_.write(" [") && print_separated(sink_, *successors, ", ", print_successor) &&
        sink_.put(']'))) {
    return print_status(false);
  }
  // segment_sizes leaves the `<{` open, so the stored properties continue after `, ` in the same
  // dictionary and `}>` closes both. With one successor or none no sizes are written, and the
  // properties take the ordinary path below.
  if (passes && successors->size() > 1) {
    return print_status(segment_sizes(operands->size(), *successors) &&
                        texts_.dictionary(sink_, *properties, ", ", "") && sink_.write("}>"));
  }
  if (semantic::writes_empty_properties(record)) {
    return sink_.write(" <{}>");
  }
  return dictionary_of(record, *properties, " <{", "}>");
}

PrintStatus Printer::generic_tail(const semantic::Operation& record) {
  const auto attributes = document_.named_entry_pool.list(record.attributes);
  // The generic form is read back only with a function type.
  const bool written = writes_source_texts(record);
  // A branch is tested first because its operand list has grown by the successor arguments, so the
  // stored function type would no longer match the values written by generic_head.
  if (!(attributes && dictionary_of(record, *attributes, " {", "}") && sink_.write(" : ") &&
        (record.successor_operands ? branch_function_type(record)
         : written                 ? written_function_type(record.function_type)
                                   : texts_.function_type(sink_, record.function_type)))) {
    return print_status(false);
  }
  // An absent location writes nothing, but one that is set and does not resolve is an error.
  if (!record.location) {
    return {};
  }
  const semantic::LocationValue* location = document_.location_value(*record.location);
  return print_status(location != nullptr && sink_.write(" loc(") && values_.location(*location) &&
                      sink_.put(')'));
}

// after_operands turns true with the first value written and stays so across successors. With no
// own operands and arguments (%v1), () and (%v2), the text is `%v1, %v2`: the empty successor adds
// no comma.
PrintStatus Printer::successor_operands(std::span<const semantic::Successor> successors,
                                        bool after_operands) {
  for (const semantic::Successor& successor : successors) {
    const auto arguments = document_.successor_arguments(successor);
    if (!arguments) {
      return print_status(false);
    }
    for (const semantic::ValueReference& argument : *arguments) {
      if (!((!after_operands || sink_.write(", ")) && value_name(argument))) {
        return print_status(false);
      }
      after_operands = true;
    }
  }
  return {};
}

// Writes the count of own operands and then one count per successor, zeros included, so positions
// stay matched to successors: two own operands and successors with 0 and 3 arguments give
// `array<i32: 2, 0, 3>`. The enclosing `<{` is left for the caller to close.
PrintStatus Printer::segment_sizes(std::size_t own,
                                   std::span<const semantic::Successor> successors) {
  if (!(sink_.write(" <{") && sink_.write(semantic::OPERAND_SEGMENT_SIZES) &&
        sink_.write(" = array<i32: ") && sink_.write_decimal(own))) {
    return print_status(false);
  }
  for (const semantic::Successor& successor : successors) {
    const auto arguments = document_.successor_arguments(successor);
    if (!(arguments && sink_.write(", ") && sink_.write_decimal(arguments->size()))) {
      return print_status(false);
    }
  }
  return sink_.put('>');
}

// The types of the operands and of the successor arguments after them, in
// the order generic_head writes the values; the results as stored.
PrintStatus Printer::branch_function_type(const semantic::Operation& record) {
  const auto operands = document_.value_reference_pool.list(record.operands);
  const auto successors = document_.successor_pool.list(record.successors);
  // Only the result types are taken from the stored type; the input types come from the values
  // themselves. A stored type that is no function type fails before the `(` is written.
  const semantic::TypeValue* stored = document_.type_value(record.function_type);
  const auto* function =
      stored == nullptr ? nullptr : stored->get_if<semantic::TypeValue::Function>();
  if (!operands || !successors || function == nullptr || !sink_.put('(')) {
    return print_status(false);
  }
  // Shared by the operands and the arguments of all successors, so the comma is right across the
  // borders between those lists.
  bool first = true;
  const auto print_type = [&](const semantic::ValueReference& value) {
    const auto type = document_.value_type_id(value);
    const bool written = type && (first || sink_.write(", ")) && texts_.type(sink_, *type);
    first = false;
    return written;
  };
  if (!std::ranges::all_of(*operands, print_type)) {
    return print_status(false);
  }
  for (const semantic::Successor& successor : *successors) {
    const auto arguments = document_.successor_arguments(successor);
    if (!arguments || !std::ranges::all_of(*arguments, print_type)) {
      return print_status(false);
    }
  }
  if (!sink_.write(") -> ")) {
    return print_status(false);
  }
  if (function->results.size() == 1) {
    return values_.type_value(function->results.front());
  }
  const auto print_result = [this](const semantic::TypeValue& type) {
    return values_.type_value(type);
  };
  return print_status(sink_.put('(') &&
                      print_separated(sink_, function->results, ", ", print_result) &&
                      sink_.put(')'));
}

PrintStatus Printer::value_name(const semantic::ValueReference& value) {
  if (names_ != nullptr) {
    const auto id = value.value_id();
    return id ? names_->value(sink_, *id) : print_status(false);
  }
  const auto number = numbering_.value(value);
  return print_status(number && sink_.write("%v") && sink_.write_decimal(*number));
}

// An unresolved successor fails before its block name is written. The arguments are looked up even
// when they are not to be written here, so an unreadable list fails in either mode.
PrintStatus Printer::successor(const semantic::Successor& successor, bool with_arguments) {
  if (successor.unresolved || !block_name(successor.target)) {
    return print_status(false);
  }
  const auto arguments = document_.successor_arguments(successor);
  if (!arguments) {
    return print_status(false);
  }
  if (arguments->empty() || !with_arguments) {
    return {};
  }
  const auto print_argument = [this](const semantic::ValueReference& argument) {
    const auto type = document_.value_type_id(argument);
    return print_status(type && typed_value(argument, *type));
  };
  return print_status(sink_.write(" : (") &&
                      print_separated(sink_, *arguments, ", ", print_argument) && sink_.put(')'));
}

PrintStatus Printer::typed_value(const semantic::ValueReference& value,
                                 const semantic::TypeId& type) {
  return print_status(value_name(value) && sink_.write(" : ") && texts_.type(sink_, type));
}

}  // namespace kavrel::printer
