#include "parser/custom/clause_scanners.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "dialect/operand_form_clauses.hpp"
#include "dialect/region_form_clauses.hpp"
#include "dialect/registry.hpp"
#include "parser/custom/clause_memo.hpp"
#include "parser/custom/shaped_operation.hpp"
#include "parser/custom/token_sets.hpp"

namespace kavrel::parser::custom {
namespace {

// The private stack of expected closers of one scan, bounded by the
// parser's max_delimiter_depth.
class CloserStack {
 public:
  explicit CloserStack(std::size_t bound) : bound_(bound) {}
  bool empty() const { return closers_.empty(); }
  bool is_top(TokenKind kind) const { return !closers_.empty() && closers_.back() == kind; }
  void pop() { closers_.pop_back(); }
  // Result: pushed; false at the bound.
  bool push(TokenKind closer) {
    if (closers_.size() >= bound_) {
      return false;
    }
    closers_.push_back(closer);
    return true;
  }

 private:
  std::size_t bound_;
  std::vector<TokenKind> closers_;
};

// The first significant token at or after `index`, or the token count.
std::uint32_t significant_from(const Parser& parser, std::uint32_t index) {
  while (index < parser.token_count() && lexer::is_trivia(parser.kind_at(index))) {
    ++index;
  }
  return index;
}

std::uint32_t significant_after(const Parser& parser, std::uint32_t index) {
  return significant_from(parser, index + 1);
}

// The last significant token before `index`; none at the start.
std::optional<std::uint32_t> significant_index_before(const Parser& parser, std::uint32_t index) {
  while (index > 0) {
    --index;
    if (!lexer::is_trivia(parser.kind_at(index))) {
      return index;
    }
  }
  return std::nullopt;
}

// The kind of the last significant token before `index`; none at the start.
std::optional<TokenKind> significant_kind_before(const Parser& parser, std::uint32_t index) {
  const std::optional<std::uint32_t> before = significant_index_before(parser, index);
  if (!before) {
    return std::nullopt;
  }
  return parser.kind_at(*before);
}

// Whether the last significant token before `index` is the bare word
// `word`.
bool word_before(const Parser& parser, std::uint32_t index, std::string_view word) {
  while (index > 0) {
    --index;
    if (!lexer::is_trivia(parser.kind_at(index))) {
      return parser.kind_at(index) == TokenKind::BareIdentifier && parser.token_text(index) == word;
    }
  }
  return false;
}

// Scans from the opener at `open` to its matching closer. Result: whether
// the group closes, and whether an operand use occurs inside it.
struct GroupScan {
  bool closed = false;
  bool holds_operand = false;
  // The group nests deeper than the delimiter limit, where the scan stops.
  bool too_deep = false;
  // The index of the closing token, when the group closes.
  std::uint32_t close = 0;
};

GroupScan scan_group(const Parser& parser, std::uint32_t open) {
  GroupScan scan;
  CloserStack stack(parser.limits().max_delimiter_depth);
  if (!stack.push(*closer_of(parser.kind_at(open)))) {
    scan.too_deep = true;
    return scan;
  }
  for (std::uint32_t index = open + 1; index < parser.token_count(); ++index) {
    TokenKind kind = parser.kind_at(index);
    if (kind == TokenKind::Eof) {
      return scan;
    }
    if (kind == TokenKind::PercentIdentifier) {
      scan.holds_operand = true;
    } else if (stack.is_top(kind)) {
      stack.pop();
      if (stack.empty()) {
        scan.closed = true;
        scan.close = index;
        return scan;
      }
    } else if (auto closer = closer_of(kind)) {
      if (!stack.push(*closer)) {
        scan.too_deep = true;
        return scan;
      }
    } else if (is_closer(kind)) {
      return scan;
    }
  }
  return scan;
}

// Whether the group opened at `open` closes, or nests past the delimiter
// limit: such a group is read all the same, so that it is refused for its
// depth alone, as everywhere else.
bool closes_or_too_deep(const Parser& parser, std::uint32_t open) {
  const GroupScan scan = scan_group(parser, open);
  return scan.closed || scan.too_deep;
}

// Whether the current `:` starts a type trailer.
bool at_trailer_colon(const Parser& parser) {
  return parser.at(TokenKind::Colon) && parser.nth_nontrivia(1).has_value() &&
         is_trailer_start(*parser.nth_nontrivia(1));
}

// A named clause `key = value` read as an attribute.
bool at_named_clause(const Parser& parser) {
  return is_key_token(parser.current()) && parser.nth_nontrivia(1) == TokenKind::Equal &&
         !named_delimited_rhs_contains_operand(parser);
}

// Whether a named clause is `attrs = {...}` of a linalg operation whose form
// takes none: upstream reads that clause only in linalg.generic, and every
// other linalg form stops at the word (`linalg.matmul ins(...) outs(...)
// attrs = {...}` is refused), so reading it as an attribute named `attrs`
// would accept what upstream refuses.
bool refused_attrs_clause(const Parser& parser, std::string_view name, bool attrs_clause) {
  return !attrs_clause && name.starts_with("linalg.") && at_word(parser, "attrs");
}

// The memo bookkeeping of one scan: the visits made with an empty closer
// stack, recorded as failing when the scan fails for reasons that do not
// depend on its clean flag.
class ScanVisits {
 public:
  ScanVisits(Parser& parser, std::uint8_t scanner)
      : parser_(parser), memo_(parser.clause_memo()), scanner_(scanner) {}

  // Notes a visit. Result: true when the scan is known to fail from here;
  // the farthest failure position is then raised as the full scan would.
  bool visit(std::uint8_t flags) {
    ClauseMemo::Visit visit{parser_.position(),
                            {scanner_, flags, parser_.delimiter_depth()}};
    if (auto stop = memo_.known_failure(visit)) {
      parser_.note_failure(*stop);
      memo_.record_failure(visits_, *stop);
      return true;
    }
    visits_.push_back(visit);
    return false;
  }
  // The scan fails at the current position whatever its clean flag.
  void fail() {
    parser_.diagnostic();
    memo_.record_failure(visits_, parser_.position());
  }

 private:
  Parser& parser_;
  ClauseMemo& memo_;
  std::uint8_t scanner_;
  std::vector<ClauseMemo::Visit> visits_;
};

// The dictionaries an operand-clause form has read, against the places its
// form reads them. A refusal stops the scan without a memo entry: it
// depends on what the scan read before, which the memo's flags do not hold.
class ClauseDictionaries {
 public:
  explicit ClauseDictionaries(std::string_view name)
      : form_(dialect::operand_form_dictionary(name)) {}

  // An `ins` or `outs` group at depth 0.
  void note_group() { groups_ = true; }

  // With a dictionary just read among the clauses, and `ends` whether the
  // clauses end right after it: whether the form reads it there.
  bool admit(bool ends) {
    switch (form_) {
      case dialect::ClauseDictionary::Unknown:
        return !std::exchange(read_, true);
      case dialect::ClauseDictionary::AfterResults:
        return false;
      case dialect::ClauseDictionary::AroundClauses:
        break;
    }
    if (ends && !trailing_) {
      trailing_ = true;
      return true;
    }
    // Before the operand groups, which must then follow.
    if (!ends && !read_ && !groups_) {
      read_ = true;
      return true;
    }
    return false;
  }

  // Whether the form reads a dictionary after its `->` results: one not
  // known reads one there besides the one among its clauses.
  bool admits_after_results() const { return form_ != dialect::ClauseDictionary::AroundClauses; }
  // Whether the form is known to write its dictionary there.
  bool known_after_results() const { return form_ == dialect::ClauseDictionary::AfterResults; }

  // At the end of the clauses: whether a dictionary read before the
  // operand groups had them follow (`linalg.pack {a} %x ...` has none).
  bool complete() const {
    return form_ != dialect::ClauseDictionary::AroundClauses || !read_ || groups_;
  }

 private:
  dialect::ClauseDictionary form_;
  // Unknown: the one dictionary; AroundClauses: the one before the groups.
  bool read_ = false;
  bool trailing_ = false;
  bool groups_ = false;
};

// Whether the operand clauses end at the current token: at a type trailer,
// the results, a trailing location or the end of the operation.
bool at_clauses_end(const Parser& parser) {
  return at_trailer_colon(parser) || parser.at(TokenKind::Arrow) || parser.at(TokenKind::Loc) ||
         parser.shaped_operation_boundary(false);
}

constexpr std::uint8_t OPERAND_CLAUSES = 0;
constexpr std::uint8_t REGION_CLAUSES = 1;

// The memo's scanner of a region-clause scan: what the form reads after its
// last region changes the scan's course, so each form has a scanner of its
// own (an unknown form keeps REGION_CLAUSES).
std::uint8_t region_scanner(const dialect::RegionFormClauses& form) {
  if (!form.known) {
    return REGION_CLAUSES;
  }
  return static_cast<std::uint8_t>(REGION_CLAUSES + 1 + static_cast<int>(form.dictionary) * 2 +
                                   (form.result_types ? 1 : 0));
}

// A token that belongs to no clause, passed as a plain token of the
// operation. Result: false when it is a stray closer at depth 0, which is
// left unconsumed.
Result<bool> plain_token(Parser& parser, CloserStack& stack, bool& clean) {
  TokenKind kind = parser.current();
  if (stack.is_top(kind)) {
    stack.pop();
  } else if (auto closer = closer_of(kind)) {
    if (!stack.push(*closer)) {
      // A group past the limit is passed whole, so that its closers do
      // not end the clauses early.
      parser.refuse_nested_group(ParseDiagnosticKind::DepthLimit);
      KAVREL_TRY(parser.pass_nested_group());
      KAVREL_TRY(parser.trivia());
      clean = clean && parser.refused_group_clean();
      return true;
    }
  } else if (is_closer(kind) && stack.empty()) {
    return false;
  }
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  return true;
}

// A block argument found among region clauses: `%name` alone, or with
// `: type` for the stablehlo forms.
Status clause_block_argument(Parser& parser, bool typed) {
  Marker list = parser.start();
  Marker argument = parser.start();
  KAVREL_TRY(parser.bump());
  if (typed) {
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY(parser.expect(TokenKind::Colon));
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY(parser.type_syntax(0));
  }
  KAVREL_TRY(parser.complete(argument, SyntaxKind::BlockArgument));
  KAVREL_TRY(parser.complete(list, SyntaxKind::BlockArgumentList));
  return parser.trivia();
}

// The words after which some operations write their next region, beyond
// the words every region-clause operation may use: the recipes of OpenACC
// name the regions that follow `init`.
std::span<const std::string_view> continuation_words(std::string_view name) {
  static constexpr std::string_view PRIVATE[] = {"destroy"};
  static constexpr std::string_view FIRSTPRIVATE[] = {"copy", "destroy"};
  static constexpr std::string_view REDUCTION[] = {"combiner", "destroy"};
  if (name == "acc.private.recipe") {
    return PRIVATE;
  }
  if (name == "acc.firstprivate.recipe") {
    return FIRSTPRIVATE;
  }
  if (name == "acc.reduction.recipe") {
    return REDUCTION;
  }
  return {};
}

// Whether one of `words` followed by a brace group that closes comes next.
bool named_region_follows(const Parser& parser, std::span<const std::string_view> words) {
  const std::uint32_t word = significant_from(parser, parser.position());
  if (parser.kind_at(word) != TokenKind::BareIdentifier ||
      std::ranges::find(words, parser.token_text(word)) == words.end()) {
    return false;
  }
  const std::uint32_t brace = significant_after(parser, word);
  return parser.kind_at(brace) == TokenKind::LBrace && closes_or_too_deep(parser, brace);
}

// The flags of a region-clause scan that decide its course.
struct RegionScan {
  bool stablehlo = false;
  bool reduce = false;
  bool parallel = false;
  bool forall = false;
  bool induction = false;
  bool applies = false;
  bool region_seen = false;
  // acc.loop: `control(%i : index) = (...)` declares typed induction
  // variables.
  bool control = false;
  // linalg.map and linalg.reduce: a parenthesized group right before the
  // region declares its typed block arguments (`(%in: f32, %out: f32) {`);
  // `arguments` holds while the scan is inside that group, and `body` is
  // the `{` after it, the only brace group read as their region: upstream
  // reads one before the group as the attribute dictionary.
  bool body_arguments = false;
  bool arguments = false;
  std::optional<std::uint32_t> body;
  // The first token after the operation's name, the dictionaries read
  // before the first region and the token after the last of them.
  std::uint32_t start = 0;
  std::uint8_t dictionaries = 0;
  std::uint32_t after_dictionary = 0;
  std::span<const std::string_view> words;
  // What upstream's form of the operation reads after its last region.
  dialect::RegionFormClauses form;

  // The two rules of OpenACC operations share a bit: no operation has both.
  std::uint8_t flags() const {
    return static_cast<std::uint8_t>(stablehlo | reduce << 1 | parallel << 2 | forall << 3 |
                                     induction << 4 | applies << 5 | region_seen << 6 |
                                     (control || !words.empty()) << 7);
  }
};

// result-types ::= `->` (`(` (type (`,` type)*)? `)` | type (`,` type)*)
// The results' types as a header writes them before the first region
// (`scf.if %c -> (i32) {`, `scf.index_switch %i -> i32, f32 case 1 {`) or
// as linalg.generic writes them after its region. Result: clean.
Result<bool> result_type_list(Parser& parser) {
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  bool clean = true;
  if (parser.at(TokenKind::LParen)) {
    KAVREL_TRY(parser.bump());
    for (;;) {
      KAVREL_TRY(parser.trivia());
      if (!is_type_start(parser.current())) {
        break;
      }
      KAVREL_TRY_VALUE(type, parser.type_syntax(0));
      KAVREL_TRY(parser.trivia());
      clean = clean && type;
      if (!parser.at(TokenKind::Comma)) {
        break;
      }
      KAVREL_TRY(parser.bump());
    }
    KAVREL_TRY_VALUE(closed, parser.expect(TokenKind::RParen));
    return clean && closed;
  }
  KAVREL_TRY_VALUE(first, parser.type_syntax(0));
  clean = first;
  while (next_is(parser, TokenKind::Comma)) {
    const auto after = parser.nth_nontrivia(1);
    if (!after || !is_type_start(*after)) {
      break;
    }
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY_VALUE(type, parser.type_syntax(0));
    clean = clean && type;
  }
  return clean;
}

// Whether the current `->` starts a list of result types.
bool at_result_types(const Parser& parser) {
  const auto next = parser.nth_nontrivia(1);
  return parser.at(TokenKind::Arrow) && next &&
         (is_type_start(*next) || *next == TokenKind::LParen);
}

// A result type list in a header. One that does not read as types is
// passed as plain tokens instead, as before such lists were read.
// Result: whether the list was read.
Result<bool> header_result_types(Parser& parser) {
  const grammar::Checkpoint start = parser.checkpoint();
  KAVREL_TRY_VALUE(clean, result_type_list(parser));
  if (!clean) {
    parser.rewind_shaped_operation(start);
    return false;
  }
  KAVREL_TRY(parser.trivia());
  return true;
}

// With `brace` a `{` after a region: whether the group holds attribute
// entries rather than a region body. The region-body test must say no, and
// the group must begin like a dictionary: a key followed by `=`, or by `,`
// or `}` (a unit attribute) unless the key is a bare name that the registry
// reads as an operation (`{return}`). Empty braces stay an empty region.
bool dictionary_at(const Parser& parser, std::uint32_t brace) {
  const std::uint32_t key = significant_after(parser, brace);
  const TokenKind kind = parser.kind_at(key);
  if (!is_key_token(kind)) {
    return false;
  }
  const TokenKind next = parser.kind_at(significant_after(parser, key));
  if (next == TokenKind::Equal) {
    return true;
  }
  if (next != TokenKind::Comma && next != TokenKind::RBrace) {
    return false;
  }
  if (kind != TokenKind::BareIdentifier) {
    return true;
  }
  const std::string_view word = parser.token_text(key);
  return !word.contains('.') && parser.registry().custom_operation(word) == nullptr;
}

// Whether the brace group at `brace` may be an attribute dictionary where
// the form reads nothing else: empty, or a key followed by `=`, `,` or `}`
// (`{a}` is the unit attribute `a`, whatever operation `a` may name).
bool dictionary_shaped(const Parser& parser, std::uint32_t brace) {
  const std::uint32_t key = significant_after(parser, brace);
  const TokenKind kind = parser.kind_at(key);
  if (kind == TokenKind::RBrace) {
    return true;
  }
  if (!is_key_token(kind)) {
    return false;
  }
  const TokenKind next = parser.kind_at(significant_after(parser, key));
  return next == TokenKind::Equal || next == TokenKind::Comma || next == TokenKind::RBrace;
}

// The dictionary after the last region, as the form reads it. Result: the
// token that follows, and whether what stands there is one the form reads;
// nothing is consumed when no dictionary is read.
struct TrailingDictionaryScan {
  std::uint32_t next = 0;
  bool read = false;
  bool refused = false;
};

TrailingDictionaryScan scan_trailing_dictionary(const Parser& parser,
                                                dialect::TrailingDictionary form) {
  using enum dialect::TrailingDictionary;
  const std::uint32_t next = significant_from(parser, parser.position());
  const bool keyword =
      parser.kind_at(next) == TokenKind::BareIdentifier && parser.token_text(next) == "attributes";
  const std::uint32_t brace = keyword ? significant_after(parser, next) : next;
  if (parser.kind_at(brace) != TokenKind::LBrace || !closes_or_too_deep(parser, brace)) {
    // A word `attributes` without its dictionary is left to what follows.
    return {next, false, false};
  }
  switch (form) {
    case Unknown:
      return {next, keyword || dictionary_at(parser, brace), false};
    case None:
      return {next, false, true};
    case Bare:
    case Keyword: {
      const bool read = keyword == (form == Keyword) && dictionary_shaped(parser, brace);
      return {next, read, !read};
    }
  }
  return {next, false, true};
}

// after-regions ::= (`attributes`? attr-dict)? result-types?
// What upstream writes after an operation's last region: its attribute
// dictionary (`scf.for ... { } {tag = 1 : i32}`, `scf.while ... do { }
// attributes {tag}`) and the results' types (linalg.generic on tensors),
// each only where the operation's form reads it. Consumes nothing when
// neither follows. Result: clean; a dictionary or result list where the
// form reads none is not.
Result<bool> after_last_region(Parser& parser, const dialect::RegionFormClauses& form) {
  const TrailingDictionaryScan dictionary = scan_trailing_dictionary(parser, form.dictionary);
  if (dictionary.refused) {
    return false;
  }
  std::uint32_t next = dictionary.next;
  if (dictionary.read) {
    KAVREL_TRY(parser.trivia());
    if (parser.kind_at(next) == TokenKind::BareIdentifier) {
      KAVREL_TRY(parser.bump());
      KAVREL_TRY(parser.trivia());
    }
    KAVREL_TRY(parser.attribute_dict());
    next = significant_from(parser, parser.position());
  }
  if (parser.kind_at(next) != TokenKind::Arrow) {
    return true;
  }
  if (!form.result_types) {
    return false;
  }
  KAVREL_TRY(parser.trivia());
  return at_result_types(parser) ? result_type_list(parser) : Result<bool>(false);
}

// After a region: whether the operation's next region follows, after a
// word or a comma; for a form upstream does not define, also a brace group
// right after the region that is no dictionary.
bool next_region_follows(const Parser& parser, const RegionScan& scan) {
  if (scan.form.known) {
    return region_continuation_follows(parser, false) || named_region_follows(parser, scan.words);
  }
  const std::uint32_t next = significant_from(parser, parser.position());
  if (parser.kind_at(next) == TokenKind::LBrace && dictionary_at(parser, next)) {
    return false;
  }
  return region_continuation_follows(parser, true) || named_region_follows(parser, scan.words);
}

// With the current `{` a dictionary before the first region: whether the
// form reads one in this place. Each form reads one there at most, but for
// linalg.generic's pair.
bool leading_dictionary_fits(const Parser& parser, const RegionScan& scan) {
  using enum dialect::LeadingDictionary;
  const std::uint32_t brace = parser.position();
  if (scan.dictionaries > 0 && scan.form.leading != AfterName) {
    return false;
  }
  switch (scan.form.leading) {
    case Unknown:
      return true;
    case None:
      return false;
    case AfterName:
      // linalg.generic reads a second one right after the first, before
      // its operand groups (`linalg.generic {traits} {a} ins(...)`).
      return brace == scan.start || (scan.dictionaries == 1 && brace == scan.after_dictionary);
    case AfterOperand:
      return significant_kind_before(parser, brace) == TokenKind::PercentIdentifier;
    case BeforeArguments: {
      const GroupScan group = scan_group(parser, brace);
      return group.closed &&
             parser.kind_at(significant_after(parser, group.close)) == TokenKind::LParen;
    }
    case Keyword:
      return word_before(parser, brace, "attributes");
  }
  return false;
}

// With the current `{` before the operation's first region: whether the
// form writes its first region here. Those that name it by a word write it
// only right after the word.
bool first_region_fits(const Parser& parser, const RegionScan& scan) {
  using enum dialect::FirstRegion;
  const std::uint32_t brace = parser.position();
  switch (scan.form.first_region) {
    case AfterHeader:
      return true;
    case AfterCase: {
      if (word_before(parser, brace, "default")) {
        return true;
      }
      // `case N` and `case -N`.
      std::optional<std::uint32_t> value = significant_index_before(parser, brace);
      if (!value || (parser.kind_at(*value) != TokenKind::Integer &&
                     parser.kind_at(*value) != TokenKind::WideInteger)) {
        return false;
      }
      const std::optional<std::uint32_t> sign = significant_index_before(parser, *value);
      if (sign && parser.kind_at(*sign) == TokenKind::Minus) {
        value = sign;
      }
      return word_before(parser, *value, "case");
    }
    case AfterInit:
      return word_before(parser, brace, "init");
  }
  return true;
}

// What a `{` at depth 0 was read as.
enum class BraceGroup : std::uint8_t {
  // A region another follows, or the dictionary before the first region.
  Continues,
  // The last region, with what the form reads after it.
  Ends,
  // A dictionary the form does not read there: a second one before the
  // first region, or one in a place where it writes none.
  Refused,
};

// A `{` at depth 0: a region (then maybe the next one) or a dictionary.
Result<BraceGroup> region_or_dictionary(Parser& parser, RegionScan& scan, bool& clean) {
  bool remembered = clean;
  bool body = false;
  if (scan.body_arguments) {
    body = scan.body == parser.position();
  } else if (scan.region_seen || first_region_fits(parser, scan)) {
    // Empty braces are an empty region, but where a form known to upstream
    // reads its dictionary, which no region of its stands beside.
    const bool dictionary_place = scan.form.known && leading_dictionary_fits(parser, scan);
    body = (parser.nth_nontrivia(1) == TokenKind::RBrace && !dictionary_place) ||
           parser.region_shaped_body();
  } else if (!leading_dictionary_fits(parser, scan)) {
    // No region of the form stands here, nor its dictionary.
    return BraceGroup::Refused;
  }
  if (scan.region_seen || body) {
    KAVREL_TRY(parser.region());
    scan.region_seen = true;
    if (!next_region_follows(parser, scan)) {
      KAVREL_TRY_VALUE(trailer, after_last_region(parser, scan.form));
      clean = clean && trailer;
      return BraceGroup::Ends;
    }
    KAVREL_TRY(parser.trivia());
    return BraceGroup::Continues;
  }
  if (!leading_dictionary_fits(parser, scan)) {
    return BraceGroup::Refused;
  }
  KAVREL_TRY(parser.attribute_dict());
  KAVREL_TRY(parser.trivia());
  ++scan.dictionaries;
  scan.after_dictionary = parser.position();
  clean = remembered;
  return BraceGroup::Continues;
}

// A `%name` among region clauses: a block argument or an operand use.
Status region_clause_value(Parser& parser, const RegionScan& scan, const CloserStack& stack,
                           bool& clean) {
  auto next = parser.nth_nontrivia(1);
  if ((scan.stablehlo || scan.arguments || (scan.control && scan.induction && !stack.empty())) &&
      next == TokenKind::Colon) {
    return clause_block_argument(parser, true);
  }
  if (next == TokenKind::Equal || (!stack.empty() && scan.induction)) {
    return clause_block_argument(parser, false);
  }
  KAVREL_TRY_VALUE(operand, shaped_operand(parser));
  clean = clean && operand;
  return parser.trivia();
}

// Side effects of a plain token among region clauses, before it is passed.
void note_region_plain_token(const Parser& parser, RegionScan& scan, const CloserStack& stack) {
  if (!stack.empty()) {
    return;
  }
  TokenKind kind = parser.current();
  if (scan.body_arguments && kind == TokenKind::LParen) {
    const GroupScan group = scan_group(parser, parser.position());
    // The group of an operand clause follows its word (`outs(%b : T)`).
    const bool declares = group.closed &&
                          significant_kind_before(parser, parser.position()) !=
                              TokenKind::BareIdentifier &&
                          parser.kind_at(significant_after(parser, group.close)) == TokenKind::LBrace;
    scan.arguments = declares && group.holds_operand;
    if (declares) {
      scan.body = significant_after(parser, group.close);
    }
  }
  if (scan.reduce && kind == TokenKind::BareIdentifier && at_word(parser, "applies")) {
    scan.applies = true;
  }
  if ((scan.forall && at_word(parser, "in")) ||
      ((scan.parallel || scan.control) && kind == TokenKind::Equal)) {
    scan.induction = false;
  }
  if (scan.control && kind == TokenKind::BareIdentifier && at_word(parser, "control")) {
    scan.induction = true;
  }
}

// clause-results ::= `->` (`(` type-list `)` | type) attr-dict?
// The results that end operand clauses. Upstream writes the operation's
// attributes after them (`acc.copyin varPtr(%a : memref<f32>) ->
// memref<f32> {dataClause = ...}`); a brace group there is read as that
// dictionary only when it is dictionary-shaped and closes, and only where
// the form reads one (`dictionary`): one left unread ends no operation, so
// the form does not match. Empty braces are the empty dictionary where the
// form is known to write its dictionary there (`known`). Result: clean.
Result<bool> clause_results(Parser& parser, bool dictionary, bool known) {
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  bool clean = true;
  if (parser.at(TokenKind::LParen)) {
    KAVREL_TRY(parser.type_list_with_count(0));
  } else {
    KAVREL_TRY_VALUE(result, parser.type_syntax(0));
    clean = result;
  }
  const std::uint32_t brace = significant_from(parser, parser.position());
  const bool empty = parser.kind_at(significant_after(parser, brace)) == TokenKind::RBrace;
  if (dictionary && parser.kind_at(brace) == TokenKind::LBrace &&
      (dictionary_at(parser, brace) || (known && empty)) && closes_or_too_deep(parser, brace)) {
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY(parser.attribute_dict());
  }
  return clean;
}

}  // namespace

bool named_delimited_rhs_contains_operand(const Parser& parser) {
  std::uint32_t key = significant_from(parser, parser.position());
  TokenKind key_kind = parser.kind_at(key);
  if (key_kind != TokenKind::String && key_kind != TokenKind::BareIdentifier) {
    return false;
  }
  std::uint32_t equal = significant_after(parser, key);
  if (parser.kind_at(equal) != TokenKind::Equal) {
    return false;
  }
  std::uint32_t open = significant_after(parser, equal);
  if (!closer_of(parser.kind_at(open))) {
    return false;
  }
  GroupScan scan = scan_group(parser, open);
  return scan.closed && scan.holds_operand;
}

bool region_continuation_follows(const Parser& parser, bool adjacent) {
  std::uint32_t word = significant_from(parser, parser.position());
  TokenKind kind = parser.kind_at(word);
  std::string_view text = parser.token_text(word);
  std::uint32_t brace = word;
  if (text == "do" || text == "else" || text == "default" || kind == TokenKind::Comma) {
    brace = significant_after(parser, word);
  } else if (text == "case") {
    std::uint32_t value = significant_after(parser, word);
    if (parser.kind_at(value) == TokenKind::Minus) {
      value = significant_after(parser, value);
    }
    if (parser.kind_at(value) != TokenKind::Integer &&
        parser.kind_at(value) != TokenKind::WideInteger) {
      return false;
    }
    brace = significant_after(parser, value);
  } else if (!adjacent) {
    return false;
  }
  if (parser.kind_at(brace) != TokenKind::LBrace) {
    return false;
  }
  return closes_or_too_deep(parser, brace);
}

// operand-clauses ::= (operand | key `=` value | attr-dict | token)*
//                     (`:` trailer | `->` results)
Result<bool> operand_clauses(Parser& parser, std::string_view name) {
  bool paired_name = name == "stablehlo.dot_general";
  CloserStack stack(parser.limits().max_delimiter_depth);
  ScanVisits visits(parser, OPERAND_CLAUSES);
  ClauseDictionaries dictionaries(name);
  bool clean = true;
  for (;;) {
    if (stack.empty() && visits.visit(paired_name ? 1 : 0)) {
      return false;
    }
    TokenKind kind = parser.current();
    // Outside delimiters, the end of the block or of the input and the start
    // of another operation end the clauses too: a form without a type trailer
    // (linalg.fill on memrefs) ends there, as MLIR reads it.
    if (stack.empty() && parser.shaped_operation_boundary(false)) {
      return clean && dictionaries.complete();
    }
    if (kind == TokenKind::Eof) {
      visits.fail();
      return false;
    }
    if (kind == TokenKind::PercentIdentifier) {
      KAVREL_TRY_VALUE(operand, shaped_operand(parser));
      KAVREL_TRY(parser.trivia());
      clean = clean && operand;
      continue;
    }
    if (stack.empty()) {
      if (at_trailer_colon(parser)) {
        KAVREL_TRY(parser.bump());
        KAVREL_TRY(parser.trivia());
        KAVREL_TRY_VALUE(trailer, type_trailer(parser, InputRule::Unchecked, true));
        return clean && trailer && dictionaries.complete();
      }
      if (kind == TokenKind::Arrow) {
        KAVREL_TRY_VALUE(results, clause_results(parser, dictionaries.admits_after_results(),
                                                 dictionaries.known_after_results()));
        return clean && results && dictionaries.complete();
      }
      if (kind == TokenKind::LBrace) {
        KAVREL_TRY(parser.attribute_dict());
        KAVREL_TRY(parser.trivia());
        // A second dictionary, or one where the form reads none, would be
        // dropped: upstream stops at it.
        if (!dictionaries.admit(at_clauses_end(parser))) {
          return false;
        }
        continue;
      }
      if (at_word(parser, "ins") || at_word(parser, "outs")) {
        dictionaries.note_group();
      }
      if (at_named_clause(parser)) {
        if (refused_attrs_clause(parser, name, false)) {
          visits.fail();
          return false;
        }
        bool paired = paired_name && (at_word(parser, "batching_dims") ||
                                      at_word(parser, "contracting_dims"));
        KAVREL_TRY_VALUE(clause, parser.inherent_attribute(paired));
        KAVREL_TRY(parser.trivia());
        clean = clean && clause;
        continue;
      }
    }
    KAVREL_TRY_VALUE(passed, plain_token(parser, stack, clean));
    if (!passed) {
      visits.fail();
      return false;
    }
  }
}

// region-clauses ::= (operand | block-argument | key `=` value | attr-dict
//                     | `:` trailer | region | token)*  with a region
Result<bool> region_clauses(Parser& parser, std::string_view name) {
  RegionScan scan;
  scan.stablehlo = name.starts_with("stablehlo.");
  scan.reduce = name == "stablehlo.reduce";
  scan.parallel = name == "scf.parallel";
  scan.forall = name == "scf.forall";
  scan.induction = scan.parallel || scan.forall;
  scan.control = name == "acc.loop";
  scan.body_arguments = name == "linalg.map" || name == "linalg.reduce";
  scan.words = continuation_words(name);
  scan.form = dialect::region_form_clauses(name);
  scan.start = parser.position();
  CloserStack stack(parser.limits().max_delimiter_depth);
  ScanVisits visits(parser, region_scanner(scan.form));
  bool clean = true;
  for (;;) {
    if (stack.empty()) {
      scan.arguments = false;
    }
    if (stack.empty() && visits.visit(scan.flags())) {
      return false;
    }
    TokenKind kind = parser.current();
    if (kind == TokenKind::Eof ||
        (stack.empty() && (kind == TokenKind::CaretIdentifier || kind == TokenKind::RBrace))) {
      if (scan.region_seen) {
        return clean;
      }
      visits.fail();
      return false;
    }
    if (stack.empty() && kind == TokenKind::LBrace) {
      KAVREL_TRY_VALUE(group, region_or_dictionary(parser, scan, clean));
      if (group == BraceGroup::Refused) {
        // The refusal depends on what the scan read before: no memo entry.
        return false;
      }
      if (group == BraceGroup::Ends) {
        return clean;
      }
      continue;
    }
    if (stack.empty() && at_trailer_colon(parser)) {
      KAVREL_TRY(parser.bump());
      KAVREL_TRY(parser.trivia());
      KAVREL_TRY_VALUE(trailer, type_trailer(parser, InputRule::Unchecked, false));
      KAVREL_TRY(parser.trivia());
      clean = clean && trailer;
      continue;
    }
    if (kind == TokenKind::PercentIdentifier) {
      KAVREL_TRY(region_clause_value(parser, scan, stack, clean));
      continue;
    }
    if (stack.empty() && at_result_types(parser)) {
      KAVREL_TRY_VALUE(read, header_result_types(parser));
      if (read) {
        continue;
      }
    }
    if (stack.empty() && at_named_clause(parser)) {
      if (refused_attrs_clause(parser, name, scan.form.attrs_clause)) {
        visits.fail();
        return false;
      }
      const bool attrs = scan.form.attrs_clause && at_word(parser, "attrs");
      KAVREL_TRY_VALUE(clause, parser.inherent_attribute(false));
      clean = clean && clause;
      KAVREL_TRY(parser.trivia());
      // linalg.generic writes its attrs clause right before its region, and
      // once: upstream reads no other clause after it.
      if (attrs && !parser.at(TokenKind::LBrace)) {
        visits.fail();
        return false;
      }
      if (!scan.applies) {
        continue;
      }
      // The named clause after `applies` ends a stablehlo.reduce.
      if (at_trailer_colon(parser)) {
        KAVREL_TRY(parser.bump());
        KAVREL_TRY(parser.trivia());
        KAVREL_TRY_VALUE(trailer, type_trailer(parser, InputRule::Unchecked, false));
        clean = clean && trailer;
      }
      return clean;
    }
    note_region_plain_token(parser, scan, stack);
    KAVREL_TRY_VALUE(passed, plain_token(parser, stack, clean));
    if (!passed) {
      visits.fail();
      return false;
    }
  }
}

}  // namespace kavrel::parser::custom
