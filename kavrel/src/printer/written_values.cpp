// The values of an operation printed anew from the texts its source wrote
// for them (WrittenValueTexts): each value is printed canonically first,
// and the source's text for it, where one reads alike, written instead.
// A list of values (a function type, a dictionary) is looked up whole
// first, so that the comments and line breaks between its items stay too.

#include "printer/preserving/token_comments.hpp"
#include "printer/printer.hpp"
#include "printer/values/value_texts.hpp"

namespace kavrel::printer {

bool Printer::writes_source_texts(const semantic::Operation& record) const {
  return written_ != nullptr && record.id == written_->operation();
}

bool Printer::written_entry_block(const semantic::BlockId& block) const {
  if (written_ == nullptr) {
    return false;
  }
  const semantic::Block* record = document_.block(block);
  const semantic::Region* region = record == nullptr ? nullptr : document_.region(record->parent);
  const auto blocks = region == nullptr ? std::nullopt : region->blocks(document_);
  return blocks && !blocks->empty() && blocks->front() == block &&
         region->parent == written_->operation();
}

PrintStatus Printer::source_or(std::string_view canonical) {
  if (const auto written = written_->take(canonical)) {
    return sink_.write(*written);
  }
  // The canonical text holds a comment only where the value was interned
  // from a spelling with one inside its body, which the source writes
  // elsewhere.
  if (canonical.find("//") != std::string_view::npos) {
    return sink_.write(without_comments(canonical));
  }
  return sink_.write(canonical);
}

PrintStatus Printer::written_type(const semantic::TypeId& type) {
  std::string canonical;
  StringSink sink(canonical);
  if (!texts_.type(sink, type)) {
    return print_status(false);
  }
  sink.finish();
  return source_or(canonical);
}

PrintStatus Printer::written_type_value(const semantic::TypeValue& type) {
  std::string canonical;
  StringSink sink(canonical);
  ValuePrinter printer(document_, sink);
  const PrintStatus printed = printer.type_value(type);
  written_stack_refused_ = written_stack_refused_ || printer.stack_refused();
  if (!printed) {
    return printed;
  }
  sink.finish();
  return source_or(canonical);
}

PrintStatus Printer::written_attribute(const semantic::AttributeId& attribute) {
  std::string canonical;
  StringSink sink(canonical);
  if (!texts_.attribute(sink, attribute)) {
    return print_status(false);
  }
  sink.finish();
  return source_or(canonical);
}

PrintStatus Printer::written_function_type(const semantic::TypeId& type) {
  std::string canonical;
  StringSink whole(canonical);
  if (!texts_.function_type(whole, type)) {
    return print_status(false);
  }
  whole.finish();
  if (const auto written = written_->take(canonical)) {
    return sink_.write(*written);
  }
  // As ValuePrinter::function_type writes it, a type at a time.
  const semantic::TypeValue* value = document_.type_value(type);
  const auto* function =
      value == nullptr ? nullptr : value->get_if<semantic::TypeValue::Function>();
  if (function == nullptr) {
    return print_status(false);
  }
  const auto each = [this](const semantic::TypeValue& item) { return written_type_value(item); };
  if (!(sink_.put('(') && print_separated(sink_, function->inputs, ", ", each) &&
        sink_.write(") -> "))) {
    return print_status(false);
  }
  if (function->results.size() == 1) {
    return written_type_value(function->results.front());
  }
  return print_status(sink_.put('(') && print_separated(sink_, function->results, ", ", each) &&
                      sink_.put(')'));
}

PrintStatus Printer::written_dictionary(std::span<const semantic::NamedEntry> entries,
                                        std::string_view open, std::string_view close) {
  if (entries.empty()) {
    return {};
  }
  // The blank before the dictionary stands outside the text the source
  // wrote for it.
  const std::size_t blanks = open.find_first_not_of(' ');
  const std::string_view braces = open.substr(blanks == std::string_view::npos ? 0 : blanks);
  std::string canonical;
  StringSink whole(canonical);
  if (!(sink_.write(open.substr(0, open.size() - braces.size())) &&
        texts_.dictionary(whole, entries, braces, close))) {
    return print_status(false);
  }
  whole.finish();
  if (const auto written = written_->take(canonical)) {
    return sink_.write(*written);
  }
  const auto each = [this](const semantic::NamedEntry& entry) { return written_entry(entry); };
  return print_status(sink_.write(braces) && print_separated(sink_, entries, ", ", each) &&
                      sink_.write(close));
}

// An entry is looked up whole first, so that it takes the text of the
// entry of its own name where another entry holds an equal value.
PrintStatus Printer::written_entry(const semantic::NamedEntry& entry) {
  std::string canonical;
  StringSink whole(canonical);
  if (!texts_.dictionary(whole, std::span(&entry, 1), "", "")) {
    return print_status(false);
  }
  whole.finish();
  if (const auto written = written_->take(canonical)) {
    return sink_.write(*written);
  }
  const auto name = document_.string(entry.name);
  return print_status(name && write_name(sink_, *name) && sink_.write(" = ") &&
                      written_attribute(entry.attribute));
}

PrintStatus Printer::dictionary_of(const semantic::Operation& record,
                                   std::span<const semantic::NamedEntry> entries,
                                   std::string_view open, std::string_view close) {
  return writes_source_texts(record) ? written_dictionary(entries, open, close)
                                     : texts_.dictionary(sink_, entries, open, close);
}

}  // namespace kavrel::printer
