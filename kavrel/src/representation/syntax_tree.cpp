#include "representation/syntax_tree.hpp"

#include <limits>
#include <utility>

#include "representation/event_words.hpp"
#include "support/hot_inline.hpp"
#include "support/huge_pages.hpp"

namespace kavrel::representation {

namespace {

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// One pass over the events with an explicit stack of open nodes, so the
// depth of the input never reaches the call stack. Nodes are written straight
// into their slots of an array sized once.
class TreeBuilder {
 public:
  // The stream is all of `words` but the last word, which is overwritten
  // with a stop for the scans that look ahead.
  TreeBuilder(std::span<std::uint32_t> words, std::size_t token_total,
              std::optional<std::size_t> node_bound)
      : events_(words.first(words.size() - 1)),
        stop_(&words.back()),
        token_total_(token_total),
        node_bound_(node_bound) {}

  std::expected<NodeArray, CompactError> build() {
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
    // Node ids are 32-bit: a stream with more nodes stops at the limit.
    capacity_ = std::min<std::uint64_t>(completed, U32_MAX);
    nodes_ = NodeArray::with_capacity(capacity_);
    support::advise_huge_pages(nodes_.slot(0), capacity_ * sizeof(FlatNode));
    // An open start ends every run of token words and every look at the
    // words after a start; the loop below never processes it.
    *stop_ = events::OPEN_START;
    const auto built = token_total_ < events::TOKEN_INDEX_LIMIT ? run<true>() : run<false>();
    if (!built) {
      return std::unexpected(built.error());
    }
    return std::move(nodes_);
  }

 private:
  // The pass over the events, filling nodes_. Arrays of fewer tokens than
  // an event word can index take the token runs in one comparison per word.
  template <bool Small>
  std::expected<void, CompactError> run() {
    const std::uint32_t* const words = events_.data();
    const std::uint32_t* const end = words + events_.size();
    std::uint64_t counter = 0;
    for (const std::uint32_t* word = words; word < end;) {
      switch (events::form(*word)) {
        case events::TOKEN: {
          if (depth_ == 0) {
            return std::unexpected(CompactError::TokenOutsideNode);
          }
          const std::uint32_t* const run_start = word;
          if (!token_run<Small>(word, counter) || word == run_start) {
            return std::unexpected(CompactError::InvalidTokenIndex);
          }
          continue;
        }
        case events::FINISH:
          if (auto closed = close<Small>(*word, counter); !closed) {
            return std::unexpected(closed.error());
          }
          break;
        case events::COMPLETED_START:
          if (events::forward_parent(*word) != 0) {
            const auto at = static_cast<std::size_t>(word - words);
            if (auto opened = open_chain(at, counter); !opened) {
              return std::unexpected(opened.error());
            }
            break;
          }
          if (auto opened = open_here<Small>(word, counter); !opened) {
            return std::unexpected(opened.error());
          }
          continue;
        default:
          // Open starts are abandoned markers or nodes already opened.
          break;
      }
      ++word;
    }
    nodes_.set_size(size_);
    if (depth_ != 0) {
      return std::unexpected(CompactError::UnclosedNode);
    }
    if (size_ == 0) {
      return std::unexpected(CompactError::EmptyEventStream);
    }
    if (counter != token_total_) {
      return std::unexpected(CompactError::IncompleteRoot);
    }
    return {};
  }

  // Whether a token counter or count exceeds a node field. Below 2^30
  // tokens in all (Small) none can.
  template <bool Small>
  static bool too_many_tokens(std::uint64_t count) {
    if constexpr (Small) {
      return false;
    } else {
      return count > U32_MAX;
    }
  }

  // Consumes the token words in sequence at `word`, possibly none. False
  // when they went past the last token; a token word out of sequence stops
  // the run and is left for the caller.
  template <bool Small>
  KAVREL_HOT_INLINE bool token_run(const std::uint32_t*& word, std::uint64_t& counter) const {
    if constexpr (Small) {
      events::consume_token_run(word, counter);
    } else {
      events::consume_token_run_checked(word, counter);
    }
    return counter <= token_total_;
  }

  // Opens the node of the completed start at `word`, which has no preceding
  // parent, and takes the tokens that follow it. Most nodes hold tokens
  // only (a name, a type keyword, a value use and the trivia after it): when
  // a finish follows them the node is made whole at once, without passing
  // through the stack. `word` ends after the last word taken.
  template <bool Small>
  KAVREL_HOT_INLINE std::expected<void, CompactError> open_here(const std::uint32_t*& word,
                                                                std::uint64_t& counter) {
    // The first node opened is the root; any later node opens inside it.
    if (depth_ == 0 && size_ != 0) {
      return std::unexpected(CompactError::MultipleRoots);
    }
    const std::uint32_t kind_bits = events::kind_bits(*word);
    if (kind_bits >= SYNTAX_KIND_COUNT || too_many_tokens<Small>(counter) || size_ >= capacity_) {
      return std::unexpected(CompactError::RepresentationLimit);
    }
    const auto kind = static_cast<SyntaxKind>(kind_bits);
    const auto id = static_cast<std::uint32_t>(size_++);
    const auto first = static_cast<std::uint32_t>(counter);
    if (!token_run<Small>(++word, counter)) {
      return std::unexpected(CompactError::InvalidTokenIndex);
    }
    const std::uint32_t next = *word;
    if (events::form(next) != events::FINISH) {
      ::new (nodes_.slot(id)) FlatNode{.first_token = first, .kind = kind};
      push(id);
      return {};
    }
    if (too_many_tokens<Small>(counter - first)) {
      return std::unexpected(CompactError::RepresentationLimit);
    }
    const std::uint8_t error = (next & events::ERROR_BIT) != 0 ? 1 : 0;
    ::new (nodes_.slot(id)) FlatNode{.first_token = first,
                                     .token_count = static_cast<std::uint32_t>(counter - first),
                                     .subtree_end = id + 1,
                                     .kind = kind,
                                     .error = error,
                                     .subtree_error = error};
    if (error != 0 && depth_ != 0) {
      nodes_.slot(stack_[depth_ - 1])->subtree_error = 1;
    }
    ++word;
    return {};
  }

  void push(std::uint32_t id) {
    if (depth_ == stack_.size()) {
      stack_.resize(std::max<std::size_t>(64, stack_.size() * 2));
    }
    stack_[depth_++] = id;
  }

  // A node started by precede() sits later in the stream than the node it
  // encloses; following the forward-parent links from the start at `at`
  // opens the outermost first. The starts of the chain are marked consumed,
  // since the stream meets them again later.
  std::expected<void, CompactError> open_chain(std::size_t at, std::uint64_t counter) {
    const std::size_t count = events_.size();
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
      if (index >= count) {
        return std::unexpected(CompactError::InvalidForwardParent);
      }
      if (events::form(events_[index]) != events::COMPLETED_START) {
        break;
      }
    }
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
      if (auto opened = open(*it, counter); !opened) {
        return opened;
      }
    }
    return {};
  }

  // Opens a node on the stack; its extent is filled in when it closes.
  KAVREL_HOT_INLINE std::expected<void, CompactError> open(std::uint32_t word,
                                                           std::uint64_t counter) {
    // The same checks as open_here(), whose copy stays inline in the hot loop.
    if (depth_ == 0 && size_ != 0) {
      return std::unexpected(CompactError::MultipleRoots);
    }
    const std::uint32_t kind = events::kind_bits(word);
    if (kind >= SYNTAX_KIND_COUNT || counter > U32_MAX || size_ >= capacity_) {
      return std::unexpected(CompactError::RepresentationLimit);
    }
    push(static_cast<std::uint32_t>(size_));
    ::new (nodes_.slot(size_)) FlatNode{.first_token = static_cast<std::uint32_t>(counter),
                                        .kind = static_cast<SyntaxKind>(kind)};
    ++size_;
    return {};
  }

  // A child's subtree error has already been marked on this node when it
  // closed, so the node's own flag completes it.
  template <bool Small>
  KAVREL_HOT_INLINE std::expected<void, CompactError> close(std::uint32_t word,
                                                            std::uint64_t counter) {
    if (depth_ == 0) {
      return std::unexpected(CompactError::UnmatchedFinish);
    }
    FlatNode& node = *nodes_.slot(stack_[--depth_]);
    const std::uint64_t token_count = counter - node.first_token;
    if (too_many_tokens<Small>(token_count)) {
      return std::unexpected(CompactError::RepresentationLimit);
    }
    node.token_count = static_cast<std::uint32_t>(token_count);
    node.subtree_end = static_cast<std::uint32_t>(size_);
    node.error = (word & events::ERROR_BIT) != 0 ? 1 : 0;
    node.subtree_error |= node.error;
    if (node.subtree_error != 0 && depth_ != 0) {
      nodes_.slot(stack_[depth_ - 1])->subtree_error = 1;
    }
    return {};
  }

  std::span<std::uint32_t> events_;
  std::uint32_t* stop_;
  std::size_t token_total_;
  std::optional<std::size_t> node_bound_;
  NodeArray nodes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  // Ids of the open nodes, innermost last; depth_ of them are in use.
  std::vector<std::uint32_t> stack_;
  std::size_t depth_ = 0;
  std::vector<std::uint32_t> chain_;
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

std::expected<SyntaxTree, CompactError> SyntaxTree::from_event_buffer(
    std::span<std::uint32_t> words_and_stop, lexer::TokenTable tokens, std::size_t node_bound) {
  if (words_and_stop.empty()) {
    return std::unexpected(CompactError::EmptyEventStream);
  }
  return build(words_and_stop, std::move(tokens), node_bound);
}

std::expected<SyntaxTree, CompactError> SyntaxTree::build(std::vector<std::uint32_t> consumed,
                                                          lexer::TokenTable tokens,
                                                          std::optional<std::size_t> node_bound) {
  consumed.push_back(events::OPEN_START);  // the stop slot
  return build(std::span<std::uint32_t>(consumed), std::move(tokens), node_bound);
}

std::expected<SyntaxTree, CompactError> SyntaxTree::build(std::span<std::uint32_t> words_and_stop,
                                                          lexer::TokenTable tokens,
                                                          std::optional<std::size_t> node_bound) {
  auto nodes = TreeBuilder(words_and_stop, tokens.size(), node_bound).build();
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
  tree.nodes_ = NodeArray(nodes);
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
