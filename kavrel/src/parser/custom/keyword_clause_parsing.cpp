#include "parser/custom/keyword_clause_parsing.hpp"

namespace kavrel::parser::custom {
namespace {

// flags ::= `<` flag (`,` flag)* `>`, each flag one of the clause's words.
// Result: clean.
Result<bool> parse_clause_flags(Parser& parser, const dialect::KeywordClause& clause) {
  KAVREL_TRY_VALUE(clean, parser.expect(TokenKind::Less));
  for (;;) {
    KAVREL_TRY(parser.trivia());
    if (dialect::find_clause_word(clause, parser.current_text()) == nullptr) {
      parser.diagnostic();
      clean = false;
      break;
    }
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
    if (!parser.at(TokenKind::Comma)) {
      break;
    }
    KAVREL_TRY(parser.bump());
  }
  KAVREL_TRY_VALUE(closed, parser.expect(TokenKind::Greater));
  return clean && closed;
}

// Whether the current token opens the clause.
bool opens_clause(const Parser& parser, const dialect::KeywordClause& clause) {
  switch (clause.form) {
    case dialect::ClauseForm::EnumerationCode:
      return dialect::find_clause_word(clause, parser.current_text()) != nullptr;
    case dialect::ClauseForm::StringValue:
      return parser.at(TokenKind::String);
    case dialect::ClauseForm::BracketedAttribute:
      return parser.at(TokenKind::Less);
    case dialect::ClauseForm::Unit:
    case dialect::ClauseForm::DialectFlags:
    case dialect::ClauseForm::FlagCodes:
      break;
  }
  return at_word(parser, clause.keyword);
}

// bracketed ::= `<` attribute `>`, the attribute an ArithConstantValue
// node, whose text lowering takes as the entry's value. Result: clean.
Result<bool> parse_bracketed_attribute(Parser& parser) {
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  Marker value = parser.start();
  KAVREL_TRY_VALUE(clean, parser.constant_value());
  KAVREL_TRY(parser.complete_with_error(value, SyntaxKind::ArithConstantValue, !clean));
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(closed, parser.expect(TokenKind::Greater));
  KAVREL_TRY(parser.trivia());
  return clean && closed;
}

// One keyword clause, when the current token opens it. Result: clean.
Result<bool> parse_keyword_clause(Parser& parser, const dialect::KeywordClause& clause) {
  if (!opens_clause(parser, clause)) {
    return true;
  }
  if (clause.form == dialect::ClauseForm::BracketedAttribute) {
    return parse_bracketed_attribute(parser);
  }
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  if (clause.form != dialect::ClauseForm::DialectFlags &&
      clause.form != dialect::ClauseForm::FlagCodes) {
    return true;
  }
  KAVREL_TRY_VALUE(flags, parse_clause_flags(parser, clause));
  KAVREL_TRY(parser.trivia());
  return flags;
}

}  // namespace

// keyword-clauses ::= clause*
// Each clause is optional; they stay plain tokens of the operation, and
// lowering reads them again from the same table.
Result<bool> parse_keyword_clauses(Parser& parser, std::span<const dialect::KeywordClause> clauses,
                             dialect::ClausePlace place) {
  bool clean = true;
  for (const dialect::KeywordClause& clause : clauses) {
    if (clause.place == place) {
      KAVREL_TRY_VALUE(read, parse_keyword_clause(parser, clause));
      clean = clean && read;
    }
  }
  return clean;
}

}  // namespace kavrel::parser::custom
