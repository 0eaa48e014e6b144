#include "semantic/lowering/registered/keyword_clause_lowering.hpp"

#include <bit>
#include <cstdint>
#include <string>

namespace kavrel::semantic::lowering {
namespace {

using dialect::ClauseForm;
using dialect::KeywordClause;

// The clause that `token` opens, if any.
const KeywordClause* opened_clause(std::span<const KeywordClause> clauses,
                                   std::string_view token) {
  for (const KeywordClause& clause : clauses) {
    switch (clause.form) {
      case ClauseForm::EnumerationCode:
        if (dialect::find_clause_word(clause, token) != nullptr) {
          return &clause;
        }
        break;
      case ClauseForm::StringValue:
        if (token.starts_with('"')) {
          return &clause;
        }
        break;
      case ClauseForm::BracketedAttribute:
        if (token == "<") {
          return &clause;
        }
        break;
      case ClauseForm::Unit:
      case ClauseForm::DialectFlags:
      case ClauseForm::FlagCodes:
        if (token == clause.keyword) {
          return &clause;
        }
        break;
    }
  }
  return nullptr;
}

// The flags of `codes` as the dialect prints them: the word of no flag
// alone, else a word that stands for several flags where all of them are
// set, then each flag left, in the table's order. Writing a flag twice or in
// another order gives the same value.
std::string printed_flags(const KeywordClause& clause, std::uint32_t codes) {
  std::string flags;
  const auto append = [&](std::string_view word) {
    flags += flags.empty() ? "" : clause.separator;
    flags += word;
  };
  for (const dialect::ClauseWord& word : clause.words) {
    if (std::popcount(word.code) > 1 && (codes & word.code) == word.code) {
      append(word.word);
      codes &= ~word.code;
    }
  }
  for (const dialect::ClauseWord& word : clause.words) {
    if ((word.code == 0 && flags.empty() && codes == 0) ||
        (std::popcount(word.code) == 1 && (codes & word.code) != 0)) {
      append(word.word);
    }
  }
  return flags;
}

// The spelling of a `keyword<flag, ...>` clause whose `<` is at `at`; `at`
// moves past its `>`.
std::string flags_spelling(const KeywordClause& clause, std::span<const std::string_view> tokens,
                           std::size_t& at) {
  std::string written;
  std::uint32_t codes = 0;
  bool known = true;
  for (++at; at < tokens.size() && tokens[at] != ">"; ++at) {
    if (tokens[at] == ",") {
      continue;
    }
    written += written.empty() ? "" : clause.separator;
    written += tokens[at];
    if (const dialect::ClauseWord* word = dialect::find_clause_word(clause, tokens[at])) {
      codes |= word->code;
    } else {
      known = false;
    }
  }
  if (clause.form == ClauseForm::FlagCodes) {
    return std::to_string(codes) + " : i32";
  }
  // A word the table does not know (where a form passes the clause as
  // plain tokens) keeps the flags in the dialect attribute as written.
  const std::string flags = known ? printed_flags(clause, codes) : written;
  return std::string(clause.prefix) + std::string(clause.keyword) + "<" + flags + ">";
}

}  // namespace

void lower_keyword_clauses(std::span<const KeywordClause> clauses,
                           std::span<const std::string_view> tokens,
                           DeclarativeLowering& lowering) {
  for (std::size_t at = 0; at < tokens.size(); ++at) {
    const KeywordClause* clause = opened_clause(clauses, tokens[at]);
    if (clause == nullptr) {
      continue;
    }
    std::string spelling;
    switch (clause->form) {
      case ClauseForm::Unit:
        spelling = "unit";
        break;
      case ClauseForm::DialectFlags:
      case ClauseForm::FlagCodes:
        if (at + 1 == tokens.size() || tokens[at + 1] != "<") {
          continue;  // the word alone, among plain tokens, is no clause
        }
        ++at;
        spelling = flags_spelling(*clause, tokens, at);
        break;
      case ClauseForm::EnumerationCode:
        spelling = std::to_string(dialect::find_clause_word(*clause, tokens[at])->code) + " : i32";
        break;
      case ClauseForm::StringValue:
        spelling = std::string(tokens[at]);
        break;
      case ClauseForm::BracketedAttribute:
        // `<`, the attribute's text, `>`.
        if (at + 2 >= tokens.size() || tokens[at + 2] != ">") {
          continue;
        }
        spelling = std::string(tokens[at + 1]);
        at += 2;
        break;
    }
    auto& entries = clause->target == dialect::ClauseTarget::Property ? lowering.properties
                                                                       : lowering.attributes;
    entries.emplace_back(std::string(clause->name), std::move(spelling));
  }
}

}  // namespace kavrel::semantic::lowering
