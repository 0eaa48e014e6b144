#include "printer/preserving/comment_check.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "printer/preserving/dictionary_cuts.hpp"
#include "printer/preserving/property_cuts.hpp"
#include "printer/preserving/source_ranges.hpp"
#include "printer/preserving/syntax_lookup.hpp"
#include "printer/preserving/token_comments.hpp"

namespace kavrel::printer {

namespace {

using Kind = PreservingReplacement::Kind;

// The texts of the comments that `text` writes, in order; none for a
// text that is no source (too large).
std::vector<std::string_view> written_comments(std::string_view text) {
  std::vector<std::string_view> comments;
  for (const source::TextRange& comment : text_comments(text)) {
    comments.push_back(text.substr(comment.start, comment.length()));
  }
  return comments;
}

std::unexpected<PreserveError> dropped(const semantic::Document& document,
                                       const PreservingReplacement& replacement) {
  const auto* operation = std::get_if<semantic::OperationId>(&replacement.target);
  const auto name = operation != nullptr ? document.operation_name(*operation) : std::nullopt;
  const auto range =
      operation != nullptr ? document.operation_syntax_range(*operation) : std::nullopt;
  const std::uint32_t start = range ? range->start : replacement.start;
  return std::unexpected(PreserveError{PreserveError::DroppedComments{
      std::string(name.value_or("")), line_number(document.retained_source->text(), start)}});
}

// The texts of the written entries that the rewrite removes or writes
// anew, in the order of the text.
std::vector<source::TextRange> rewritten_entries(const WrittenDictionary& written,
                                                 const DictionaryRewrite& rewrite) {
  std::vector<source::TextRange> entries;
  for (std::size_t i = 0; i < written.entries.size() && i < rewrite.entries.size(); ++i) {
    if (rewrite.entries[i].removed || rewrite.entries[i].fresh) {
      entries.push_back(written.entries[i].text);
    }
  }
  return entries;
}

// The texts of the entries, from each key through its value, that an
// AttributeDictionary cut, or a PropertyDictionary cut of a written
// property dictionary, removes or writes anew: such an entry goes with its
// value's text, a comment inside it included, as the edit asked. Every
// other comment of the dictionary stays. None for a cut of another kind.
std::vector<source::TextRange> rewritten_entries(const semantic::Document& document,
                                                 const PreservingReplacement& replacement) {
  const auto* operation = std::get_if<semantic::OperationId>(&replacement.target);
  if (operation == nullptr) {
    return {};
  }
  if (replacement.kind == Kind::PropertyDictionary &&
      (replacement.position & INSERTS_PROPERTIES) == 0) {
    const auto rewritten = property_rewrite(document, *operation);
    return rewritten ? rewritten_entries(rewritten->written, rewritten->rewrite)
                     : std::vector<source::TextRange>();
  }
  if (replacement.kind != Kind::AttributeDictionary) {
    return {};
  }
  const semantic::Operation* record = document.operation(*operation);
  const auto edited = document.reannotated_operations.find(*operation);
  const auto range = document.operation_syntax_range(*operation);
  const auto node = range ? find_operation_node(*document.syntax_tree, *range) : std::nullopt;
  const auto name = document.operation_name(*operation);
  if (record == nullptr || edited == document.reannotated_operations.end() || !node || !name) {
    return {};
  }
  const WrittenDictionaries written = written_dictionaries(document, *node, *name);
  const auto rewrites = dictionary_rewrites(document, *record, written, edited->second);
  const bool clause = replacement.position == CLAUSE_DICTIONARY;
  const auto& dictionary = clause ? written.clause : written.own;
  if (!rewrites || !dictionary) {
    return {};
  }
  return rewritten_entries(*dictionary, clause ? rewrites->clause : rewrites->own);
}

}  // namespace

std::optional<source::TextRange> kept_trivia(const semantic::Document& document,
                                             const PreservingReplacement& replacement) {
  if (replacement.start >= replacement.end) {
    return std::nullopt;
  }
  source::TextRange trivia{replacement.end, replacement.end};
  if (replacement.kind == Kind::OpeningHead) {
    // The cut ends with the `{` of the first region.
    const std::uint32_t brace = replacement.end - 1;
    trivia = {trim_trailing_trivia(document, replacement.start, brace).second, brace};
  } else if (replacement.kind == Kind::ClosingTail) {
    // The cut starts with the `}` of the last region.
    const std::uint32_t after = replacement.start + 1;
    trivia = {after, skip_leading_trivia(document, after, replacement.end)};
  }
  if (trivia.start >= trivia.end || !holds_comment(document, trivia.start, trivia.end)) {
    return std::nullopt;
  }
  return trivia;
}

std::expected<void, PreserveError> check_kept_comments(const semantic::Document& document,
                                                       const PreservingReplacement& replacement,
                                                       std::string_view text) {
  // A dictionary taken out goes with the comments inside it, as the edit
  // that removed it asked.
  if (replacement.kind == Kind::Block || replacement.kind == Kind::RemovedDictionary ||
      !document.retained_source || document.syntax_tree == nullptr) {
    return {};
  }
  // Most cuts hold no comment and most texts write none: the text is read
  // only where either may. A text that writes a comment its cut does not
  // hold (one inside a dialect body that a value kept from its first
  // spelling) would write it twice.
  const std::vector<source::TextRange> cut =
      line_comments(document, replacement.start, replacement.end);
  if (cut.empty() && text.find("//") == std::string_view::npos) {
    return {};
  }
  const std::string_view source = document.retained_source->text();
  const std::vector<std::string_view> written = written_comments(text);
  const std::vector<source::TextRange> entries = rewritten_entries(document, replacement);
  // Each comment of the cut is written again, in order, but those inside an
  // entry removed or written anew. Both lists are in the order of the text
  // and the entries do not overlap, so one walk through both finds them.
  std::vector<std::string_view> kept;
  auto entry = entries.begin();
  for (const source::TextRange& comment : cut) {
    if (comment.end > source.size()) {
      return dropped(document, replacement);
    }
    while (entry != entries.end() && entry->end <= comment.start) {
      ++entry;
    }
    const bool inside =
        entry != entries.end() && entry->start <= comment.start && comment.end <= entry->end;
    if (!inside) {
      kept.push_back(source.substr(comment.start, comment.length()));
    }
  }
  if (!std::ranges::equal(kept, written)) {
    return dropped(document, replacement);
  }
  return {};
}

}  // namespace kavrel::printer
