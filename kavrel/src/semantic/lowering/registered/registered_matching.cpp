/*
 * Finds the custom lowering of each operation in a list and returns one entry per operation, in
 * the same order, empty where none applies. Both public matching functions end in match_with and
 * differ only in where the source text and the aliases come from. A Matcher serves one tree: it
 * cuts the name, looks up what the registry holds for it, cuts the further pieces that entry needs
 * and hands them to the shape, format or descriptor lowering. All nodes of a Matcher share one
 * context, so the cutting has to come before the lowering that reads it.
 */
#include "semantic/lowering/registered/registered_matching.hpp"

#include <string_view>
#include <unordered_map>
#include <variant>

#include "dialect/derived_results.hpp"
#include "dialect/keyword_clauses.hpp"
#include "semantic/lowering/registered/assembly_program_lowering.hpp"
#include "semantic/lowering/registered/context_cutting.hpp"
#include "semantic/lowering/registered/derived_result_lowering.hpp"
#include "semantic/lowering/registered/file_aliases.hpp"
#include "semantic/lowering/registered/format_lowering.hpp"
#include "semantic/lowering/registered/keyword_clause_lowering.hpp"
#include "semantic/lowering/registered/lower_hook_context.hpp"
#include "semantic/lowering/registered/shape_lowering.hpp"

namespace kavrel::semantic::lowering {
namespace {

using dialect::OperationShape;
using dialect::format::OperationFormat;
using representation::NodeId;
using representation::SyntaxKind;

// The shapes that hold an operation's keyword clauses among its own tokens:
// the binary, unary and variadic shapes read them by the table, and the
// operand clauses pass them as plain tokens (`math.fma %a, %b, %c
// fastmath<fast> : f32`).
bool reads_keyword_clauses(OperationShape shape) {
  return shape == OperationShape::BinaryOperands || shape == OperationShape::UnaryOperand ||
         shape == OperationShape::VariadicOperands || shape == OperationShape::OperandClauses;
}

// Matches the operation nodes of one tree, reusing one context.
class Matcher {
 public:
  // The aliases are held by reference, so the matchers of different trees work with the same ones
  // and the caller must keep them alive.
  Matcher(const representation::SyntaxTree& tree, const values::SourceText& source,
          const dialect::DialectRegistry& registry, FileAliases& aliases)
      : cutter_(tree, source), registry_(registry), aliases_(aliases), tree_(tree) {}

  // The sources are tried in a fixed order: alternatives, shape, format, descriptor. The first one
  // present decides, and if its lowering fails the result is none; the later ones are not tried.
  std::optional<MatchedLowering> match(NodeId node) {
    // The tree has to contain the node before its kind is read, so this order of tests matters.
    if (!tree_.contains(node) || tree_.node(node).kind == SyntaxKind::Operation ||
        !cutter_.cut_name(node, context_)) {
      return std::nullopt;
    }
    const NameEntries& entries = entries_of(context_.name);
    // Looking the name up before cutting the children spares that work for operations the registry
    // has no entry for.
    if (!entries.any()) {
      return std::nullopt;
    }
    cutter_.cut_children(node, context_);
    if (entries.alternatives != nullptr) {
      // The index comes from the syntax tree and the grammars from the registry, so it is checked
      // before use: with two grammars, 0 and 1 are valid and 2 gives no lowering.
      if (context_.alternative >= entries.alternatives->grammars.size()) {
        return std::nullopt;
      }
      const auto& grammar = entries.alternatives->grammars[context_.alternative];
      if (const auto* shape = std::get_if<OperationShape>(&grammar)) {
        return lower_shape(node, *shape, entries);
      }
      return lower_format(node, std::get<OperationFormat>(grammar), entries.call_target);
    }
    if (entries.shape != nullptr) {
      return lower_shape(node, entries.shape->shape, entries);
    }
    if (entries.format != nullptr) {
      return lower_format(node, entries.format->format, entries.call_target);
    }
    if (entries.descriptor != nullptr) {
      return lower_descriptor(node, *entries.descriptor);
    }
    return std::nullopt;
  }

 private:
  // What the registry holds for one name, looked up once per matching.
  struct NameEntries {
    // A null pointer means the registry has no such entry; several may be set for one name, and
    // match picks among them.
    const dialect::RegisteredAlternatives* alternatives = nullptr;
    const dialect::RegisteredShape* shape = nullptr;
    const dialect::RegisteredFormat* format = nullptr;
    const dialect::OperationDescriptor* descriptor = nullptr;
    std::optional<std::string_view> call_target;
    // The keyword clauses of an operation read by a shape.
    std::span<const dialect::KeywordClause> clauses;
    // Where its form takes its results from, when the clause shapes read it.
    dialect::DerivedResults derived = dialect::DerivedResults::Unlisted;

    bool any() const {
      return alternatives != nullptr || shape != nullptr || format != nullptr ||
             descriptor != nullptr;
    }
  };

  // The names view the source text, which outlives the matching.
  const NameEntries& entries_of(std::string_view name) {
    // A name with no entry is stored as well, so meeting it again costs one map lookup and no
    // registry calls. The returned reference stays valid when the map grows, as unordered_map does
    // not move its elements.
    auto [entry, added] = names_.try_emplace(name);
    if (added) {
      NameEntries& entries = entry->second;
      entries.alternatives = registry_.find_alternatives(name);
      entries.shape = registry_.find_shape(name);
      entries.format = registry_.find_format(name);
      entries.descriptor = registry_.custom_operation(name);
      // These three are read only by the shape and format paths, so a name known by its descriptor
      // alone keeps the defaults.
      if (entries.alternatives != nullptr || entries.shape != nullptr ||
          entries.format != nullptr) {
        entries.call_target = registry_.call_target_attribute(name);
        entries.clauses = dialect::keyword_clauses(name);
        entries.derived = dialect::derived_results(name);
      }
    }
    return entry->second;
  }

  // Runs in stages: cut the extra pieces this shape needs, lower the shape, let the derived
  // results rework the lowering, then add the keyword clauses. Each later stage is skipped when
  // there is no lowering to extend.
  std::optional<MatchedLowering> lower_shape(NodeId node, OperationShape shape,
                                             const NameEntries& entries) {
    const std::optional<std::string_view> call_target = entries.call_target;
    const std::span<const dialect::KeywordClause> clauses = entries.clauses;
    // Both kinds give no lowering without a symbol, so it has to be in the context before
    // lower_operation_shape runs.
    if (shape == OperationShape::FuncLike || shape == OperationShape::CallLike) {
      cutter_.cut_symbol(node, context_);
    }
    if (shape == OperationShape::FuncLike) {
      cutter_.cut_signature(node, context_);
    }
    if (shape == OperationShape::RegionClauses) {
      cutter_.cut_arrow_results(node, context_);
    }
    auto lowering = lower_operation_shape(shape, context_.name, context_, call_target);
    // Only the two clause shapes may take their results from a rule for the name; for other shapes
    // the table's answer is ignored.
    if (lowering && entries.derived != dialect::DerivedResults::Unlisted &&
        (shape == OperationShape::OperandClauses || shape == OperationShape::RegionClauses)) {
      lowering = derive_results(entries.derived, context_, aliases_, *std::move(lowering));
    }
    // The tokens are cut only when the name has a clause table, since nothing else here reads
    // them. From `,` `overflow` `<` `nsw` `>` the comma opens no clause and the other four tokens
    // become one entry.
    if (lowering && !clauses.empty() && reads_keyword_clauses(shape)) {
      cutter_.cut_clause_tokens(node, context_);
      lower_keyword_clauses(clauses, context_.clause_tokens, *lowering);
    }
    // The shape is kept in the result because reads_function_signature later tells function
    // definitions by it.
    return matched(std::string(context_.name), std::move(lowering),
                   static_cast<std::uint8_t>(shape));
  }

  std::optional<MatchedLowering> lower_format(NodeId node, const OperationFormat& format,
                                              std::optional<std::string_view> call_target) {
    cutter_.cut_function_types(node, context_);
    // The symbol is needed only by a format that captures a callee; lower_operation_format gives
    // none if that capture has no symbol.
    if (format.has_callee_capture()) {
      cutter_.cut_symbol(node, context_);
    }
    auto lowering = lower_operation_format(format, context_, call_target);
    return matched(std::string(context_.name), std::move(lowering), MatchedLowering::NO_SHAPE);
  }

  // A descriptor can bring a built-in program, a native hook or both. The program goes first, and
  // the hook gets its turn when there is no program or the program yields nothing.
  std::optional<MatchedLowering> lower_descriptor(NodeId node,
                                                  const dialect::OperationDescriptor& descriptor) {
    if (descriptor.program) {
      using dialect::AssemblyProgram;
      const AssemblyProgram program = *descriptor.program;
      // Only these three programs get the symbol cut, and only a function gets its signature cut
      // as well.
      if (program == AssemblyProgram::Module || program == AssemblyProgram::Function ||
          program == AssemblyProgram::Call) {
        cutter_.cut_symbol(node, context_);
      }
      if (program == AssemblyProgram::Function) {
        cutter_.cut_signature(node, context_);
      }
      if (auto lowering = lower_assembly_program(program, context_)) {
        // The match carries the descriptor's own name, which reads_function_signature uses to look
        // the operation up again.
        return matched(std::string(descriptor.name), to_declarative(*std::move(lowering)),
                       MatchedLowering::NO_SHAPE);
      }
    }
    if (descriptor.lower == nullptr) {
      return std::nullopt;
    }
    // A hook may read any piece of the operation.
    cutter_.cut_symbol(node, context_);
    cutter_.cut_signature(node, context_);
    cutter_.cut_function_types(node, context_);
    // The hook sees the shared context as const and writes its answer into the empty optional
    // beside it.
    dialect::LowerHookContext hook{context_, std::nullopt};
    // Both are required: a hook that returns true without setting a lowering counts as one that
    // declined.
    if (!descriptor.lower(hook) || !hook.lowering) {
      return std::nullopt;
    }
    return matched(std::string(descriptor.name), to_declarative(*std::move(hook.lowering)),
                   MatchedLowering::NO_SHAPE);
  }

  // Lets the callers pass on a failed lowering without testing it; the name and the lowering are
  // moved into the result.
  static std::optional<MatchedLowering> matched(std::string name,
                                                std::optional<DeclarativeLowering> lowering,
                                                std::uint8_t shape) {
    if (!lowering) {
      return std::nullopt;
    }
    return MatchedLowering{std::move(name), *std::move(lowering), shape};
  }

  ContextCutter cutter_;
  RegisteredLoweringContext context_;
  const dialect::DialectRegistry& registry_;
  FileAliases& aliases_;
  const representation::SyntaxTree& tree_;
  // Kept for the life of the matcher, so a name that occurs a thousand times in a tree is looked
  // up in the registry once.
  std::unordered_map<std::string_view, NameEntries> names_;
};

// The result has one entry per operation at the same index, including the empty ones, so callers
// can pair the two lists by position.
std::vector<std::optional<MatchedLowering>> match_with(
    std::span<const parser::syntax::OperationSyntax> operations, const values::SourceText& text,
    const dialect::DialectRegistry& registry, FileAliases& aliases) {
  std::vector<std::optional<MatchedLowering>> matched;
  if (operations.empty()) {
    return matched;
  }
  // Each entry is written once: the array is large for large files.
  matched.reserve(operations.size());
  // Trees are compared by address, with the first operation's tree as the common one.
  const representation::SyntaxTree* tree = &operations.front().tree();
  Matcher matcher(*tree, text, registry, aliases);
  for (const parser::syntax::OperationSyntax& operation : operations) {
    // Views of one file share its tree; a view of another tree is matched
    // on its own. Trees of one source share its tokens, so the text read
    // without comments is the same for both.
    if (&operation.tree() != tree) {
      // This matcher starts with an empty context and name cache, so the registry is asked again
      // for each such operation, while the aliases are shared.
      Matcher other(operation.tree(), text, registry, aliases);
      matched.push_back(other.match(operation.node()));
      continue;
    }
    matched.push_back(matcher.match(operation.node()));
  }
  return matched;
}

}  // namespace

bool reads_function_signature(const dialect::DialectRegistry& registry,
                              const MatchedLowering& matched) {
  // A recorded shape settles the question for shaped operations. NO_SHAPE covers formats and
  // descriptors alike, so for those the descriptor's program has to be checked too.
  if (matched.shape == static_cast<std::uint8_t>(OperationShape::FuncLike)) {
    return true;
  }
  const dialect::OperationDescriptor* descriptor = registry.operation(matched.name);
  return matched.shape == MatchedLowering::NO_SHAPE && descriptor != nullptr &&
         descriptor->program == dialect::AssemblyProgram::Function;
}

std::vector<std::optional<MatchedLowering>> match_registered_operations(
    std::span<const parser::syntax::OperationSyntax> operations, const source::Source& source,
    const dialect::DialectRegistry& registry) {
  // Has to come before front(), which must not be called on an empty span.
  if (operations.empty()) {
    return {};
  }
  const representation::SyntaxTree& tree = operations.front().tree();
  const values::SourceText text(source.bytes(), tree.tokens());
  // The aliases are collected from the first operation's tree and its text, so the text must be
  // built before them.
  FileAliases aliases(tree, text);
  return match_with(operations, text, registry, aliases);
}

// For a caller that already has the source text and both alias tables, so neither is built again.
// An empty list is handled in match_with.
std::vector<std::optional<MatchedLowering>> match_registered_operations(
    std::span<const parser::syntax::OperationSyntax> operations, const values::SourceText& text,
    const dialect::DialectRegistry& registry, const values::AliasTable& type_aliases,
    const values::AliasTable& attribute_aliases) {
  FileAliases aliases(type_aliases, attribute_aliases);
  return match_with(operations, text, registry, aliases);
}

}  // namespace kavrel::semantic::lowering
