/*
 * Cuts operation text at commas, keywords, dictionaries, clauses and colons that stand outside
 * nested brackets and string literals. Most cuts go through scan_top_level, which walks the text
 * once, tracks the bracket depth and asks a predicate at each byte; the cuts differ in that
 * predicate and in how `>` counts. Where a cut needs the end of a group, matching_delimiter finds
 * it from the opener. The views returned borrow the input, so the input must outlive them. The
 * remaining functions spell type lists and limit how far repeated types may grow.
 */
#include "semantic/lowering/registered/text_splitting.hpp"

#include <cstdint>

#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::lowering {
namespace {

using values::LiteralTracker;
using values::trim;

// Decides what may surround the keyword `to` and what may stand between a clause word and its `(`.
bool is_blank_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// When `>` closes a level: always, unless it ends an arrow `->`, only above
// depth 0, or unless it ends an arrow inside a group (the arrow of a type
// written in a dictionary or a type's brackets is no trailer's).
enum class AngleClose { Always, UnlessArrow, AboveZero, UnlessNestedArrow };

// Without a floor, a stray closer takes the depth to -1, and predicates that ask for depth 0 stop
// matching until an opener makes up for it. With a floor, the scan goes on at depth 0.
struct DepthRules {
  AngleClose angle;
  // Whether closers leave depth 0 alone instead of going below it.
  bool floored;
};

// Walks the bytes of `text` outside string literals and dialect bodies,
// keeping the depth of `(<[{` against `)>]}` by `rules`; the first byte at
// which `stop(offset, depth before the byte)` holds is the answer.
template <typename Stop>
std::optional<std::size_t> scan_top_level(std::string_view text, DepthRules rules, Stop&& stop) {
  std::ptrdiff_t depth = 0;
  LiteralTracker literals;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Runs first for each byte, so that brackets, commas and colons inside literals reach neither
    // the predicate nor the depth count.
    if (literals.skips(text, i)) {
      continue;
    }
    // The predicate runs before the byte changes the depth, so an opener is seen at the depth
    // outside its group. That is how a `{` can be found at depth 0.
    if (stop(i, depth)) {
      return i;
    }
    bool closes = false;
    switch (c) {
      case '(':
      case '<':
      case '[':
      case '{':
        ++depth;
        break;
      case ')':
      case ']':
      case '}':
        closes = true;
        break;
      case '>': {
        // For the `>` of an arrow, Always closes, UnlessArrow does not, AboveZero closes only
        // inside a group, and UnlessNestedArrow closes only at depth 0, where the depth drops to
        // -1 unless it is floored.
        const bool arrow = i > 0 && text[i - 1] == '-';
        closes = rules.angle == AngleClose::Always ||
                 (rules.angle == AngleClose::UnlessArrow && !arrow) ||
                 (rules.angle == AngleClose::AboveZero && depth > 0) ||
                 (rules.angle == AngleClose::UnlessNestedArrow && (!arrow || depth == 0));
        break;
      }
      default:
        break;
    }
    if (closes && !(rules.floored && depth == 0)) {
      --depth;
    }
  }
  return std::nullopt;
}

// Whether a word after the byte belongs to a longer name: `outs` in
// `my_outs`, or the value `%outs`.
bool continues_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_$.-%^@#!").contains(c);
}

template <typename Text>
void join_into(std::string& out, std::span<const Text> texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += texts[i];
  }
}

// Serves both overloads of type_list_text; the parentheses are left out for exactly one type.
template <typename Text>
std::string list_text(std::span<const Text> types) {
  if (types.size() == 1) {
    return std::string(types.front());
  }
  std::string out = "(";
  join_into(out, types);
  out += ')';
  return out;
}

}  // namespace

// Counts only the given pair and ignores other brackets. Literal tracking begins afresh at
// `start`, so `start` must lie outside a string literal; the callers here pass the offset of the
// opener itself.
std::optional<std::size_t> matching_delimiter(std::string_view text, std::size_t start,
                                              char opener, char closer) {
  std::ptrdiff_t depth = 0;
  LiteralTracker literals;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (literals.skips(text, i)) {
      continue;
    }
    if (c == opener) {
      ++depth;
    } else if (c == closer) {
      // Tested before the depth drops: in `{a {b} c}` the first `}` is met at level 2 and lowers
      // it to 1, and the second is met at level 1 and is the answer.
      if (depth == 1) {
        return i;
      }
      --depth;
    }
  }
  return std::nullopt;
}

// The predicate never stops the scan; it collects pieces as it goes. `A, B<C, D>,` gives `A` and
// `B<C, D>`, `A,,B` keeps an empty piece in the middle, and empty text gives no pieces.
std::vector<std::string_view> split_top_level(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  scan_top_level(text, {.angle = AngleClose::AboveZero, .floored = false},
                 [&](std::size_t i, std::ptrdiff_t depth) {
                   if (text[i] == ',' && depth == 0) {
                     pieces.push_back(trim(text.substr(start, i - start)));
                     start = i + 1;
                   }
                   return false;
                 });
  // `start` is at most the length of the text, even after a trailing comma, so this cut stays in
  // range.
  if (const std::string_view last = trim(text.substr(start)); !last.empty()) {
    pieces.push_back(last);
  }
  return pieces;
}

std::optional<std::pair<std::string_view, std::string_view>> split_top_level_to(
    std::string_view text) {
  const auto to = scan_top_level(
      text, {.angle = AngleClose::UnlessArrow, .floored = false},
      [&](std::size_t i, std::ptrdiff_t depth) {
        // The bounds are tested before the neighbours are read, so a `to` at the very start or end
        // of the text is no keyword. The blanks on both sides keep words such as `into` or `total`
        // from matching.
        return depth == 0 && text[i] == 't' && i > 0 && is_blank_byte(text[i - 1]) &&
               i + 2 < text.size() && text[i + 1] == 'o' && is_blank_byte(text[i + 2]);
      });
  if (!to) {
    return std::nullopt;
  }
  // Two bytes are skipped for the keyword, so `A to B` gives `A ` and ` B` with their blanks;
  // callers trim them.
  return std::pair(text.substr(0, *to), text.substr(*to + 2));
}

// The floor makes it possible to count each `>` as a closer: the arrow in `-> A {k = 1}` would
// otherwise take the depth to -1 and hide the dictionary.
std::optional<std::pair<std::size_t, std::string_view>> top_level_attribute(
    std::string_view text) {
  const auto brace = scan_top_level(
      text, {.angle = AngleClose::Always, .floored = true},
      [&](std::size_t i, std::ptrdiff_t depth) { return depth == 0 && text[i] == '{'; });
  if (!brace) {
    return std::nullopt;
  }
  const auto closer = matching_delimiter(text, *brace, '{', '}');
  if (!closer) {
    return std::nullopt;
  }
  // Both braces are included: in `A {k = 1}` they stand at 2 and 8, which gives 7 bytes from
  // offset 2.
  return std::pair(*brace, text.substr(*brace, *closer + 1 - *brace));
}

// The predicate notes in `open` where the clause's `(` stands, and since the scan stops at the
// first match, that offset is still the right one afterwards. `ins(%a : A) outs(%b : B)` with the
// word `outs` gives `%b : B`.
std::optional<std::string_view> top_level_clause(std::string_view text, std::string_view word) {
  std::size_t open = 0;
  const auto found = scan_top_level(
      text, {.angle = AngleClose::UnlessArrow, .floored = false},
      [&](std::size_t i, std::ptrdiff_t depth) {
        if (depth != 0 || !text.substr(i).starts_with(word) ||
            (i > 0 && continues_name(text[i - 1]))) {
          return false;
        }
        // Skips blanks after the word. If no `(` follows, the scan goes on, so a bare use of the
        // word does not hide a later clause.
        open = i + word.size();
        while (open < text.size() && is_blank_byte(text[open])) {
          ++open;
        }
        return open < text.size() && text[open] == '(';
      });
  if (!found) {
    return std::nullopt;
  }
  const auto close = matching_delimiter(text, open, '(', ')');
  if (!close) {
    return std::nullopt;
  }
  return text.substr(open + 1, *close - open - 1);
}

// Scans to the end and overwrites `found` at each match, so the last colon wins. In `%a : T<x: y>`
// the colon at 3 is kept and the one inside the brackets is passed over.
std::optional<std::size_t> last_top_level_colon(std::string_view text, ArrowBracket arrow) {
  std::optional<std::size_t> found;
  // The depth must be free to fall below 0: that is how an arrow outside the groups hides the
  // colons after it, and a floor would cancel the effect.
  const DepthRules rules{
      .angle = arrow == ArrowBracket::ClosesOutsideGroups ? AngleClose::UnlessNestedArrow
                                                          : AngleClose::UnlessArrow,
      .floored = false};
  scan_top_level(text, rules, [&](std::size_t i, std::ptrdiff_t depth) {
    if (depth == 0 && text[i] == ':') {
      found = i;
    }
    return false;
  });
  return found;
}

std::optional<std::string_view> argument_type(std::string_view argument,
                                              std::optional<std::string_view> dictionary) {
  const std::size_t colon = argument.find(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t end = argument.size();
  // An empty dictionary is ruled out because rfind would find it at the end of the text, and the
  // search for a location would then be skipped.
  const std::size_t dictionary_at =
      dictionary && !dictionary->empty() ? argument.rfind(*dictionary) : std::string_view::npos;
  // The dictionary must start after the colon, or the length computed at the end would wrap
  // around. Cutting there also drops a location written behind the dictionary.
  if (dictionary_at != std::string_view::npos && dictionary_at > colon) {
    end = dictionary_at;
  } else if (const std::size_t location =
                 values::find_outside_literals(argument.substr(colon + 1), " loc(");
             location != std::string_view::npos) {
    // The location offset counts from the byte after the colon. In `%a: i32 loc("x")` the colon is
    // at 2 and the match at 4, so the end is 7 and the type is `i32`.
    end = colon + 1 + location;
  }
  return trim(argument.substr(colon + 1, end - colon - 1));
}

// Looks only at the first byte, so the text must come trimmed: a leading blank before `(` would
// lead to a second pair of parentheses.
std::string parenthesized(std::string_view types) {
  if (types.starts_with('(')) {
    return std::string(types);
  }
  std::string list = "(";
  list += types;
  list += ')';
  return list;
}

std::string type_list_text(std::span<const std::string> types) { return list_text(types); }

std::string type_list_text(std::span<const std::string_view> types) { return list_text(types); }

bool repetition_fits(std::size_t count, std::size_t piece_bytes, std::size_t text_bytes) {
  constexpr std::size_t BYTES_PER_TEXT_BYTE = 64;
  constexpr std::size_t SPARE_BYTES = 4096;
  // The limit saturates at SIZE_MAX instead of overflowing. A text of 100 bytes allows 6400 + 4096
  // = 10496 bytes, so a 3-byte type fits 10496 / 5 = 2099 times; dividing avoids a product of
  // count and size that could overflow.
  const std::size_t limit = text_bytes > (SIZE_MAX - SPARE_BYTES) / BYTES_PER_TEXT_BYTE
                                ? SIZE_MAX
                                : text_bytes * BYTES_PER_TEXT_BYTE + SPARE_BYTES;
  // Each copy also costs its separator.
  return count <= limit / (piece_bytes + 2);
}

// Sets no limit of its own, so callers test repetition_fits first. `text` must not view into
// `out`, whose buffer may move as it grows. Zero copies append nothing.
void append_repeated(std::string& out, std::string_view text, std::size_t repeat) {
  for (std::size_t i = 0; i < repeat; ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += text;
  }
}

void append_joined(std::string& out, std::span<const std::string> texts) {
  join_into(out, texts);
}

// The overload for borrowed pieces, such as the types that clause_types gets from splitting its
// type clause.
void append_joined(std::string& out, std::span<const std::string_view> texts) {
  join_into(out, texts);
}

}  // namespace kavrel::semantic::lowering
