/*
 * Spells the names of values and blocks, preferring what the source or the document gives and
 * otherwise making up `%vN` and `^bbN`. Definitions and uses both go through the same cached
 * result groups and the same maps of fresh numbers, which is what makes them agree. The first
 * fresh name triggers a scan of the names in use, so that made-up ones start beyond them or can be
 * checked against them. That scan happens once, so the document must not gain names afterwards.
 */
#include "printer/preserving/source_names.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

#include "printer/preserving/syntax_lookup.hpp"
#include "representation/syntax_views.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"

namespace kavrel::printer {

namespace {

using representation::NodeId;
using representation::SyntaxKind;
using representation::SyntaxTree;

constexpr std::uint64_t MAX_COUNT = std::numeric_limits<std::uint64_t>::max();

// The decimal digits of `text` read as one number, every other byte
// skipped (`: 2` gives 2); none without a digit; the largest count when
// the number does not fit.
std::optional<std::uint64_t> digits_of(std::string_view text) {
  std::optional<std::uint64_t> number;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      continue;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    const std::uint64_t sofar = number.value_or(0);
    // The limit is tested before multiplying, so nothing wraps around. Once the largest count is
    // reached it stays, whatever digits follow.
    number = sofar > (MAX_COUNT - digit) / 10 ? MAX_COUNT : sofar * 10 + digit;
  }
  return number;
}

// N when `name` is exactly `prefix` followed by N in decimal, as a fresh
// name would spell it (no leading zero).
std::optional<std::uint64_t> numbered(std::string_view name, std::string_view prefix) {
  // For the prefix `v`, `v12` gives 12 and `v0` gives 0, while `v`, `v07` and `v1x` give none: no
  // fresh name is spelled like that, so they cannot collide.
  if (!name.starts_with(prefix) || name.size() == prefix.size()) {
    return std::nullopt;
  }
  const std::string_view number = name.substr(prefix.size());
  if (number.size() > 1 && number.front() == '0') {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // A number that does not fit is no number here, instead of the largest one, since a fresh name
    // cannot reach it.
    if (value > (MAX_COUNT - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

// The name of a `%` or `^` token without its sigil, up to a `#` or `:`
// suffix.
std::string_view token_name(std::string_view token) {
  // `%r#1` and `%r:2` both give `r`, and a lone sigil gives an empty name. The minimum keeps an
  // empty token from asking for a substring past its end.
  const std::string_view name = token.substr(std::min<std::size_t>(1, token.size()));
  return name.substr(0, std::min(name.find_first_of("#:"), name.size()));
}

PrintStatus write_name(TextSink& sink, char sigil, std::string_view name) {
  return print_status(sink.put(sigil) && sink.write(name));
}

}  // namespace

SourceNames::SourceNames(const semantic::Document& document) : document_(document) {}

std::optional<std::uint32_t> SourceNames::result_count(
    const semantic::OperationId& operation) const {
  const semantic::Operation* record = document_.operation(operation);
  const auto results =
      record == nullptr ? std::nullopt : document_.type_id_pool.list(record->results);
  // None means the operation or its type list was not found, which differs from a count of 0.
  if (!results) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(results->size());
}

const std::vector<SourceNames::Group>& SourceNames::groups(const semantic::OperationId& operation) {
  // The entry is made before anything is parsed, so an operation without readable syntax is
  // remembered as having no groups and its results get fresh names without a second attempt.
  const auto [found, added] = groups_.try_emplace(operation.index.value());
  std::vector<Group>& groups = found->second;
  const SyntaxTree* tree = document_.syntax_tree.get();
  if (!added || tree == nullptr || !document_.retained_source) {
    return groups;
  }
  const auto range = document_.operation_syntax_range(operation);
  const auto node = range ? find_operation_node(*tree, *range) : std::nullopt;
  if (!node) {
    return groups;
  }
  const source::Source& source = *document_.retained_source;
  for (const auto& group : parser::syntax::OperationSyntax(*tree, *node).results()) {
    const auto text = group.text_range();
    // Added before the text is checked, so a group that cannot be read still keeps its place in
    // the order, without a name.
    Group& written = groups.emplace_back();
    if (!text) {
      continue;
    }
    written.name = semantic::values::first_identifier(source.slice(*text), '%').value_or("");
    // Only the first number child counts: `%r:2` gives the name `r` and the size 2, and a number
    // without digits counts as 1.
    for (const NodeId number :
         parser::syntax::children_of_kind(*tree, group.node(), SyntaxKind::ResultNumber)) {
      const auto number_text = tree->text_range(number);
      written.size = digits_of(number_text ? source.slice(*number_text) : "").value_or(1);
      break;
    }
  }
  return groups;
}

PrintStatus SourceNames::value(TextSink& sink, const semantic::ValueId& value) {
  if (const auto* argument = std::get_if<semantic::BlockArgument>(&value)) {
    const semantic::Block* block = document_.block(argument->block);
    const auto types =
        block == nullptr ? std::nullopt : document_.type_id_pool.list(block->arguments);
    if (!types || argument->argument >= types->size()) {
      return print_status(false);
    }
    // The list of names may be shorter than the list of arguments; a missing or empty name falls
    // back to a fresh one, while an argument past the types is an error.
    const auto name = argument->argument < block->argument_names.size()
                          ? document_.string(block->argument_names[argument->argument])
                          : std::nullopt;
    return name && !name->empty() ? write_name(sink, '%', *name) : fresh_value(sink, value);
  }
  const auto& result = std::get<semantic::OperationResult>(value);
  const auto count = result_count(result.operation);
  if (!count || result.result >= *count) {
    return print_status(false);
  }
  // Each group names the results from the count of results named before
  // it, no further than the last result.
  std::uint64_t first = 0;
  // For `%a, %r:2`, result 2 is past the first group, which moves the start to 1; its position in
  // the second group is then 1, giving `%r#1`. A result in a group without a name, or past the
  // last group, gets a fresh name.
  for (const Group& group : groups(result.operation)) {
    if (result.result < first) {
      break;
    }
    const std::uint64_t position = result.result - first;
    if (position < group.size) {
      if (group.name.empty()) {
        break;
      }
      if (!write_name(sink, '%', group.name)) {
        return print_status(false);
      }
      return group.size == 1 ? PrintStatus()
                             : print_status(sink.put('#') && sink.write_decimal(position));
    }
    // Stops at the largest count, because a size read from the text can be as large as the number
    // type allows.
    first = group.size > MAX_COUNT - first ? MAX_COUNT : first + group.size;
  }
  return fresh_value(sink, value);
}

PrintStatus SourceNames::results(TextSink& sink, const semantic::OperationId& operation,
                                 std::uint32_t count) {
  std::uint64_t first = 0;
  bool separate = false;
  // Writes nothing before the first name and a comma before each later one, so named and fresh
  // results can be mixed freely.
  const auto separator = [&] {
    const bool ok = !separate || sink.write(", ");
    separate = true;
    return ok;
  };
  for (const Group& group : groups(operation)) {
    if (first >= count) {
      break;
    }
    // Cut down to the results that remain: `%r:3` on an operation that now has 2 is written
    // `%r:2`.
    const std::uint64_t size = std::min<std::uint64_t>(group.size, count - first);
    // A group without a name is split up, each of its results being defined under a fresh name of
    // its own, the one its uses are given.
    if (group.name.empty()) {
      for (std::uint64_t i = first; i < first + size; ++i) {
        if (!(separator() && fresh_value(sink, semantic::OperationResult{
                                                   operation, static_cast<std::uint32_t>(i)}))) {
          return print_status(false);
        }
      }
    } else if (size != 0 && !(separator() && write_name(sink, '%', group.name) &&
                              (size == 1 || (sink.put(':') && sink.write_decimal(size))))) {
      return print_status(false);
    }
    first += size;
  }
  // Results that no written group names (an edit gave the operation more).
  for (std::uint64_t i = first; i < count; ++i) {
    if (!(separator() &&
          fresh_value(sink, semantic::OperationResult{operation, static_cast<std::uint32_t>(i)}))) {
      return print_status(false);
    }
  }
  return {};
}

template <typename Key>
std::uint64_t SourceNames::fresh_number(std::unordered_map<Key, std::uint64_t>& numbered,
                                        FreshNumbers& numbers, const Key& key) {
  // The scan waits for the first fresh name, so a request that needs none never pays for it; it
  // has to come before any number is taken.
  if (!fresh_numbers_found_) {
    find_fresh_numbers();
  }
  // The 0 is only a placeholder: a number is drawn for a new key alone, so asking again for the
  // same value or block repeats its number.
  const auto [found, added] = numbered.try_emplace(key, 0);
  if (added) {
    found->second = numbers.take();
  }
  return found->second;
}

PrintStatus SourceNames::block(TextSink& sink, const semantic::BlockId& id) {
  const semantic::Block* record = document_.block(id);
  if (record == nullptr) {
    return print_status(false);
  }
  const auto label = record->label ? document_.string(*record->label) : std::nullopt;
  // An empty label counts as none, since a bare `^` would name nothing.
  if (label && !label->empty()) {
    return write_name(sink, '^', *label);
  }
  return print_status(sink.write("^bb") &&
                      sink.write_decimal(fresh_number(fresh_blocks_, fresh_block_numbers_, id)));
}

PrintStatus SourceNames::fresh_value(TextSink& sink, const semantic::ValueId& value) {
  return print_status(sink.write("%v") &&
                      sink.write_decimal(fresh_number(fresh_values_, fresh_value_numbers_, value)));
}

template <typename Note>
void SourceNames::each_source_name(Note&& note) const {
  // Names come from both the text and the document, because an edit can give a block or argument a
  // name that the text does not hold. The same name may be reported many times, so the callback
  // has to bear repeats.
  const SyntaxTree* tree = document_.syntax_tree.get();
  if (tree != nullptr && document_.retained_source) {
    const std::string_view text = document_.retained_source->text();
    const lexer::TokenSpan tokens = tree->tokens();
    const std::span<const lexer::TokenKind> kinds = tokens.kinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      const lexer::TokenKind kind = kinds[i];
      // A token whose range does not fit the text is passed over rather than sliced.
      if ((kind == lexer::TokenKind::PercentIdentifier ||
           kind == lexer::TokenKind::CaretIdentifier) &&
          tokens.end(i) <= text.size() && tokens.start(i) <= tokens.end(i)) {
        note(token_name(text.substr(tokens.start(i), tokens.end(i) - tokens.start(i))),
             kind == lexer::TokenKind::CaretIdentifier);
      }
    }
  }
  for (const semantic::Block& block : document_.blocks) {
    if (const auto label = block.label ? document_.string(*block.label) : std::nullopt) {
      note(*label, true);
    }
    for (const semantic::StringIndex name : block.argument_names) {
      if (const auto text = document_.string(name)) {
        note(*text, false);
      }
    }
  }
}

void SourceNames::find_fresh_numbers() {
  // Counting on from the largest number in use is safe while it stays far
  // below the end of the number range.
  constexpr std::uint64_t LARGEST_TO_COUNT_ON = std::uint64_t{1} << 62;
  // Index 0 is for values and 1 for blocks, chosen by the bool passed with each name; the two
  // sorts are numbered apart.
  std::optional<std::uint64_t> largest[2];
  each_source_name([&](std::string_view name, bool block) {
    if (const auto number = numbered(name, block ? "bb" : "v")) {
      largest[block] = std::max(largest[block].value_or(0), *number);
    }
  });
  fresh_numbers_found_ = true;
  FreshNumbers* numbers[2] = {&fresh_value_numbers_, &fresh_block_numbers_};
  for (const int kind : {0, 1}) {
    // With `%v3` and `%v10` in use the next value is 11, and with none it is 0. If some name
    // reaches 2^62, counting on is given up for that sort and the numbers in use are collected
    // instead.
    if (largest[kind] && *largest[kind] >= LARGEST_TO_COUNT_ON) {
      numbers[kind]->taken.emplace();
    } else {
      numbers[kind]->next = largest[kind] ? *largest[kind] + 1 : 0;
    }
  }
  // The second pass runs only when a sort needs its set, and fills the set of that sort alone.
  if (fresh_value_numbers_.taken || fresh_block_numbers_.taken) {
    each_source_name([&](std::string_view name, bool block) {
      const auto number = numbered(name, block ? "bb" : "v");
      if (number && numbers[block]->taken) {
        numbers[block]->taken->insert(*number);
      }
    });
  }
}

}  // namespace kavrel::printer
