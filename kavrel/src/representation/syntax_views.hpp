#pragma once
// Typed views over the flat syntax tree: small copyable {tree, node} handles
// that answer structural questions about one kind of node. Views never copy
// or change the tree and live no longer than it; every query walks the node
// array through the subtree ends.

#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "representation/node_ranges.hpp"
#include "representation/syntax_kind.hpp"
#include "representation/syntax_tree.hpp"
#include "source/source.hpp"

namespace kavrel::parser::syntax {

using representation::ChildIds;
using representation::KindPathIds;
using representation::KindSet;
using representation::NodeId;
using representation::SubtreeIds;
using representation::SyntaxKind;
using representation::SyntaxTree;
using source::TextRange;

// Navigation: SyntaxTree::children and SyntaxTree::subtree, and these.

// The direct children of one kind, in order; empty for an id outside the tree.
KindPathIds children_of_kind(const SyntaxTree& tree, NodeId node, SyntaxKind kind);
// Every node of the file of one kind, in preorder.
SubtreeIds typed(const SyntaxTree& tree, SyntaxKind kind);

// A lazy sequence of views of one type over a sequence of node ids.
template <typename View, typename Ids>
class ViewRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = View;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = View;

    iterator() = default;
    iterator(const SyntaxTree* tree, typename Ids::iterator at) : tree_(tree), at_(at) {}
    View operator*() const { return View(*tree_, *at_); }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++at_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

   private:
    const SyntaxTree* tree_ = nullptr;
    typename Ids::iterator at_;
  };

  ViewRange(const SyntaxTree& tree, Ids ids) : tree_(&tree), ids_(ids) {}
  iterator begin() const { return {tree_, ids_.begin()}; }
  iterator end() const { return {tree_, ids_.end()}; }
  bool empty() const { return begin() == end(); }

 private:
  const SyntaxTree* tree_;
  Ids ids_;
};

// Any node.
class SyntaxNode {
 public:
  SyntaxNode(const SyntaxTree& tree, NodeId node) : tree_(&tree), node_(node) {}
  const SyntaxTree& tree() const { return *tree_; }
  NodeId node() const { return node_; }
  // The node's kind; the node must exist.
  SyntaxKind kind() const;
  std::optional<TextRange> text_range() const { return tree_->text_range(node_); }
  friend bool operator==(const SyntaxNode& a, const SyntaxNode& b) {
    return a.tree_ == b.tree_ && a.node_ == b.node_;
  }

 private:
  const SyntaxTree* tree_;
  NodeId node_;
};

// The views below carry their node for the caller's own token and child
// queries; the node's kind is the one the producing query guarantees.
class BlockArgumentSyntax : public SyntaxNode {
 public:
  using SyntaxNode::SyntaxNode;
};

class OperandUseSyntax : public SyntaxNode {
 public:
  using SyntaxNode::SyntaxNode;
};

class ResultGroupSyntax : public SyntaxNode {
 public:
  using SyntaxNode::SyntaxNode;
};

class SuccessorSyntax : public SyntaxNode {
 public:
  using SyntaxNode::SyntaxNode;
  // The values passed to the target, one use each.
  ViewRange<OperandUseSyntax, KindPathIds> arguments() const;
};

class BlockSyntax : public SyntaxNode {
 public:
  using SyntaxNode::SyntaxNode;
  // The arguments of the block's label; empty for an entry block without one.
  ViewRange<BlockArgumentSyntax, KindPathIds> arguments() const;
};

class RegionSyntax : public SyntaxNode {
 public:
  using SyntaxNode::SyntaxNode;
  ViewRange<BlockSyntax, KindPathIds> blocks() const;
};

// An `Operation`, `DialectOperation` or `UnparsedCustomOperation` node.
class OperationSyntax : public SyntaxNode {
 public:
  using SyntaxNode::SyntaxNode;

  ViewRange<ResultGroupSyntax, KindPathIds> results() const;
  ViewRange<OperandUseSyntax, KindPathIds> operands() const;
  ViewRange<SuccessorSyntax, KindPathIds> successors() const;
  ViewRange<RegionSyntax, KindPathIds> regions() const;
  // The argument list of a function-like custom form.
  ViewRange<BlockArgumentSyntax, KindPathIds> arguments() const;
  std::optional<SyntaxNode> attributes() const;
  std::optional<SyntaxNode> properties() const;
  std::optional<SyntaxNode> trailing_location() const;

  // The operation name: a quoted generic name with its quotes, or a bare name.
  std::optional<TextRange> mnemonic_range() const;
  // The symbol the operation defines, as in `func.func @f`.
  std::optional<TextRange> leading_symbol_range() const;
  // A word between the name and the symbol, such as `private`.
  std::optional<TextRange> visibility_range() const;
  // From the `->` after a function-like argument list to the end of the
  // result list, before any `attributes` word or body.
  std::optional<TextRange> function_result_range(std::string_view source) const;
};

// The `File` root.
class FileSyntax : public SyntaxNode {
 public:
  explicit FileSyntax(const SyntaxTree& tree) : SyntaxNode(tree, SyntaxTree::ROOT) {}
  // Every operation node of the file in preorder, nested ones after their
  // parent, unparsed custom operations included.
  ViewRange<OperationSyntax, SubtreeIds> operations() const;
  ViewRange<RegionSyntax, SubtreeIds> regions() const;
};

// The kinds that FileSyntax::operations yields.
inline constexpr KindSet OPERATION_KINDS{SyntaxKind::Operation, SyntaxKind::DialectOperation,
                                         SyntaxKind::UnparsedCustomOperation};

}  // namespace kavrel::parser::syntax
