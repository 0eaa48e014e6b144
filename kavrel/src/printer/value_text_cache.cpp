/*
 * Serves type, attribute and name texts out of one shared string, in which each filled slot marks
 * its bytes by offset and length. A request finds its slot by table index and copies the bytes if
 * they are there; otherwise the value is printed at the string's end and then copied to the
 * caller's sink. Types and attributes go through `cached`, which drops a long text again, and
 * names through `name_text`, which keeps whatever printed. Slots store offsets because the string
 * may move when it grows.
 */
#include "printer/value_text_cache.hpp"

#include "printer/values/value_printer.hpp"
#include "printer/values/value_texts.hpp"

namespace kavrel::printer {

// The slot tables get their full size here and are not resized later, so a `Slot&` stays valid
// while printing appends to `texts_`. An index past the table size fails instead of adding a slot.
ValueTextCache::ValueTextCache(const semantic::Document& document)
    : document_(document),
      owner_(document.identity ? std::optional(document.identity->value()) : std::nullopt),
      types_(document.type_table.size()),
      attributes_(document.attribute_table.size()),
      operation_names_(document.string_table.size()),
      entry_names_(document.string_table.size()) {}

template <typename WriteName>
PrintStatus ValueTextCache::name_text(TextSink& sink, std::vector<Slot>& slots,
                                      semantic::StringIndex name, WriteName&& write_name_text) {
  const std::size_t index = name.index();
  if (index >= slots.size()) {
    return print_status(false);
  }
  Slot& slot = slots[index];
  if (slot.state == State::Cached) {
    return sink.write(std::string_view(texts_.data() + slot.offset, slot.length));
  }
  const std::size_t start = texts_.size();
  bool printed = false;
  {
    // The inner block must close before the length is taken: the open sink keeps `texts_` longer
    // than the text written, and its destructor cuts the spare room off.
    StringSink text_sink(texts_);
    const auto found = document_.string(name);
    printed = found && write_name_text(text_sink, *found).has_value();
  }
  // Cutting back to `start` removes a half-written name, and the slot stays Unfilled, so the next
  // request tries again.
  if (!printed) {
    texts_.resize(start);
    return print_status(false);
  }
  const std::size_t length = texts_.size() - start;
  slot = {.offset = start,
          .length = static_cast<std::uint32_t>(length),
          .state = State::Cached};
  // The slot is already filled here, so a refusal by the caller's sink does not lose the text.
  return sink.write(std::string_view(texts_.data() + start, length));
}

template <typename PrintValue>
PrintStatus ValueTextCache::cached(TextSink& sink, Slot& slot, PrintValue&& print_value) {
  if (slot.state == State::Cached) {
    return sink.write(std::string_view(texts_.data() + slot.offset, slot.length));
  }
  // A value already found too long is printed into the caller's sink, leaving `texts_` alone. If
  // it fails part way, the bytes before the failure have already been passed on.
  if (slot.state == State::Direct) {
    ValuePrinter printer(document_, sink);
    PrintStatus printed = print_value(printer);
    stack_refused_ = stack_refused_ || printer.stack_refused();
    return printed;
  }
  const std::size_t start = texts_.size();
  bool printed = false;
  {
    // Printing into `texts_` first means that a value failing part way leaves nothing in the
    // caller's sink.
    StringSink text_sink(texts_);
    ValuePrinter printer(document_, text_sink);
    printed = print_value(printer).has_value();
    stack_refused_ = stack_refused_ || printer.stack_refused();
  }
  const std::size_t length = texts_.size() - start;
  if (!printed) {
    // A value that cannot be printed is tried again, and fails again, at
    // its next use; the print ends at the first anyway.
    texts_.resize(start);
    return print_status(false);
  }
  // The view points into `texts_`, so it has to be written out before the string is cut or
  // extended again.
  const std::string_view text(texts_.data() + start, length);
  if (!sink.write(text)) {
    return print_status(false);
  }
  // A text of 1024 bytes is kept; one of 1025 has just been written once, is dropped, and makes
  // the slot Direct.
  if (length > MAX_CACHED_BYTES) {
    texts_.resize(start);
    slot.state = State::Direct;
  } else {
    slot.offset = start;
    slot.length = static_cast<std::uint32_t>(length);
    slot.state = State::Cached;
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
  const std::size_t index = id.index.index();
  // `holds` is also true for a Direct slot, which has no bytes to copy, hence the separate test
  // for Cached.
  if (index < types_.size() && holds(types_[index], id) && types_[index].state == State::Cached) {
    if (function_only && !types_[index].function) {
      return print_status(false);
    }
    return sink.write(std::string_view(texts_.data() + types_[index].offset, types_[index].length));
  }
  // Reached for an Unfilled or Direct slot, for a handle that differs from the recorded one, and
  // for every handle when there is no owner. Once the handle resolves, `cached` may still find the
  // text ready and copy it.
  const semantic::TypeValue* value = document_.type_value(id);
  if (value == nullptr || index >= types_.size()) {
    return print_status(false);
  }
  const bool function = value->kind() == semantic::TypeValue::Kind::Function;
  if (function_only && !function) {
    return print_status(false);
  }
  Slot& slot = types_[index];
  if (!cached(sink, slot, [value](ValuePrinter& printer) { return printer.type_value(*value); })) {
    return print_status(false);
  }
  // Recorded only after success; from then on `holds` accepts this handle and the document is not
  // asked again.
  slot.generation = id.generation;
  slot.function = function;
  return {};
}

PrintStatus ValueTextCache::attribute(TextSink& sink, const semantic::AttributeId& id) {
  const std::size_t index = id.index.index();
  if (index < attributes_.size() && holds(attributes_[index], id) &&
      attributes_[index].state == State::Cached) {
    return sink.write(
        std::string_view(texts_.data() + attributes_[index].offset, attributes_[index].length));
  }
  const semantic::AttributeValue* value = document_.attribute_value(id);
  if (value == nullptr || index >= attributes_.size()) {
    return print_status(false);
  }
  Slot& slot = attributes_[index];
  if (!cached(sink, slot, [value](ValuePrinter& printer) { return printer.attribute(*value); })) {
    return print_status(false);
  }
  slot.generation = id.generation;
  return {};
}

PrintStatus ValueTextCache::operation_name(TextSink& sink, semantic::StringIndex name) {
  return name_text(sink, operation_names_, name,
                   [](TextSink& text, std::string_view found) { return write_quoted(text, found); });
}

PrintStatus ValueTextCache::name_equals(TextSink& sink, semantic::StringIndex name) {
  // The separator is part of the stored text, so a bare name `value` takes 8 bytes as `value = `.
  // That is why entry names and operation names need separate slots for the same string.
  return name_text(sink, entry_names_, name, [](TextSink& text, std::string_view found) {
    return print_status(write_name(text, found) && text.write(" = "));
  });
}

PrintStatus ValueTextCache::dictionary(TextSink& sink,
                                       std::span<const semantic::NamedEntry> entries,
                                       std::string_view open, std::string_view close) {
  return print_entries(
      sink, entries, open, close,
      [&](semantic::StringIndex name) { return name_equals(sink, name); },
      [&](const semantic::AttributeId& id) { return attribute(sink, id); });
}

}  // namespace kavrel::printer
