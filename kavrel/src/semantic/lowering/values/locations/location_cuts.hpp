#pragma once
// Where the pieces of one location spelling are cut: the top-level commas
// between fused members and the `at` between a call site's callee and
// caller. Every nested fused location or call site cuts the text inside its
// brackets, which holds all the levels below it; found by scanning, each
// level would scan the levels below it again, and a spelling n levels deep
// would cost n times its length. The cuts of a short text scan its pieces
// while the bytes scanned stay within twice the text; past that, and at once
// for a text of 4 KiB or more, they index the whole text in one pass, and
// find every later cut in time logarithmic in the text and linear in the
// pieces it yields.
//
// Depth is counted as split_top_level_commas counts it (brackets of every
// kind alike, string literals and dialect bodies passed over), in the text
// as a whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::semantic::values::locations {

// Whether the word `at` begins at byte `i`, as MLIR's lexer takes it: no
// byte of a longer word around it (`atx`, `flat`), so that it may touch a
// quote, the column of a file location or any white space (`"a"at"b"`,
// `"f":1:2 at "g"`, a tab or a line break). Whether the byte lies in a
// string literal is the caller's to know.
bool call_site_keyword_at(std::string_view text, std::size_t i);

// The callee and caller texts, trimmed, of the text inside `callsite(...)`,
// around the first `at` keyword that stands at the top level, outside
// string literals: a call site whose callee is itself a call site is cut at
// its own `at`, and a name that holds ` at ` is no place to cut. None when
// no keyword stands at the top level.
std::optional<std::pair<std::string_view, std::string_view>> split_call_site(std::string_view text);

class LocationCuts {
 public:
  // The cuts of pieces of `text`, which must outlive them. A piece that
  // lies in the text begins and ends outside its string literals and
  // dialect bodies, as every piece the cuts themselves make does.
  explicit LocationCuts(std::string_view text) : text_(text) {}

  // split_top_level_commas(piece).
  std::vector<std::string_view> commas(std::string_view piece);
  // split_call_site(piece).
  std::optional<std::pair<std::string_view, std::string_view>> call_site(std::string_view piece);

 private:
  // A comma or the start of an `at` keyword, with the depth of the text
  // before it.
  struct Mark {
    std::int32_t depth;
    std::uint32_t offset;
  };
  static_assert(sizeof(Mark) == 8);

  struct Span {
    std::size_t start;
    std::size_t end;
    std::int32_t depth;
  };

  // Where `piece` lies in the text and its depth there, when the index
  // answers for it (building the index when scanning has used its share);
  // none when the piece must be scanned.
  std::optional<Span> indexed(std::string_view piece);
  bool answers_for(std::size_t start, std::size_t end) const;
  void build_index();
  std::int32_t depth_before(std::size_t offset) const;
  // The first mark of `marks` at `depth` from `offset` on.
  static std::vector<Mark>::const_iterator first_mark(const std::vector<Mark>& marks,
                                                      std::int32_t depth, std::size_t offset);

  std::string_view text_;
  std::size_t scanned_ = 0;
  bool indexed_ = false;
  // The offsets of the bytes that open and close a level, ascending.
  std::vector<std::uint32_t> openers_;
  std::vector<std::uint32_t> closers_;
  // Ordered by depth, then offset.
  std::vector<Mark> commas_;
  std::vector<Mark> keywords_;
};

}  // namespace kavrel::semantic::values::locations
