#include "representation/syntax_tree.hpp"

#include <limits>
#include <utility>

#include "representation/event_words.hpp"
#include "support/huge_pages.hpp"
#include "support/hot_inline.hpp"

namespace kavrel::representation {

namespace {

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// One pass over the events with an explicit stack of open nodes, so the
// depth of the input never reaches the call stack.
class TreeBuilder {
 public:
  TreeBuilder(std::span<std::uint32_t> events, std::size_t token_total,
              std::optional<std::size_t> node_bound)
      : events_(events), token_total_(token_total), node_bound_(node_bound) {}

  std::expected<std::vector<FlatNode>, CompactError> build() {
    // Every completed start becomes one node: sizing the array up front
    // spares the copies of a growing array and a final shrink.
    std::size_t completed = 0;
    if (node_bound_) {
      completed = *node_bound_;
    } else {
      for (const std::uint32_t word : events_) {
        completed += events::form(word) == events::COMPLETED_START ? 1 : 0;
      }
    }
    nodes_.reserve(completed);
    support::advise_huge_pages(nodes_.data(), completed * sizeof(FlatNode));
    const std::size_t count = events_.size();
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t word = events_[i];
      switch (events::form(word)) {
        case events::TOKEN:
          // Tokens are most of the stream and come in runs; the run is
          // checked in a loop of its own.
          if (stack_.empty()) {
            return std::unexpected(CompactError::TokenOutsideNode);
          }
          if (auto run = token_run(i); !run) {
            return std::unexpected(run.error());
          } else {
            i = *run;
          }
          break;
        case events::FINISH:
          if (auto closed = close(word); !closed) {
            return std::unexpected(closed.error());
          }
          break;
        case events::COMPLETED_START:
          if (leaf(i)) {
            i += 2;
            break;
          }
          if (auto opened = open_with_forward_parents(i); !opened) {
            return std::unexpected(opened.error());
          }
          break;
        default:
          // Open starts are abandoned markers or nodes already opened.
          break;
      }
    }
    if (!stack_.empty()) {
      return std::unexpected(CompactError::UnclosedNode);
    }
    if (!root_seen_) {
      return std::unexpected(CompactError::EmptyEventStream);
    }
    if (token_counter_ != token_total_) {
      return std::unexpected(CompactError::IncompleteRoot);
    }
    return std::move(nodes_);
  }

 private:
  struct OpenNode {
    std::uint32_t node = 0;
    bool child_error = false;
  };

  // Most nodes hold a single token: start, token, finish. Such a node inside
  // an open parent is made whole at once, without passing through the stack;
  // anything else is left to the general steps.
  KAVREL_HOT_INLINE bool leaf(std::size_t at) {
    const std::uint32_t word = events_[at];
    // The counter stays below 2^30 so that TOKEN | counter is a token word.
    if (at + 2 >= events_.size() || events::forward_parent(word) != 0 || stack_.empty() ||
        token_counter_ >= events::TOKEN_INDEX_LIMIT ||
        events_[at + 1] != (events::TOKEN | static_cast<std::uint32_t>(token_counter_)) ||
        events::form(events_[at + 2]) != events::FINISH || token_counter_ >= token_total_ ||
        events::kind_bits(word) >= SYNTAX_KIND_COUNT || nodes_.size() >= U32_MAX) {
      return false;
    }
    const std::uint8_t error = (events_[at + 2] & events::ERROR_BIT) != 0 ? 1 : 0;
    nodes_.push_back(FlatNode{.first_token = static_cast<std::uint32_t>(token_counter_),
                              .token_count = 1,
                              .subtree_end = static_cast<std::uint32_t>(nodes_.size() + 1),
                              .kind = static_cast<SyntaxKind>(events::kind_bits(word)),
                              .error = error,
                              .subtree_error = error});
    if (error != 0) {
      stack_.back().child_error = true;
    }
    ++token_counter_;
    return true;
  }

  // A node started by precede() sits later in the stream than the node it
  // encloses; following the forward-parent links opens the outermost first.
  std::expected<void, CompactError> open_with_forward_parents(std::size_t at) {
    const std::uint32_t first = events_[at];
    if (events::forward_parent(first) == 0) {
      // The usual case: a node without a preceding parent opens alone. Its
      // word needs no overwriting: only starts reached through a chain are
      // met a second time.
      return open(first);
    }
    chain_.clear();
    std::size_t index = at;
    while (true) {
      const std::uint32_t word = events_[index];
      chain_.push_back(word);
      events_[index] = events::OPEN_START;
      const std::uint32_t distance = events::forward_parent(word);
      if (distance == 0) {
        break;
      }
      index += distance;
      if (index >= events_.size()) {
        return std::unexpected(CompactError::InvalidForwardParent);
      }
      if (events::form(events_[index]) != events::COMPLETED_START) {
        break;
      }
    }
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
      if (auto opened = open(*it); !opened) {
        return opened;
      }
    }
    return {};
  }

  KAVREL_HOT_INLINE std::expected<void, CompactError> open(std::uint32_t word) {
    if (stack_.empty() && root_seen_) {
      return std::unexpected(CompactError::MultipleRoots);
    }
    root_seen_ = true;
    const std::uint32_t kind = events::kind_bits(word);
    if (kind >= SYNTAX_KIND_COUNT || token_counter_ > U32_MAX || nodes_.size() >= U32_MAX) {
      return std::unexpected(CompactError::RepresentationLimit);
    }
    stack_.push_back({static_cast<std::uint32_t>(nodes_.size()), false});
    nodes_.push_back(FlatNode{.first_token = static_cast<std::uint32_t>(token_counter_),
                              .kind = static_cast<SyntaxKind>(kind)});
    return {};
  }

  // Consumes the token events from `first` on while they continue the token
  // sequence; returns the index of the last one.
  std::expected<std::size_t, CompactError> token_run(std::size_t first) {
    std::uint64_t counter = token_counter_;
    std::size_t i = first;
    const std::size_t count = events_.size();
    while (true) {
      const std::uint32_t word = events_[i];
      if ((word & events::PAYLOAD_MASK) != counter || counter >= token_total_) {
        return std::unexpected(CompactError::InvalidTokenIndex);
      }
      ++counter;
      if (i + 1 == count || events::form(events_[i + 1]) != events::TOKEN) {
        break;
      }
      ++i;
    }
    token_counter_ = counter;
    return i;
  }

  KAVREL_HOT_INLINE std::expected<void, CompactError> close(std::uint32_t word) {
    if (stack_.empty()) {
      return std::unexpected(CompactError::UnmatchedFinish);
    }
    const OpenNode open = stack_.back();
    stack_.pop_back();
    FlatNode& node = nodes_[open.node];
    const std::uint64_t token_count = token_counter_ - node.first_token;
    if (token_count > U32_MAX || nodes_.size() > U32_MAX) {
      return std::unexpected(CompactError::RepresentationLimit);
    }
    node.token_count = static_cast<std::uint32_t>(token_count);
    node.subtree_end = static_cast<std::uint32_t>(nodes_.size());
    node.error = (word & events::ERROR_BIT) != 0 ? 1 : 0;
    const bool subtree_error = node.error != 0 || open.child_error;
    node.subtree_error = subtree_error ? 1 : 0;
    if (!stack_.empty() && subtree_error) {
      stack_.back().child_error = true;
    }
    return {};
  }

  std::span<std::uint32_t> events_;
  std::size_t token_total_;
  std::optional<std::size_t> node_bound_;
  std::vector<FlatNode> nodes_;
  std::vector<OpenNode> stack_;
  std::vector<std::uint32_t> chain_;
  std::uint64_t token_counter_ = 0;
  bool root_seen_ = false;
};

}  // namespace

std::expected<SyntaxTree, CompactError> SyntaxTree::from_packed_events(
    std::vector<std::uint32_t>&& events, lexer::TokenTable tokens) {
  std::vector<std::uint32_t> consumed = std::move(events);
  return build(std::move(consumed), std::move(tokens), std::nullopt);
}

std::expected<SyntaxTree, CompactError> SyntaxTree::from_packed_events(
    std::vector<std::uint32_t>&& events, lexer::TokenTable tokens, std::size_t node_bound) {
  std::vector<std::uint32_t> consumed = std::move(events);
  return build(std::move(consumed), std::move(tokens), node_bound);
}

std::expected<SyntaxTree, CompactError> SyntaxTree::build(std::vector<std::uint32_t> consumed,
                                                          lexer::TokenTable tokens,
                                                          std::optional<std::size_t> node_bound) {
  auto nodes = TreeBuilder(consumed, tokens.size(), node_bound).build();
  if (!nodes) {
    return std::unexpected(nodes.error());
  }
  SyntaxTree tree;
  tree.nodes_ = std::move(*nodes);
  tree.tokens_ = std::move(tokens);
  return tree;
}

std::expected<SyntaxTree, CompactError> SyntaxTree::from_packed_events(
    std::span<const std::uint32_t> events, lexer::TokenTable tokens) {
  // Building marks consumed starts in the stream, so it works on a copy.
  return from_packed_events(std::vector<std::uint32_t>(events.begin(), events.end()),
                            std::move(tokens));
}

SyntaxTree SyntaxTree::from_parts(std::vector<FlatNode> nodes, std::vector<lexer::Token> tokens) {
  SyntaxTree tree;
  tree.nodes_ = std::move(nodes);
  tree.tokens_ = lexer::TokenTable::from_tokens(tokens);
  return tree;
}

SyntaxTree::SyntaxTree(SyntaxTree&& other) noexcept
    : nodes_(std::move(other.nodes_)),
      tokens_(std::move(other.tokens_)),
      operation_ids_(std::move(other.operation_ids_)) {}

// Swapping leaves the other tree whole: its nodes and the cache computed
// from them stay together.
SyntaxTree& SyntaxTree::operator=(SyntaxTree&& other) noexcept {
  nodes_.swap(other.nodes_);
  tokens_.swap(other.tokens_);
  operation_ids_.swap(other.operation_ids_);
  return *this;
}

}  // namespace kavrel::representation
