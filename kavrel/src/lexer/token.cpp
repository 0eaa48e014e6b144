/*
 * Turns token and diagnostic kinds into fixed text. Each lookup uses the enumerator's value as an
 * index into a constant table, so the rows must stand in enumerator order. The returned views
 * point at string literals and stay valid for the whole run.
 */
#include "lexer/token.hpp"

#include <array>

namespace kavrel::lexer {

namespace {

// Row i names the kind with value i. Two swapped rows would still compile and give wrong names, so
// a new kind's name goes at the position of its enumerator.
constexpr std::array<std::string_view, TOKEN_KIND_COUNT> TOKEN_KIND_NAMES = {
    "Whitespace",   "LineComment",       "String",          "BareIdentifier",
    "AtIdentifier", "PercentIdentifier", "CaretIdentifier", "ExclamationIdentifier",
    "HashIdentifier", "Dense",           "Sparse",          "DenseResource",
    "Integer",      "WideInteger",       "Float",           "IntType",
    "FloatType",    "IndexType",         "Complex",         "Loc",
    "Unknown",      "CallSite",          "Fused",           "Tuple",
    "Tensor",       "Vector",            "MemRef",          "AffineMap",
    "AffineSet",    "Mod",               "FloorDiv",        "CeilDiv",
    "Strided",      "X",                 "LParen",          "RParen",
    "LBrace",       "RBrace",            "LBracket",        "RBracket",
    "Less",         "Greater",           "Colon",           "Comma",
    "Equal",        "Plus",              "Star",            "Question",
    "VerticalBar",  "Minus",             "Slash",           "Arrow",
    "Ellipsis",     "FileMetadataBegin", "FileMetadataEnd", "Invalid",
    "Eof",          "DialectBody",
};
// A missing name would leave the last element an empty view, which this comparison catches at
// compile time.
static_assert(TOKEN_KIND_NAMES.back() == "DialectBody");
// Ties the count to the last enumerator: DialectBody is 57, so the count must be 58.
static_assert(static_cast<std::size_t>(TokenKind::DialectBody) + 1 == TOKEN_KIND_COUNT);

struct DiagnosticText {
  std::string_view name;
  std::string_view message;
};

// Rows follow DiagnosticKind: InvalidByte has the value 2 and so reads the third row.
constexpr std::array<DiagnosticText, 6> DIAGNOSTIC_TEXTS = {{
    {"FileLimit", "file size limit exceeded"},
    {"TokenLimit", "token limit exceeded"},
    {"InvalidByte", "invalid byte in input"},
    {"UnterminatedString", "unterminated string literal"},
    {"InvalidEscape", "invalid escape sequence"},
    {"InvalidIdentifier", "invalid identifier"},
}};

// A value outside the enumeration only arises from a cast of foreign data;
// it is named rather than read past the table.
constexpr std::string_view UNKNOWN_KIND = "<invalid kind>";

}  // namespace

std::string_view token_kind_name(TokenKind kind) {
  // The index is unsigned, so one upper bound check is enough: 57 gives "DialectBody", 58 the
  // fallback.
  const auto index = static_cast<std::size_t>(kind);
  return index < TOKEN_KIND_NAMES.size() ? TOKEN_KIND_NAMES[index] : UNKNOWN_KIND;
}

std::string_view diagnostic_kind_name(DiagnosticKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < DIAGNOSTIC_TEXTS.size() ? DIAGNOSTIC_TEXTS[index].name : UNKNOWN_KIND;
}

std::string_view diagnostic_message(DiagnosticKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < DIAGNOSTIC_TEXTS.size() ? DIAGNOSTIC_TEXTS[index].message : UNKNOWN_KIND;
}

}  // namespace kavrel::lexer
