#pragma once
// The grammar's parser object: one parse run over a token array, recording
// a packed event stream and parse diagnostics. Every grammar method is a
// method of Parser; the attribute, type and affine productions live in
// grammar/attributes and grammar/types.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "dialect/operation_shape.hpp"
#include "lexer/token.hpp"
#include "lexer/token_table.hpp"
#include "parser/grammar/result.hpp"
#include "parser/parse_diagnostic.hpp"
#include "parser/parse_limits.hpp"
#include "representation/event_builder.hpp"
#include "representation/syntax_kind.hpp"
#include "source/source.hpp"
#include "support/hot_inline.hpp"
#include "support/stack_budget.hpp"

namespace kavrel::dialect {
class DialectRegistry;
}

namespace kavrel::parser::custom {
class ClauseMemo;
}

namespace kavrel::parser::grammar {

using representation::Marker;
using representation::SyntaxKind;
using lexer::TokenKind;

// Where a custom-form attempt began, so that a failed attempt can be undone.
struct Checkpoint {
  std::uint32_t position = 0;
  std::uint32_t events = 0;
  std::uint32_t diagnostics = 0;
  std::size_t delimiter_depth = 0;
};

class Parser {
 public:
  // `tokens` must end with an Eof token; `source` is the text they cover.
  Parser(lexer::TokenSpan tokens, std::string_view source,
         const dialect::DialectRegistry& registry, GrammarLimits limits);

  // ---- State -------------------------------------------------------------

  std::uint32_t position() const { return position_; }
  // Kind of the token at the current position (Eof at the end).
  TokenKind current() const { return tokens_.kind(position_); }
  bool at(TokenKind kind) const { return current() == kind; }
  // Kind of the token at `index`; Eof past the end.
  TokenKind kind_at(std::uint32_t index) const {
    return index < token_count_ ? tokens_.kind(index) : TokenKind::Eof;
  }
  std::uint32_t token_count() const { return token_count_; }
  lexer::TokenSpan tokens() const { return tokens_; }
  // Range of the token at `index`, clamped to the last (Eof) token.
  source::TextRange token_range(std::uint32_t index) const {
    if (token_count_ == 0) return {};
    const lexer::Token token = tokens_[std::min(index, token_count_ - 1)];
    return {token.start, token.end};
  }
  // Raw bytes of the token at `index` (clamped); no UTF-8 check.
  std::string_view token_text(std::uint32_t index) const {
    const auto range = token_range(index);
    if (range.start > range.end || range.end > source_.size()) return {};
    return source_.substr(range.start, range.end - range.start);
  }
  std::string_view source() const { return source_; }

  representation::EventBuilder& events() { return events_; }
  std::vector<ParseDiagnostic>& diagnostics() { return diagnostics_; }
  const std::vector<ParseDiagnostic>& diagnostics() const { return diagnostics_; }
  const dialect::DialectRegistry& registry() const { return registry_; }
  const GrammarLimits& limits() const { return limits_; }

  std::size_t delimiter_depth() const { return delimiter_depth_; }
  // Whether the calling thread's stack has room for one more level of
  // recursion (a region, a container, a nested attribute or type). Every
  // recursive production asks before it descends and, without room, treats
  // the input like nesting past its count limit.
  bool stack_has_room() const { return stack_.has_room(); }
  // Opening and closing a region or attribute container that passed the
  // depth gate.
  void enter_delimiter() { ++delimiter_depth_; }
  void leave_delimiter() {
    if (delimiter_depth_ > 0) --delimiter_depth_;
  }

  std::uint32_t farthest_failure() const { return farthest_failure_; }
  // Raises the farthest failure position to `position` if it lies further.
  void note_failure(std::uint32_t position) {
    if (position > farthest_failure_) farthest_failure_ = position;
  }
  // Starts a new custom-form dispatch: the farthest failure is where it begins.
  void reset_farthest_failure(std::uint32_t position) { farthest_failure_ = position; }
  // What the clause scanners of the custom forms learned during this run.
  custom::ClauseMemo& clause_memo();

  // Moves the state out once the run is over.
  representation::EventBuilder take_events() { return std::move(events_); }
  std::vector<ParseDiagnostic> take_diagnostics() { return std::move(diagnostics_); }

  // ---- Primitives ----------------------------------------------------------

  // Opens a node; everything emitted until complete() belongs to it.
  Marker start() { return events_.start(); }
  // The primitives below run once per token or node; they are defined here so
  // that the grammar's translation units inline them.
  KAVREL_HOT_INLINE Status complete(Marker marker, SyntaxKind kind) {
    KAVREL_TRY(events_.complete(marker, kind));
    return {};
  }
  KAVREL_HOT_INLINE Status complete_with_error(Marker marker, SyntaxKind kind, bool error) {
    KAVREL_TRY(events_.complete_with_error(marker, kind, error));
    return {};
  }

  // Emits the current token into the innermost open node and advances (never
  // past Eof). Does not look at the kind.
  KAVREL_HOT_INLINE Status bump() {
    if (position_ + 1 >= plain_bump_end_) [[unlikely]] return bump_at_end();
    events_.token_below_limit(position_);
    ++position_;
    return {};
  }
  // Bumps a token of `kind`, or records a Syntax diagnostic at the current
  // token and consumes nothing. Trivia are not skipped. Result: bumped.
  KAVREL_HOT_INLINE Result<bool> expect(TokenKind kind) {
    if (current() == kind) {
      KAVREL_TRY(bump());
      return true;
    }
    diagnostic();
    return false;
  }
  // Bumps every Whitespace and LineComment token at the current position.
  KAVREL_HOT_INLINE Status trivia() {
    while (lexer::is_trivia(current())) KAVREL_TRY(bump());
    return {};
  }
  // Kind of the (n+1)-th non-trivia token at or after the position; none when
  // the array ends first. Eof counts as non-trivia.
  std::optional<TokenKind> nth_nontrivia(std::uint32_t n) const {
    // The common question, the token after the current one, is answered
    // here when at most one trivia token lies between them.
    if (n == 1 && !lexer::is_trivia(current())) {
      for (std::uint32_t i = position_ + 1; i < token_count_ && i <= position_ + 2; ++i) {
        const TokenKind kind = tokens_.kind(i);
        if (!lexer::is_trivia(kind)) return kind;
      }
    }
    return scan_nth_nontrivia(n);
  }
  // Index of that token, or none.
  std::optional<std::uint32_t> nth_nontrivia_index(std::uint32_t n) const;
  // Text of that token; none when it does not exist, lies outside the source
  // or is not valid UTF-8.
  std::optional<std::string_view> nth_nontrivia_text(std::uint32_t n) const;
  // Text of the current token; empty when it is not valid UTF-8.
  std::string_view current_text() const {
    return lexer::may_hold_non_ascii(current()) ? checked_current_text() : token_text(position_);
  }
  // Records a Syntax diagnostic at the current token; consumes nothing.
  void diagnostic();
  // Records a diagnostic of `kind` at the token `index` (clamped to Eof).
  void diagnostic_at(ParseDiagnosticKind kind, std::uint32_t index,
                     std::optional<source::TextRange> related = std::nullopt);
  // Wraps the current token (none at Eof) in an Error node with a Syntax
  // diagnostic.
  Status error_token();
  // If the position is still `start_position` and not at Eof: ProgressLimit
  // and Syntax diagnostics, and the token is consumed in an Error node.
  Status ensure_progress(std::uint32_t start_position);

  Checkpoint checkpoint() const;
  // Restores position and depth and drops the events and diagnostics
  // recorded after the checkpoint.
  void rewind_shaped_operation(const Checkpoint& checkpoint);

  // ---- Operation grammar and regions ---------------------------------------

  // operation ::= results? (string-name generic-body | bare-name custom-form)
  Status operation();
  // '(' (value-use (',' value-use)*)? ')'; no node of its own.
  Status operand_list();
  Status successor_list();
  Status property_dict();
  // '(' region (',' region)* ')'; no node of its own.
  Status region_list();
  Status region();
  // '(' (%arg ':' type attr-dict? loc? (',' ...)*)? ')' as a node of `kind`
  // (BlockArgumentList). Result: clean.
  Result<bool> block_argument_list(SyntaxKind kind);
  // The values a branch passes to its target: '(' values ':' types ')' as a
  // SuccessorArguments node holding an OperandUse per value and the types.
  // Result: clean.
  Result<bool> successor_arguments();
  // Top-level `#name = attribute` or `!name = type`.
  Status alias_definition();
  // `{-# ... #-}`, body not parsed.
  Status file_metadata();

  // ---- Recovery ------------------------------------------------------------

  // Passes the tokens of a custom operation that could not be parsed and
  // completes the node at `marker` as UnparsedCustomOperation.
  Status recover_custom_operation(Marker marker);
  // Rewinds a failed shape (format) attempt, records the mismatch and
  // recovers the operation.
  Status recover_shape_mismatch(Marker marker, dialect::OperationShape shape,
                                const Checkpoint& checkpoint);
  Status recover_format_mismatch(Marker marker, const Checkpoint& checkpoint);
  // With the current token `{`: whether it opens a region rather than an
  // attribute dictionary.
  bool region_shaped_body() const;
  // Whether the trivia between `from` and the position hold a line feed.
  bool trivia_crosses_line(std::uint32_t from) const;
  // Whether the position is a plausible end of a custom operation: a line
  // break (`crossed_line`), a block label, `}`, the end, or the start of
  // another operation.
  bool shaped_operation_boundary(bool crossed_line) const;
  // With the current token a bare name: whether it starts an operation
  // written in custom form without results.
  bool bare_name_starts_operation() const;
  // Whether the tokens ahead spell `%a, %b:2 = "name"` (or a bare name when
  // `allow_bare`).
  bool result_assignment_starts_operation(bool allow_bare) const;

  // ---- Attribute grammar (grammar/attributes) --------------------------------
  // Owned by the attribute grammar; each starts at the current token and
  // returns a clean flag unless noted.

  Result<bool> attribute_value();
  // A {...} dictionary as an AttributeDict node.
  Status attribute_dict();
  // The braces and entries of a dictionary, without a node of its own.
  Result<bool> dictionary_entries();
  Result<bool> constant_value();
  // The type after the colon of a typed value (`"s" : T`, `1 : T`,
  // `#d.x : T`); a Syntax diagnostic after it when it is not clean, unless
  // a group inside it was refused for its nesting, which reported it.
  Result<bool> value_type();
  Result<bool> inherent_attribute(bool paired);
  Result<bool> symbol_reference();
  Result<bool> numeric_attribute();
  // The sign of a number, when one stands at the current token.
  Status sign();
  Result<bool> payload_attribute(SyntaxKind kind);
  Result<bool> dense_array_attribute();
  Result<bool> location_attribute();
  Result<bool> opaque(SyntaxKind kind);
  Result<bool> leaf(SyntaxKind kind);
  Result<bool> scan_balanced_payload(std::uint32_t payload_start);
  // The depth gate of attribute containers. Result: entered.
  Result<bool> enter_attribute_container(TokenKind open, TokenKind close);

  // ---- Type and affine grammar (grammar/types) --------------------------------

  Result<bool> type_syntax(std::uint32_t level);
  Result<bool> shaped_type(SyntaxKind kind, std::uint32_t level);
  Result<bool> memref_suffix();
  Result<bool> memref_memory_space();
  // Result: the number of types parsed.
  Result<std::uint32_t> type_list_with_count(std::uint32_t level);
  // A FunctionType node. Result: the number of input types.
  Result<std::uint32_t> function_type_with_input_count();
  Status recover_type_boundary();
  Result<bool> affine_value(SyntaxKind kind);
  Result<bool> affine_identifier_list();
  // Result: the marker of the expression's root node, if one was made.
  Result<std::optional<Marker>> affine_expression();

  // Attribute values and types that hold nested ones (containers, typed
  // literals, payloads, `type<...>`, function types, complex, tuple and
  // shaped types) open inside one another, counted along every path (types
  // inside attributes inside types ...), so that recursion stays bounded
  // whichever way the input nests. At the bound, enter reports false and the
  // caller passes the construct over with skip_too_deeply_nested.
  bool enter_attribute_type_nesting();
  void leave_attribute_type_nesting() {
    if (attribute_type_depth_ > 0) {
      --attribute_type_depth_;
    }
  }
  // DepthLimit, at the bound that refused the last entry, at the current
  // token, which is wrapped together with the balanced group it opens in one
  // Error node. Result: refused_group_clean().
  Result<bool> skip_too_deeply_nested();

  // ---- Groups refused for their nesting (grammar/depth_refusal.cpp) ---------

  // Records `kind`, the finding of a group refused for its nesting (a depth
  // limit or a nesting limit), at the current token, its opener.
  void refuse_nested_group(ParseDiagnosticKind kind);
  // How many groups this run refused so far; rewinds do not lower it.
  std::uint32_t refused_groups() const { return refused_groups_; }
  // The clean flag a refused group gives what holds it. A custom form
  // decides on clean flags whether it matches, so inside a custom operation
  // a refused group counts as clean: a form whose text fits up to a limit
  // matches, and its refused node alone carries the error. Elsewhere the
  // flag is false and marks every node around the group.
  bool refused_group_clean() const { return refused_group_clean_; }
  // Sets refused_group_clean() for its own lifetime.
  class RefusedGroupReading {
   public:
    RefusedGroupReading(Parser& parser, bool clean)
        : parser_(parser), saved_(parser.refused_group_clean_) {
      parser.refused_group_clean_ = clean;
    }
    ~RefusedGroupReading() { parser_.refused_group_clean_ = saved_; }
    RefusedGroupReading(const RefusedGroupReading&) = delete;
    RefusedGroupReading& operator=(const RefusedGroupReading&) = delete;

   private:
    Parser& parser_;
    bool saved_;
  };
  // With the current token an opener: bumps it and everything up to the
  // closer that balances it into the open node, without recursion. The
  // group ends early at the end of the input and before a `}` that no brace
  // of the group opened, which closes something around it.
  Status pass_nested_group();

 private:
  // skip_too_deeply_nested() for a finding of `finding`'s kind.
  Result<bool> skip_refused_construct(ParseDiagnosticKind finding);

  std::size_t attribute_type_depth_ = 0;
  DepthBound nesting_refusal_ = DepthBound::Configured;
  std::uint32_t refused_groups_ = 0;
  bool refused_group_clean_ = false;

 private:
  // bump() at the last (Eof) token.
  Status bump_eof();
  // bump() at or past plain_bump_end_: at Eof, or at a token whose index
  // an event word cannot hold.
  Status bump_at_end();
  // nth_nontrivia() by a scan from the position.
  std::optional<TokenKind> scan_nth_nontrivia(std::uint32_t n) const;
  // current_text() of a token that may hold bytes outside ASCII.
  std::string_view checked_current_text() const;
  // Passes a balanced group after the depth limit was hit, as plain tokens.
  Status pass_balanced_braces();
  Status operation_results();
  Status generic_operation_body();
  Status custom_operation(Marker marker);
  Status trailing_location();
  Status region_content();
  Status block_label();
  Result<bool> successor();
  // `%name` (`#index`)? as an Operand node holding an OperandUse node.
  Status operand();
  // `%name` (`#index`)? as an OperandUse node.
  Status value_use();
  Result<bool> argument_group();
  bool braces_followed_by_colon() const;
  void build_brace_matches() const;

  // The flags of one recovery run.
  struct RecoveryState {
    std::uint32_t start = 0;
    bool structure = false;  // a region or dictionary was just parsed
    bool colon = false;      // a top-level `:` was passed
    bool line = false;       // a line feed was passed since the last token
  };
  bool recovery_stops(const RecoveryState& state) const;
  bool at_block_label() const;
  Status recovery_consume(RecoveryState& state);
  std::optional<TokenKind> previous_nontrivia(std::uint32_t index) const;
  std::uint32_t next_nontrivia_from(std::uint32_t index) const;

  // The verdicts of one result-list scan, valid for every percent identifier
  // in [begin, end).
  struct AssignmentScan {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool quoted = false;
    bool bare = false;
  };
  AssignmentScan scan_result_assignment(std::uint32_t begin) const;

  lexer::TokenSpan tokens_;
  std::uint32_t token_count_ = 0;
  // Below this position bump() neither reaches Eof nor the event word's
  // token index limit.
  std::uint32_t plain_bump_end_ = 0;
  std::uint32_t position_ = 0;
  representation::EventBuilder events_;
  std::vector<ParseDiagnostic> diagnostics_;
  std::string_view source_;
  const dialect::DialectRegistry& registry_;
  GrammarLimits limits_;
  std::size_t delimiter_depth_ = 0;
  support::StackBudget stack_;
  std::uint32_t farthest_failure_ = 0;
  std::shared_ptr<custom::ClauseMemo> clause_memo_;
  // Index of the event that emitted the Eof token, if any.
  static constexpr std::uint32_t NO_EVENT = 0xFFFFFFFFu;
  std::uint32_t eof_event_ = NO_EVENT;
  mutable AssignmentScan assignment_scan_;
  // The closers still expected by scan_balanced_payload.
  std::vector<TokenKind> payload_closers_;
  // The closers still expected by pass_nested_group.
  std::vector<TokenKind> group_closers_;
  // (`{` index, matching `}` index), sorted; built on first use.
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> brace_matches_;
  mutable bool brace_matches_built_ = false;
};

}  // namespace kavrel::parser::grammar
