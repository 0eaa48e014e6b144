#include "printer/preserving/dictionary_layout.hpp"

#include <algorithm>

namespace kavrel::printer {

namespace {

using source::TextRange;
using Kind = DictionaryPart::Kind;

// Blanks within a line; a line break is no blank.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// What a line that holds nothing else may hold.
bool is_line_blank(char c) { return is_blank(c) || c == '\r'; }

// The text between two entries, or between an entry and a brace: blanks,
// line breaks, comments and the comma between two entries.
struct Gap {
  std::optional<std::uint32_t> comma;
  // Whether a comment or a blank line stands in it.
  bool layout = false;
};

std::optional<Gap> scan_gap(std::string_view source, std::uint32_t start, std::uint32_t end) {
  Gap gap;
  // Whether only blanks stand since the last line break.
  bool line_empty = false;
  for (std::uint32_t at = start; at < end; ++at) {
    const char c = source[at];
    if (c == '\n') {
      gap.layout = gap.layout || line_empty;
      line_empty = true;
      continue;
    }
    if (is_line_blank(c)) {
      continue;
    }
    line_empty = false;
    if (c == '/' && at + 1 < end && source[at + 1] == '/') {
      gap.layout = true;
      while (at + 1 < end && source[at + 1] != '\n') {
        ++at;
      }
    } else if (c == ',' && !gap.comma) {
      gap.comma = at;
    } else {
      return std::nullopt;
    }
  }
  return gap;
}

// The gaps of the written dictionary: before its first entry, between each
// two (one comma each), and after its last (none when it writes no entry
// but the one inside its braces). The gap after the last entry may hold a
// comma too: a dictionary that ends `a = 1,}` reads as one that ends
// `a = 1}`.
std::optional<std::vector<Gap>> scan_gaps(std::string_view source,
                                          const WrittenDictionary& written) {
  const TextRange text = written.text;
  if (text.length() < 2 || text.end > source.size()) {
    return std::nullopt;
  }
  std::vector<Gap> gaps;
  std::uint32_t at = text.start + 1;
  for (std::size_t i = 0; i <= written.entries.size(); ++i) {
    const std::uint32_t next =
        i < written.entries.size() ? written.entries[i].text.start : text.end - 1;
    const std::uint32_t after = i < written.entries.size() ? written.entries[i].text.end : next;
    if (next < at || after < next || after > text.end - 1) {
      return std::nullopt;
    }
    auto gap = scan_gap(source, at, next);
    const bool inner = i > 0 && i < written.entries.size();
    const bool trailing = i > 0 && i == written.entries.size();
    if (!gap || (gap->comma.has_value() != inner && !(trailing && gap->comma))) {
      return std::nullopt;
    }
    gaps.push_back(*gap);
    at = after;
  }
  return gaps;
}

struct Layout {
  std::string_view source;
  const WrittenDictionary& written;
  std::vector<Gap> gaps;

  TextRange entry(std::size_t i) const { return written.entries[i].text; }
  // The comma after the last entry, where the text writes one: then every
  // entry has a comma of its own after it.
  std::optional<std::uint32_t> trailing() const {
    return written.entries.empty() ? std::nullopt : gaps.back().comma;
  }
  // The offset of the `}`.
  std::uint32_t closing() const { return written.text.end - 1; }
  std::uint32_t opening() const { return written.text.start; }

  std::uint32_t blanks_after(std::uint32_t at) const {
    while (at < closing() && is_blank(source[at])) {
      ++at;
    }
    return at;
  }
  std::uint32_t blanks_before(std::uint32_t at) const {
    while (at > opening() + 1 && is_blank(source[at - 1])) {
      --at;
    }
    return at;
  }
  // Whether only blanks stand before `at` on its line, inside the braces.
  bool starts_line(std::uint32_t at) const {
    const std::uint32_t first = blanks_before(at);
    return first > opening() + 1 && source[first - 1] == '\n';
  }
  bool only_blanks(std::uint32_t start, std::uint32_t end) const {
    return std::all_of(source.begin() + start, source.begin() + end, is_blank);
  }
};

// The entry's own text, with the blanks after it where blanks stand on
// both sides: one blank stays between its neighbours.
TextRange entry_alone(const Layout& layout, std::size_t i) {
  const TextRange entry = layout.entry(i);
  const bool blank_before = entry.start > 0 && is_blank(layout.source[entry.start - 1]);
  const bool blank_after = entry.end < layout.closing() && is_blank(layout.source[entry.end]);
  return {entry.start, blank_before && blank_after ? layout.blanks_after(entry.end) : entry.end};
}

// What removing entry `i` cuts: its text and the comma after it where an
// entry kept follows or every entry has a comma after it, else the comma
// before it (none for the first entry), with the blanks between the two
// and the blanks after the comma (before it). Where every entry has a comma
// after it and none kept follows, the blanks before the entry on its line
// go instead of those after the comma: the text after the last comma stays
// as it was.
void add_removal(const Layout& layout, std::size_t i, bool kept_after,
                 std::vector<TextRange>& cuts) {
  const TextRange entry = layout.entry(i);
  if (kept_after || layout.trailing()) {
    const std::uint32_t comma = *layout.gaps[i + 1].comma;
    // A comment after the comma keeps its distance from the text before.
    std::uint32_t after = layout.blanks_after(comma + 1);
    if (layout.source.substr(after).starts_with("//")) {
      after = comma + 1;
    }
    std::uint32_t start = entry.start;
    if (!kept_after && !layout.starts_line(entry.start)) {
      start = layout.blanks_before(entry.start);
      after = comma + 1;
    }
    if (layout.only_blanks(entry.end, comma)) {
      cuts.push_back({start, after});
    } else {
      cuts.push_back(entry_alone(layout, i));
      cuts.push_back({comma, after});
    }
    return;
  }
  if (i == 0) {
    cuts.push_back(entry_alone(layout, i));
    return;
  }
  const std::uint32_t comma = *layout.gaps[i].comma;
  const std::uint32_t before = layout.blanks_before(comma);
  if (layout.only_blanks(comma + 1, entry.start)) {
    cuts.push_back({before, entry.end});
  } else {
    cuts.push_back({before, comma + 1});
    cuts.push_back(entry_alone(layout, i));
  }
}

void sort_and_merge(std::vector<TextRange>& ranges) {
  std::ranges::sort(ranges, {}, &TextRange::start);
  std::size_t kept = 0;
  for (const TextRange& range : ranges) {
    if (kept > 0 && range.start <= ranges[kept - 1].end) {
      ranges[kept - 1].end = std::max(ranges[kept - 1].end, range.end);
    } else {
      ranges[kept++] = range;
    }
  }
  ranges.resize(kept);
}

bool covered(const std::vector<TextRange>& cuts, std::uint32_t at) {
  const auto after = std::ranges::upper_bound(cuts, at, {}, &TextRange::start);
  return after != cuts.begin() && at < std::prev(after)->end;
}

// What follows a cut that starts a line takes the column of what it cut:
// the blanks after the cut go too. Where a new entry is written at the
// cut's start, it takes that column, and what follows keeps its distance
// (`writes` is sorted).
void indent_as_cut(const Layout& layout, const std::vector<std::uint32_t>& writes,
                   std::vector<TextRange>& cuts) {
  for (TextRange& cut : cuts) {
    if (layout.starts_line(cut.start) && !std::ranges::binary_search(writes, cut.start)) {
      cut.end = layout.blanks_after(cut.end);
    }
  }
  sort_and_merge(cuts);
}

// A line inside the braces, from its first byte through its line break.
// The lines that hold a brace are never taken out.
struct Line {
  std::uint32_t start;
  std::uint32_t end;
};

// Whether the cuts leave the line blank where it held more than blanks,
// and nothing new is written on it (`writes` is sorted): it goes whole,
// with its line break.
bool left_blank(const Layout& layout, const std::vector<TextRange>& cuts,
                const std::vector<std::uint32_t>& writes, Line line) {
  bool cut_text = false;
  for (std::uint32_t at = line.start; at < line.end; ++at) {
    if (is_line_blank(layout.source[at])) {
      continue;
    }
    if (!covered(cuts, at)) {
      return false;
    }
    cut_text = true;
  }
  const auto write = std::ranges::lower_bound(writes, line.start);
  return cut_text && (write == writes.end() || *write > line.end);
}

// The cuts with the lines they leave blank: each line a cut touches that
// lies wholly between the braces. One pass over the lines looks at each
// once, however many cuts touch it (a dictionary written on one line may
// hold thousands).
void add_blank_lines(const Layout& layout, std::vector<std::uint32_t> writes,
                     std::vector<TextRange>& cuts) {
  std::ranges::sort(writes);
  const std::string_view source = layout.source;
  // The start of the first line not yet looked at: the line after the
  // `{`'s, since the lines that hold a brace are never taken out.
  std::uint32_t line = layout.opening();
  while (line < layout.closing() && source[line] != '\n') {
    ++line;
  }
  ++line;
  std::vector<TextRange> lines;
  for (const TextRange& cut : cuts) {
    while (line < cut.end && line < layout.closing()) {
      std::uint32_t end = line;
      while (end < layout.closing() && source[end] != '\n') {
        ++end;
      }
      if (end >= layout.closing()) {
        // The line of the `}`.
        line = layout.closing();
        break;
      }
      if (end >= cut.start && left_blank(layout, cuts, writes, {line, end})) {
        lines.push_back({line, end + 1});
      }
      line = end + 1;
    }
  }
  cuts.insert(cuts.end(), lines.begin(), lines.end());
  sort_and_merge(cuts);
}

// An added entry, or a written one written anew, at a place of the text.
struct Write {
  std::uint32_t at;
  // The source range it takes the place of; empty for an added entry.
  std::uint32_t end;
  std::vector<DictionaryPart> parts;
};

bool is_kept(const DictionaryRewrite& rewrite, std::size_t i) {
  return !rewrite.entries[i].removed;
}

// The writes of the added entries, each where AddedEntry says.
void add_insertions(const Layout& layout, const DictionaryRewrite& rewrite,
                    std::vector<Write>& writes) {
  if (rewrite.added.empty()) {
    return;
  }
  const std::size_t count = rewrite.entries.size();
  std::optional<std::size_t> last_kept;
  // The first entry kept at or after each index.
  std::vector<std::size_t> next_kept(count + 1, count);
  for (std::size_t i = count; i-- > 0;) {
    next_kept[i] = is_kept(rewrite, i) ? i : next_kept[i + 1];
    if (!last_kept && is_kept(rewrite, i)) {
      last_kept = i;
    }
  }
  const DictionaryPart separator{Kind::Separator, {}, {}};
  // The write of the added entries that stand together where no entry is
  // kept.
  std::optional<std::size_t> group;
  for (const AddedEntry& added : rewrite.added) {
    std::optional<std::size_t> before = added.before;
    if (before && *before < count) {
      before = next_kept[*before];
    }
    const DictionaryPart entry{Kind::Entry, {}, added.entry};
    if (before && *before < count) {
      const std::uint32_t at = layout.entry(*before).start;
      writes.push_back({at, at, {entry, separator}});
    } else if (last_kept) {
      const std::uint32_t at = layout.entry(*last_kept).end;
      writes.push_back({at, at, {separator, entry}});
    } else {
      // No entry kept: the added ones stand together, where the first
      // written entry stood, else inside the empty braces.
      std::uint32_t at = layout.opening() + 1;
      if (count > 0) {
        at = layout.entry(0).start;
      } else if (layout.gaps.front().layout) {
        at = layout.closing();
      }
      if (group) {
        writes[*group].parts.push_back(separator);
        writes[*group].parts.push_back(entry);
      } else {
        group = writes.size();
        writes.push_back({at, at, {entry}});
      }
    }
  }
  // Where every entry had a comma after it, the last added one has too.
  if (const auto comma = layout.trailing(); group && comma) {
    writes[*group].parts.push_back({Kind::Source, {*comma, *comma + 1}, {}});
  }
}

std::vector<DictionaryPart> assemble(const Layout& layout, const std::vector<TextRange>& cuts,
                                     std::vector<Write> writes) {
  // An added entry goes before the text that starts where it stands.
  std::ranges::stable_sort(writes, [](const Write& a, const Write& b) {
    return a.at != b.at ? a.at < b.at : a.end == a.at && b.end != b.at;
  });
  std::vector<DictionaryPart> parts;
  std::uint32_t cursor = layout.opening();
  const auto source_to = [&](std::uint32_t end) {
    // The text up to `end`, past the cuts.
    const auto first = std::ranges::upper_bound(cuts, cursor, {}, &TextRange::end);
    for (auto cut = first; cut != cuts.end() && cut->start < end; ++cut) {
      if (cursor < cut->start) {
        parts.push_back({Kind::Source, {cursor, cut->start}, {}});
      }
      cursor = std::max(cursor, std::min(cut->end, end));
    }
    if (cursor < end) {
      parts.push_back({Kind::Source, {cursor, end}, {}});
      cursor = end;
    }
  };
  for (const Write& write : writes) {
    source_to(write.at);
    parts.insert(parts.end(), write.parts.begin(), write.parts.end());
    cursor = std::max(cursor, write.end);
  }
  source_to(layout.written.text.end);
  return parts;
}

}  // namespace

bool unchanged(const DictionaryRewrite& rewrite) {
  return rewrite.added.empty() && std::ranges::all_of(rewrite.entries, [](const EntryFate& e) {
           return !e.removed && !e.fresh;
         });
}

bool empties(const DictionaryRewrite& rewrite) {
  return rewrite.added.empty() &&
         std::ranges::all_of(rewrite.entries, [](const EntryFate& e) { return e.removed; });
}

std::optional<std::vector<DictionaryPart>> rewritten_dictionary(std::string_view source,
                                                                const WrittenDictionary& written,
                                                                const DictionaryRewrite& rewrite) {
  auto gaps = scan_gaps(source, written);
  if (!gaps || rewrite.entries.size() != written.entries.size()) {
    return std::nullopt;
  }
  const Layout layout{source, written, *std::move(gaps)};
  const std::size_t count = rewrite.entries.size();
  std::vector<TextRange> cuts;
  std::vector<Write> writes;
  bool kept_after = false;
  for (std::size_t i = count; i-- > 0;) {
    const EntryFate& fate = rewrite.entries[i];
    if (fate.removed) {
      add_removal(layout, i, kept_after, cuts);
      continue;
    }
    kept_after = true;
    if (fate.fresh) {
      const TextRange entry = layout.entry(i);
      writes.push_back({entry.start, entry.end, {{Kind::Entry, {}, *fate.fresh}}});
    }
  }
  add_insertions(layout, rewrite, writes);
  std::vector<std::uint32_t> written_at;
  written_at.reserve(writes.size());
  for (const Write& write : writes) {
    written_at.push_back(write.at);
  }
  std::ranges::sort(written_at);
  sort_and_merge(cuts);
  indent_as_cut(layout, written_at, cuts);
  add_blank_lines(layout, std::move(written_at), cuts);
  return assemble(layout, cuts, std::move(writes));
}

bool holds_layout(std::string_view source, const WrittenDictionary& written) {
  const auto gaps = scan_gaps(source, written);
  if (!gaps || written.whole.start > written.text.start) {
    return true;
  }
  const std::string_view before =
      source.substr(written.whole.start, written.text.start - written.whole.start);
  return before.find("//") != std::string_view::npos ||
         std::ranges::any_of(*gaps, &Gap::layout);
}

}  // namespace kavrel::printer
