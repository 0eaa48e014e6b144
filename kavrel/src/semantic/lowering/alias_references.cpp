#include "semantic/lowering/alias_references.hpp"

#include <cstdint>
#include <format>
#include <string_view>
#include <vector>

#include "semantic/lowering/values/semantic_diagnostics.hpp"

namespace kavrel::semantic::lowering {
namespace {

using lexer::TokenKind;

// Follows a definition's value token by token to tell whether a `#name`
// stands for a location: inside `loc(...)`, but not in the metadata of a
// fused location (`loc(fused<#meta>[...])`), which is an attribute.
class LocationScope {
 public:
  void step(TokenKind kind, TokenKind next_significant) {
    if (lexer::is_trivia(kind)) {
      return;
    }
    switch (kind) {
      case TokenKind::Loc:
        loc_follows_ = next_significant == TokenKind::LParen;
        return;
      case TokenKind::Fused:
        metadata_follows_ = in_location() && next_significant == TokenKind::Less;
        return;
      case TokenKind::LParen:
        if (loc_follows_) {
          location_starts_.push_back(parentheses_);
        }
        ++parentheses_;
        break;
      case TokenKind::RParen:
        --parentheses_;
        if (!location_starts_.empty() && parentheses_ == location_starts_.back()) {
          location_starts_.pop_back();
        }
        break;
      case TokenKind::Less:
        if (metadata_follows_ || metadata_angles_ > 0) {
          ++metadata_angles_;
        }
        break;
      case TokenKind::Greater:
        if (metadata_angles_ > 0) {
          --metadata_angles_;
        }
        break;
      default:
        break;
    }
    loc_follows_ = false;
    metadata_follows_ = false;
  }

  bool in_location() const { return !location_starts_.empty() && metadata_angles_ == 0; }

 private:
  std::vector<std::int64_t> location_starts_;
  std::int64_t parentheses_ = 0;
  std::int64_t metadata_angles_ = 0;
  bool loc_follows_ = false;
  bool metadata_follows_ = false;
};

// Whether a `#` or `!` token names an alias: a name that is no result
// number, holds no dialect's `.` and carries no body.
bool names_alias(std::string_view name, TokenKind next) {
  return name.size() >= 2 && !(name[1] >= '0' && name[1] <= '9') &&
         name.find('.') == std::string_view::npos && next != TokenKind::Less;
}

void report_definition(LoweringContext& context, std::uint32_t first, std::uint32_t end) {
  const lexer::TokenSpan tokens = context.tree.tokens();
  const auto next_significant = [&](std::uint32_t at) {
    for (std::uint32_t i = at + 1; i < end; ++i) {
      if (!lexer::is_trivia(tokens.kind(i))) {
        return tokens.kind(i);
      }
    }
    return TokenKind::Eof;
  };
  std::uint32_t at = first;
  while (at < end && tokens.kind(at) != TokenKind::Equal) {
    ++at;
  }
  LocationScope scope;
  for (++at; at < end; ++at) {
    const TokenKind kind = tokens.kind(at);
    // Only the keywords look ahead, so a long run of trivia costs no more
    // than its length.
    const bool keyword = kind == TokenKind::Loc || kind == TokenKind::Fused;
    scope.step(kind, keyword ? next_significant(at) : TokenKind::Eof);
    if (kind != TokenKind::HashIdentifier && kind != TokenKind::ExclamationIdentifier) {
      continue;
    }
    const source::TextRange range{tokens.start(at), tokens.end(at)};
    const std::string_view name = context.source.slice(range);
    const TokenKind next = at + 1 < end ? tokens.kind(at + 1) : TokenKind::Eof;
    if (!names_alias(name, next)) {
      continue;
    }
    if (kind == TokenKind::ExclamationIdentifier) {
      if (!context.type_aliases.contains(name)) {
        values::push_diagnostic(context.document, SemanticDiagnosticKind::Type, range,
                                std::format("unresolved type alias `{}`", name));
      }
    } else if (!context.attribute_aliases.contains(name)) {
      const bool location = scope.in_location();
      values::push_diagnostic(
          context.document,
          location ? SemanticDiagnosticKind::UnresolvedReference : SemanticDiagnosticKind::Attribute,
          range, std::format("unresolved {} alias `{}`", location ? "location" : "attribute", name));
    }
  }
}

}  // namespace

void report_undefined_alias_references(LoweringContext& context) {
  const lexer::TokenSpan tokens = context.tree.tokens();
  for (const representation::NodeId node : context.syntax.alias_definitions) {
    const auto& flat = context.tree.node(node);
    if (flat.token_count < 2 || flat.first_token >= tokens.size() ||
        flat.token_count > tokens.size() - flat.first_token) {
      continue;
    }
    // The name is the first token; the value follows the `=`.
    report_definition(context, flat.first_token + 1, flat.first_token + flat.token_count);
  }
}

}  // namespace kavrel::semantic::lowering
