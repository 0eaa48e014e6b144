#include "printer/value_text_cache.hpp"

#include "printer/values/value_printer.hpp"
#include "printer/values/value_texts.hpp"

namespace kavrel::printer {

ValueTextCache::ValueTextCache(const semantic::Document& document)
    : document_(document),
      types_(document.type_table.size()),
      attributes_(document.attribute_table.size()) {}

template <typename PrintValue>
PrintStatus ValueTextCache::cached(TextSink& sink, Slot& slot, PrintValue&& print_value) {
  if (slot.state == State::Cached) {
    return sink.write(std::string_view(texts_.data() + slot.offset, slot.length));
  }
  if (slot.state == State::Direct) {
    ValuePrinter printer(document_, sink);
    return print_value(printer);
  }
  const std::size_t start = texts_.size();
  bool printed = false;
  {
    StringSink text_sink(texts_);
    ValuePrinter printer(document_, text_sink);
    printed = print_value(printer).has_value();
  }
  const std::size_t length = texts_.size() - start;
  if (!printed) {
    // A value that cannot be printed is tried again, and fails again, at
    // its next use; the print ends at the first anyway.
    texts_.resize(start);
    return print_status(false);
  }
  const std::string_view text(texts_.data() + start, length);
  if (!sink.write(text)) {
    return print_status(false);
  }
  if (length > MAX_CACHED_BYTES) {
    texts_.resize(start);
    slot.state = State::Direct;
  } else {
    slot = {start, static_cast<std::uint32_t>(length), State::Cached};
  }
  return {};
}

PrintStatus ValueTextCache::type(TextSink& sink, const semantic::TypeId& id) {
  return type_of_kind(sink, id, false);
}

PrintStatus ValueTextCache::function_type(TextSink& sink, const semantic::TypeId& id) {
  return type_of_kind(sink, id, true);
}

PrintStatus ValueTextCache::type_of_kind(TextSink& sink, const semantic::TypeId& id,
                                         bool function_only) {
  const semantic::TypeValue* value = document_.type_value(id);
  if (value == nullptr || id.index.index() >= types_.size() ||
      (function_only && value->kind() != semantic::TypeValue::Kind::Function)) {
    return print_status(false);
  }
  return cached(sink, types_[id.index.index()],
                [value](ValuePrinter& printer) { return printer.type_value(*value); });
}

PrintStatus ValueTextCache::attribute(TextSink& sink, const semantic::AttributeId& id) {
  const semantic::AttributeValue* value = document_.attribute_value(id);
  if (value == nullptr || id.index.index() >= attributes_.size()) {
    return print_status(false);
  }
  return cached(sink, attributes_[id.index.index()],
                [value](ValuePrinter& printer) { return printer.attribute(*value); });
}

PrintStatus ValueTextCache::dictionary(TextSink& sink,
                                       std::span<const semantic::NamedEntry> entries,
                                       std::string_view open, std::string_view close) {
  return print_dictionary(sink, document_, entries, open, close,
                          [&](const semantic::AttributeId& id) { return attribute(sink, id); });
}

}  // namespace kavrel::printer
