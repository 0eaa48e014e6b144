#include "semantic/values/dialect_spelling.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "lexer/byte_class.hpp"
#include "lexer/dialect_body.hpp"

namespace kavrel::semantic::values {
namespace {

// The dialects mlir-opt registers, in byte order. Their parsers read a body
// through MLIR's lexer; mlir-opt keeps the body of any other dialect as a
// string.
constexpr std::array<std::string_view, 50> REGISTERED_DIALECTS{
    "acc",        "affine",        "amdgpu",  "arith",  "arm_neon", "arm_sme",  "arm_sve",
    "async",      "bufferization", "builtin", "cf",     "complex",  "dlti",     "emitc",
    "func",       "gpu",           "index",   "irdl",   "linalg",   "llvm",     "math",
    "memref",     "ml_program",    "mpi",     "nvgpu",  "nvvm",     "omp",      "pdl",
    "pdl_interp", "ptr",           "quant",   "rocdl",  "scf",      "shape",    "shard",
    "smt",        "sparse_tensor", "spirv",   "tensor", "test",     "test_dyn", "test_irdl_to_cpp",
    "tosa",       "transform",     "ub",      "vector", "wasmssa",  "x86",      "xegpu",
    "xevm",
};
static_assert(std::ranges::is_sorted(REGISTERED_DIALECTS));

// Whether mlir-opt registers the dialect of the name `name` (`quant.uniform`,
// `llvm`): the part before its first dot.
bool registered_dialect(std::string_view name) {
  return std::ranges::binary_search(REGISTERED_DIALECTS, name.substr(0, name.find('.')));
}

// MLIR's lexer skips these four and no other byte.
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes at which a plain run of a spelling stops to look: white space,
// a quote, the `/` that may begin a comment and the sigils that may begin
// a nested dialect name.
constexpr std::array<bool, 256> RUN_STOP = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view(" \t\n\r\"/!#")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}();

bool is_class(char c, std::uint8_t klass) {
  return lexer::bytes::is(static_cast<std::uint8_t>(c), klass);
}
constexpr bool is_sigil(char c) { return c == '!' || c == '#' || c == '@' || c == '%' || c == '^'; }
constexpr bool is_one_of(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

// A token that ends with one of these takes nothing after it into itself,
// and a token that begins with one of the second set (or a sigil) takes
// nothing before it; the pairs below are the exceptions.
constexpr std::string_view ENDS_TOKEN = ",()[]{}<>:=*?+|-\"";
constexpr std::string_view STARTS_TOKEN = ",()[]{}<>:=*?+|-\"!#@%^";

// Two bytes that read as one token, or as a comment, when they touch.
bool joins(char left, char right) {
  switch (left) {
    case '-':
      return right == '>';
    case ':':
      return right == ':';
    case '<':
    case '>':
      return right == '=';
    case '=':
      return right == '=' || right == '>';
    case '/':
      return right == '/' || right == '*';
    case '*':
      return right == '/';
    default:
      return false;
  }
}

// A spelling cut into the pieces of its token form: the part before
// `verbatim` whole, then runs of its own bytes (string literals whole) and
// single spaces where white space must stay.
class TokenPieces {
 public:
  TokenPieces(std::string_view text, std::size_t verbatim) : text_(text), at_(verbatim) {}

  // The next piece; empty once the text is used up.
  std::string_view next() {
    if (!started_) {
      started_ = true;
      if (at_ > 0) {
        return text_.substr(0, at_);
      }
    }
    while (at_ < text_.size()) {
      if (separates(at_)) {
        std::size_t end = at_;
        while (end < text_.size() && separates(end)) {
          end = is_space(text_[end]) ? end + 1 : comment_end(end);
        }
        const bool keep = at_ > 0 && end < text_.size() && keeps_space(at_, end);
        gap_ = {at_, end};
        at_ = end;
        if (keep) {
          return " ";
        }
        continue;
      }
      std::size_t end = at_;
      while (end < text_.size() && !separates(end)) {
        end = past_opaque_part(end);
        while (end < text_.size() && !RUN_STOP[static_cast<unsigned char>(text_[end])]) {
          ++end;
        }
      }
      const std::string_view run = text_.substr(at_, end - at_);
      at_ = end;
      return run;
    }
    return {};
  }

 private:
  // Whether the byte at `at` begins white space or a `//` comment, which
  // MLIR's lexer reads alike between two tokens.
  bool separates(std::size_t at) const {
    return is_space(text_[at]) ||
           (text_[at] == '/' && at + 1 < text_.size() && text_[at + 1] == '/');
  }

  // The end of the comment that begins at `at`: the line's end, a line
  // feed or a carriage return, which is not part of it.
  std::size_t comment_end(std::size_t at) const {
    const std::size_t end = text_.find_first_of("\n\r", at);
    return end == std::string_view::npos ? text_.size() : end;
  }

  // Past the byte at `at`, or past the whole of what MLIR keeps as
  // written when it begins there: a string literal, and the name and body
  // of a dialect mlir-opt does not register (`!foo.bar<a  b>` inside
  // `!llvm.array<2 x !foo.bar<a  b>>`), in which nothing is white space
  // or a comment.
  std::size_t past_opaque_part(std::size_t at) const {
    const char c = text_[at];
    if (c == '"') {
      return lexer::string_literal_end(text_, at);
    }
    if ((c != '!' && c != '#') || at + 1 >= text_.size() ||
        !lexer::may_carry_dialect_body(text_[at + 1])) {
      return at + 1;
    }
    std::size_t name_end = at + 1;
    while (name_end < text_.size() && is_class(text_[name_end], lexer::bytes::SUFFIX)) {
      ++name_end;
    }
    if (name_end >= text_.size() || text_[name_end] != '<' ||
        registered_dialect(text_.substr(at + 1, name_end - at - 1))) {
      return at + 1;
    }
    const lexer::DialectBodyEnd body = lexer::dialect_body_end(text_, name_end + 1);
    return body.closed ? body.end + 1 : text_.size();
  }

  // Whether the white space from `from` to `to` separates two tokens that
  // would read differently without it.
  bool keeps_space(std::size_t from, std::size_t to) const {
    const char left = text_[from - 1];
    const char right = text_[to];
    // `! a`, `@ "s"`, `!a.b <...>` and `%a -b`: a sigil name takes in what
    // touches it, and a dialect name takes a body only when `<` touches it.
    if (is_sigil(left) || ((is_class(right, lexer::bytes::SUFFIX) || right == '<') &&
                           is_class(left, lexer::bytes::SUFFIX) && in_sigil_name(from - 1))) {
      return true;
    }
    // The exponent of a float: `1.0e -2`, `1.0e- 2`.
    if (((left == 'e' || left == 'E') && (right == '+' || right == '-')) ||
        ((left == '+' || left == '-') && from >= 2 &&
         (text_[from - 2] == 'e' || text_[from - 2] == 'E'))) {
      return true;
    }
    if (joins(left, right)) {
      return true;
    }
    // MLIR's dimension lists read `2 x i32` as `2xi32`; the `x` after an
    // integer or `?` is a separator whatever touches it.
    if ((right == 'x' && (left == '?' || ends_integer(from - 1))) ||
        (left == 'x' && is_dimension_x(from - 1))) {
      return false;
    }
    return !is_one_of(left, ENDS_TOKEN) && !is_one_of(right, STARTS_TOKEN);
  }

  // Whether byte `at` belongs to a sigil name such as `%a-1` or `!a.b`.
  bool in_sigil_name(std::size_t at) const {
    std::size_t begin = at + 1;
    while (begin > 0 && is_class(text_[begin - 1], lexer::bytes::SUFFIX)) {
      --begin;
    }
    return begin > 0 && is_sigil(text_[begin - 1]);
  }

  // Whether byte `at` ends an integer token other than `0`, whose `0x`
  // would begin a hexadecimal number.
  bool ends_integer(std::size_t at) const {
    if (!is_class(text_[at], lexer::bytes::DIGIT)) {
      return false;
    }
    std::size_t begin = at;
    while (begin > 0 && is_class(text_[begin - 1], lexer::bytes::DIGIT)) {
      --begin;
    }
    if (begin == at && text_[at] == '0') {
      return false;
    }
    return (begin == 0 || !is_class(text_[begin - 1], lexer::bytes::IDENTIFIER)) &&
           !in_sigil_name(at);
  }

  // Whether the `x` at `at` stands alone after an integer or `?`, with
  // white space and comments between or not.
  bool is_dimension_x(std::size_t at) const {
    const std::size_t before = at == gap_.second ? gap_.first : at;
    return before > 0 && (text_[before - 1] == '?' || ends_integer(before - 1));
  }

  std::string_view text_;
  std::size_t at_;
  bool started_ = false;
  // The last white space (and comments) passed over: its start and end.
  std::pair<std::size_t, std::size_t> gap_{0, 0};
};

// Feeds a byte stream given in pieces to a hasher a word at a time, and its
// length last, so that the same bytes hash alike however they are cut.
class PieceHasher {
 public:
  explicit PieceHasher(ValueHasher& hasher) : hasher_(hasher) {}

  void add(std::string_view bytes) {
    length_ += bytes.size();
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, bytes.data(), n);
      used_ += n;
      bytes.remove_prefix(n);
      if (used_ == buffer_.size()) {
        flush();
      }
    }
  }

  void finish() {
    // The last word is padded with zeros.
    const std::size_t padded = (used_ + 7) / 8 * 8;
    std::memset(buffer_.data() + used_, 0, padded - used_);
    used_ = padded;
    flush();
    hasher_.add(length_);
  }

 private:
  void flush() {
    for (std::size_t at = 0; at < used_; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, buffer_.data() + at, 8);
      hasher_.add(word);
    }
    used_ = 0;
  }

  ValueHasher& hasher_;
  std::array<char, 64> buffer_;
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
};

// Whether `text` belongs to a dialect that mlir-opt registers (`!quant.`,
// `#llvm.`, ...).
bool compares_by_tokens(std::string_view text) {
  if (text.size() < 2 || (text.front() != '!' && text.front() != '#')) {
    return false;
  }
  const std::string_view rest = text.substr(1);
  return registered_dialect(rest.substr(0, rest.find('<')));
}

// The length of the part of `text` that compares byte for byte: nothing for
// a dialect that compares by tokens; otherwise the name and the body, the
// whole text when the body is not closed. What follows, an attribute's
// `: type`, is MLIR's to read, token by token.
std::size_t verbatim_length(std::string_view text) {
  if (compares_by_tokens(text)) {
    return 0;
  }
  // Only a `:` can begin what follows the body.
  if (text.size() < 2 || (text.front() != '!' && text.front() != '#') ||
      text.find(':') == std::string_view::npos) {
    return text.size();
  }
  std::size_t at = 1;
  while (at < text.size() && is_class(text[at], lexer::bytes::SUFFIX)) {
    ++at;
  }
  if (at >= text.size() || text[at] != '<') {
    return at;
  }
  const lexer::DialectBodyEnd body = lexer::dialect_body_end(text, at + 1);
  return body.closed ? body.end + 1 : text.size();
}

}  // namespace

bool same_dialect_spelling(std::string_view a, std::string_view b) {
  if (a == b) {
    return true;
  }
  TokenPieces x(a, verbatim_length(a));
  TokenPieces y(b, verbatim_length(b));
  std::string_view p;
  std::string_view q;
  while (true) {
    if (p.empty()) {
      p = x.next();
    }
    if (q.empty()) {
      q = y.next();
    }
    if (p.empty() || q.empty()) {
      return p.empty() && q.empty();
    }
    const std::size_t n = std::min(p.size(), q.size());
    if (p.substr(0, n) != q.substr(0, n)) {
      return false;
    }
    p.remove_prefix(n);
    q.remove_prefix(n);
  }
}

bool registered_dialect_name(std::string_view name) {
  if (!name.empty() && (name.front() == '!' || name.front() == '#')) {
    name.remove_prefix(1);
  }
  return registered_dialect(name);
}

std::vector<std::pair<std::size_t, std::size_t>> dialect_body_comments(std::string_view name,
                                                                       std::string_view body) {
  std::vector<std::pair<std::size_t, std::size_t>> comments;
  if (!registered_dialect_name(name)) {
    return comments;
  }
  std::size_t at = 0;
  while (at < body.size()) {
    const char c = body[at];
    if (c == '"') {
      at = lexer::string_literal_end(body, at);
      continue;
    }
    if (c == '/' && at + 1 < body.size() && body[at + 1] == '/') {
      const std::size_t end = std::min(body.find_first_of("\n\r", at), body.size());
      comments.emplace_back(at, end);
      at = end;
      continue;
    }
    if ((c == '!' || c == '#') && at + 1 < body.size() &&
        lexer::may_carry_dialect_body(body[at + 1])) {
      // A nested dialect name: the body of one mlir-opt does not register
      // holds no comment.
      std::size_t name_end = at + 1;
      while (name_end < body.size() && is_class(body[name_end], lexer::bytes::SUFFIX)) {
        ++name_end;
      }
      if (name_end < body.size() && body[name_end] == '<' &&
          !registered_dialect(body.substr(at + 1, name_end - at - 1))) {
        const lexer::DialectBodyEnd nested = lexer::dialect_body_end(body, name_end + 1);
        at = nested.closed ? nested.end + 1 : body.size();
        continue;
      }
      at = name_end;
      continue;
    }
    ++at;
  }
  return comments;
}

void add_dialect_spelling(ValueHasher& hasher, std::string_view text) {
  PieceHasher pieces_hasher(hasher);
  TokenPieces pieces(text, verbatim_length(text));
  for (std::string_view piece = pieces.next(); !piece.empty(); piece = pieces.next()) {
    pieces_hasher.add(piece);
  }
  pieces_hasher.finish();
}

}  // namespace kavrel::semantic::values
