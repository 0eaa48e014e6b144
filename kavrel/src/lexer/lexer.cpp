#include "lexer/lexer.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "lexer/byte_class.hpp"
#include "lexer/dialect_body.hpp"
#include "lexer/keyword.hpp"
#include "support/checked.hpp"
#include "support/hot_inline.hpp"

namespace kavrel::lexer {

namespace {

using enum TokenKind;

// What the first byte of a token decides; the switch over it compiles to a
// jump table.
enum class Start : std::uint8_t {
  Invalid, Whitespace, Slash, Quote, Hash, Sigil, At, LowerX, Identifier, Digit, Punctuation,
  Minus, Dot, LBrace,
};

struct Dispatch {
  std::array<Start, 256> start{};
  // The token kind of one-byte punctuation and of the sigils `!`, `%`, `^`.
  std::array<TokenKind, 256> kind{};
};

inline constexpr Dispatch DISPATCH = [] {
  Dispatch d;
  d.start.fill(Start::Invalid);
  d.kind.fill(Invalid);
  for (std::size_t c : {0x09u, 0x0Au, 0x0Cu, 0x0Du, 0x20u}) {
    d.start[c] = Start::Whitespace;
  }
  for (int c = 'A'; c <= 'Z'; ++c) {
    d.start[static_cast<std::size_t>(c)] = Start::Identifier;
  }
  for (int c = 'a'; c <= 'z'; ++c) {
    d.start[static_cast<std::size_t>(c)] = Start::Identifier;
  }
  for (int c = '0'; c <= '9'; ++c) {
    d.start[static_cast<std::size_t>(c)] = Start::Digit;
  }
  d.start['_'] = Start::Identifier;
  d.start['x'] = Start::LowerX;
  d.start['/'] = Start::Slash;
  d.start['"'] = Start::Quote;
  d.start['#'] = Start::Hash;
  d.start['@'] = Start::At;
  d.start['-'] = Start::Minus;
  d.start['.'] = Start::Dot;
  d.start['{'] = Start::LBrace;
  const std::pair<unsigned char, TokenKind> sigils[] = {
      {'!', ExclamationIdentifier}, {'%', PercentIdentifier}, {'^', CaretIdentifier}};
  for (auto [c, kind] : sigils) {
    d.start[c] = Start::Sigil;
    d.kind[c] = kind;
  }
  const std::pair<unsigned char, TokenKind> punctuation[] = {
      {'(', LParen},   {')', RParen},   {'*', Star},     {'+', Plus},     {',', Comma},
      {':', Colon},    {'<', Less},     {'=', Equal},    {'>', Greater},  {'?', Question},
      {'[', LBracket}, {']', RBracket}, {'}', RBrace},   {'|', VerticalBar}};
  for (auto [c, kind] : punctuation) {
    d.start[c] = Start::Punctuation;
    d.kind[c] = kind;
  }
  return d;
}();

// Token kinds after which an `x` separates dimensions: a size, the `]` of a
// scalable dimension, an unranked `*` or a dynamic `?`.
bool ends_dimension(TokenKind kind) {
  return kind == Integer || kind == RBracket || kind == Star || kind == Question;
}

class Lexer {
 public:
  Lexer(std::span<const std::uint8_t> bytes, Lexed& out)
      : data_(bytes.data()),
        length_(support::checked_u32(bytes.size())),
        table_(out.tokens),
        tokens_(out.tokens),
        diagnostics_(out.diagnostics) {}

  void run(std::uint64_t max_file_bytes, std::size_t max_tokens) {
    if (length_ > max_file_bytes) {
      diagnose(0, length_, DiagnosticKind::FileLimit);
    }
    reserve_tokens(max_tokens);
    std::uint32_t offset = 0;
    // Every token before Eof takes at least one byte, so a limit of at
    // least the length can never be reached and needs no check per token.
    if (max_tokens >= length_) {
      token_room_ = max_tokens;
      while (offset < length_) {
        offset = lex_token(offset);
        // A single blank between two tokens is the most frequent token of
        // all; taking it here spares a poorly predicted jump-table dispatch.
        if (data_[offset] == ' ' && !bytes::is(data_[offset + 1], bytes::WHITESPACE)) {
          push(offset, offset + 1, Whitespace);
          ++offset;
        }
      }
    } else {
      while (offset < length_) {
        if (tokens_.size() >= max_tokens) {
          push(offset, length_, Invalid);
          diagnose(offset, length_, DiagnosticKind::TokenLimit);
          break;
        }
        token_room_ = max_tokens - tokens_.size();
        offset = lex_token(offset);
      }
    }
    push(length_, length_, Eof);
    tokens_.finish(length_);
  }

 private:
  // MLIR text averages between two and three bytes per token, whitespace
  // tokens included; reserving for two spares the regrowth copies of large
  // inputs, and capacity that is never touched costs no resident memory. The
  // cap (768 MiB of tokens) keeps a huge input of few tokens from asking for
  // more address space than the machine would grant.
  void reserve_tokens(std::size_t max_tokens) {
    constexpr std::size_t RESERVE_CAP = std::size_t{1} << 26;
    const std::size_t estimate = std::min({std::size_t{length_} / 2, max_tokens, RESERVE_CAP}) + 1;
    table_.reserve(estimate);
    tokens_.reload();
  }

  // The byte at `offset`, for offsets up to the length: the Source keeps a 0
  // byte after the input, and 0 belongs to no byte class and matches no
  // punctuation, so every run and every lookahead stops at the end of input.
  // Lookahead of two bytes reads the second only after the first matched a
  // non-zero byte, which keeps it within the input plus that 0.
  std::uint8_t peek(std::uint32_t offset) const { return data_[offset]; }

  // Tokens are pushed in order and without gaps, so `end` is the next
  // token's start and is not stored.
  void push(std::uint32_t start, [[maybe_unused]] std::uint32_t end, TokenKind kind) {
    tokens_.push(start, kind);
  }

  void diagnose(std::uint32_t start, std::uint32_t end, DiagnosticKind kind) {
    diagnostics_.push_back(Diagnostic{start, end, kind});
  }

  std::uint32_t skip(std::uint32_t offset, std::uint8_t klass) const {
    while (bytes::is(peek(offset), klass)) {
      ++offset;
    }
    return offset;
  }

  std::uint32_t emit(std::uint32_t start, std::uint32_t end, TokenKind kind) {
    push(start, end, kind);
    return end;
  }

  KAVREL_HOT_INLINE std::uint32_t lex_token(std::uint32_t start) {
    const std::uint8_t byte = data_[start];
    const Start what = DISPATCH.start[byte];
    // One-byte punctuation is nearly half of all tokens: a conditional
    // branch for it ahead of the jump table.
    if (what == Start::Punctuation) {
      return emit(start, start + 1, DISPATCH.kind[byte]);
    }
    if (what == Start::Identifier) {
      return identifier(start);
    }
    if (what == Start::Digit) {
      return number(start);
    }
    if (what == Start::Sigil) {
      return sigil(start, DISPATCH.kind[byte]);
    }
    switch (what) {
      case Start::Whitespace:
        return emit(start, skip(start + 1, bytes::WHITESPACE), Whitespace);
      case Start::Identifier:
        return identifier(start);
      case Start::Digit:
        return number(start);
      case Start::Punctuation:
        return emit(start, start + 1, DISPATCH.kind[byte]);
      case Start::Sigil:
        return sigil(start, DISPATCH.kind[byte]);
      case Start::Hash:
        if (peek(start + 1) == '-' && peek(start + 2) == '}') {
          return emit(start, start + 3, FileMetadataEnd);
        }
        return sigil(start, HashIdentifier);
      case Start::At:
        return at_identifier(start);
      case Start::Quote:
        return emit(start, string(start, start + 1), String);
      case Start::LowerX:
        if (is_dimension_separator(start)) {
          return emit(start, start + 1, X);
        }
        return identifier(start);
      case Start::Slash:
        if (peek(start + 1) == '/') {
          return line_comment(start);
        }
        return emit(start, start + 1, Slash);
      case Start::Minus:
        if (peek(start + 1) == '>') {
          return emit(start, start + 2, Arrow);
        }
        return emit(start, start + 1, Minus);
      case Start::Dot:
        if (peek(start + 1) == '.' && peek(start + 2) == '.') {
          return emit(start, start + 3, Ellipsis);
        }
        return invalid(start, DiagnosticKind::InvalidByte);
      case Start::LBrace:
        if (peek(start + 1) == '-' && peek(start + 2) == '#') {
          return emit(start, start + 3, FileMetadataBegin);
        }
        return emit(start, start + 1, LBrace);
      case Start::Invalid:
        break;
    }
    return invalid(start, DiagnosticKind::InvalidByte);
  }

  // One byte that starts nothing valid becomes its own Invalid token.
  std::uint32_t invalid(std::uint32_t start, DiagnosticKind why) {
    diagnose(start, start + 1, why);
    return emit(start, start + 1, Invalid);
  }

  std::uint32_t line_comment(std::uint32_t start) {
    std::uint32_t end = start + 2;
    for (std::uint8_t byte = data_[end]; byte != '\n' && byte != '\r'; byte = data_[++end]) {
      if (byte == 0 && end == length_) {
        break;
      }
    }
    return emit(start, end, LineComment);
  }

  KAVREL_HOT_INLINE std::uint32_t identifier(std::uint32_t start) {
    const std::uint32_t end = skip(start + 1, bytes::IDENTIFIER);
    return emit(start, end, classify_identifier(data_ + start, end - start));
  }

  // A digit after the sigil takes only digits (%12abc is %12 then abc);
  // anything else takes the suffix-identifier bytes, `-` included.
  KAVREL_HOT_INLINE std::uint32_t sigil(std::uint32_t start, TokenKind kind) {
    const std::uint8_t next = peek(start + 1);
    if (bytes::is(next, bytes::DIGIT)) {
      return emit(start, skip(start + 2, bytes::DIGIT), kind);
    }
    if (bytes::is(next, bytes::SUFFIX_START)) {
      const std::uint32_t end = emit(start, skip(start + 2, bytes::SUFFIX), kind);
      if (peek(end) == '<' && (kind == HashIdentifier || kind == ExclamationIdentifier) &&
          token_room_ > 1) {
        return dialect_body(end);
      }
      return end;
    }
    return invalid(start, DiagnosticKind::InvalidIdentifier);
  }

  // The `<` at `less` after a dialect name, and the body after it as one
  // token, which the main loop's `>` (or whatever stopped the body) follows.
  // Within a token limit the body is taken only when both tokens fit.
  std::uint32_t dialect_body(std::uint32_t less) {
    const std::uint32_t from = emit(less, less + 1, Less);
    if (token_room_ <= 2) {
      return from;
    }
    const std::string_view text(reinterpret_cast<const char*>(data_), length_);
    const DialectBodyEnd body = dialect_body_end(text, from, [this](std::size_t quote) {
      const auto at = static_cast<std::uint32_t>(quote);
      return std::size_t{string(at, at + 1)};
    });
    const auto end = static_cast<std::uint32_t>(body.end);
    return end > from ? emit(from, end, DialectBody) : from;
  }

  std::uint32_t at_identifier(std::uint32_t start) {
    const std::uint8_t next = peek(start + 1);
    if (next == '"') {
      return emit(start, string(start, start + 2), AtIdentifier);
    }
    if (bytes::is(next, bytes::LETTER) || next == '_') {
      return emit(start, skip(start + 2, bytes::IDENTIFIER), AtIdentifier);
    }
    return invalid(start, DiagnosticKind::InvalidIdentifier);
  }

  KAVREL_HOT_INLINE std::uint32_t number(std::uint32_t start) {
    if (data_[start] == '0' && peek(start + 1) == 'x' && bytes::is(peek(start + 2), bytes::HEX) &&
        !in_dimension_list()) {
      const std::uint32_t end = skip(start + 3, bytes::HEX);
      // "0x" and 16 digits still fit 64 bits.
      return emit(start, end, end - start > 18 ? WideInteger : Integer);
    }
    std::uint32_t end = skip(start + 1, bytes::DIGIT);
    // As in MLIR, only a fraction makes a float, and an exponent follows a
    // fraction only: `1e3` is the integer `1` and the identifier `e3`.
    if (peek(end) != '.') {
      return emit(start, end, Integer);
    }
    end = skip(end + 1, bytes::DIGIT);
    if (const std::uint8_t e = peek(end); e == 'e' || e == 'E') {
      std::uint32_t digits = end + 1;
      if (const std::uint8_t sign = peek(digits); sign == '+' || sign == '-') {
        ++digits;
      }
      if (bytes::is(peek(digits), bytes::DIGIT)) {
        end = skip(digits + 1, bytes::DIGIT);
      }
    }
    return emit(start, end, Float);
  }

  // The kind of the last token before `index` that is not trivia, with
  // `index` moved onto it; Eof when there is none (Eof is pushed only at the
  // end). Looked up only at an `x` or a `0x`, so the hot path of pushing a
  // token keeps no state for it.
  TokenKind significant_before(std::size_t& index) const {
    while (index > 0 && is_trivia(tokens_.kind(index - 1))) {
      --index;
    }
    return index == 0 ? Eof : tokens_.kind(index - 1);
  }

  // In the dimension list of a shaped type "0x" is a size of 0 and its
  // separator (tensor<0xf32>, memref<4x0xbf16>), never a hexadecimal number.
  bool in_dimension_list() const {
    std::size_t index = tokens_.size();
    const TokenKind last = significant_before(index);
    if (last == X) {
      return true;
    }
    if (last != Less) {
      return false;
    }
    // Token index - 1 is the `<`; the shaped type's keyword must come before it.
    --index;
    const TokenKind keyword = significant_before(index);
    return keyword == Tensor || keyword == Vector || keyword == MemRef;
  }

  // `x` is a dimension separator only between a dimension and what can
  // follow one (4x8xf32, ?x4, [4]x8, *xf32); otherwise it starts a word.
  bool is_dimension_separator(std::uint32_t start) const {
    if (start + 1 >= length_) {
      return false;
    }
    std::size_t index = tokens_.size();
    if (!ends_dimension(significant_before(index))) {
      return false;
    }
    return bytes::is(peek(skip_trivia(start + 1)), bytes::AFTER_X);
  }

  // Past white space and `//` comments, which separate tokens alike: a
  // shape may go on after a comment on the next line.
  std::uint32_t skip_trivia(std::uint32_t offset) const {
    for (offset = skip(offset, bytes::WHITESPACE); peek(offset) == '/' && peek(offset + 1) == '/';
         offset = skip(offset, bytes::WHITESPACE)) {
      while (offset < length_ && peek(offset) != '\n' && peek(offset) != '\r') {
        ++offset;
      }
    }
    return offset;
  }

  // The body of a string literal whose opening quote is already taken;
  // returns where the token ends. Escapes are checked, not decoded.
  std::uint32_t string(std::uint32_t token_start, std::uint32_t offset) {
    while (true) {
      while (!bytes::STRING_STOP[data_[offset]]) {
        ++offset;
      }
      const std::uint8_t byte = data_[offset];
      if (byte == '"') {
        return offset + 1;
      }
      if (byte == '\\') {
        offset = escape(offset);
      } else if (byte != 0) {
        diagnose(token_start, offset, DiagnosticKind::UnterminatedString);  // a line break
        return offset;
      } else if (offset < length_) {
        ++offset;  // a 0 byte inside the input is ordinary content
      } else {
        break;
      }
    }
    diagnose(token_start, length_, DiagnosticKind::UnterminatedString);
    return length_;
  }

  // An escape at the backslash at `offset`; returns the offset after it. A
  // backslash as the last byte is taken and leaves the string unterminated.
  std::uint32_t escape(std::uint32_t offset) {
    if (offset + 1 >= length_) {
      return length_;
    }
    const std::uint8_t next = data_[offset + 1];
    if (next == '"' || next == '\\' || next == 'n' || next == 't') {
      return offset + 2;
    }
    if (bytes::is(next, bytes::HEX) && bytes::is(peek(offset + 2), bytes::HEX)) {
      return offset + 3;
    }
    diagnose(offset, offset + 2, DiagnosticKind::InvalidEscape);
    return offset + 2;
  }

  const std::uint8_t* data_;
  std::uint32_t length_;
  // How many tokens may still be pushed before the token limit.
  std::size_t token_room_ = 0;
  TokenTable& table_;
  TokenAppender tokens_;
  std::vector<Diagnostic>& diagnostics_;
};

}  // namespace

Lexed lex_with_limits(const source::Source& source, std::uint64_t max_file_bytes,
                      std::size_t max_tokens) {
  Lexed out;
  Lexer(source.bytes(), out).run(max_file_bytes, max_tokens);
  return out;
}

Lexed lex(const source::Source& source) {
  return lex_with_limits(source, NO_FILE_LIMIT, NO_TOKEN_LIMIT);
}

}  // namespace kavrel::lexer
