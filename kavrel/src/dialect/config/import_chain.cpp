#include "dialect/config/import_chain.hpp"

#include <algorithm>
#include <utility>

namespace kavrel::dialect::config {

ImportChain::ImportChain(std::initializer_list<std::filesystem::path> paths) {
  for (const std::filesystem::path& path : paths) {
    *this = appended(path);
  }
}

ImportChain ImportChain::appended(std::filesystem::path path) const {
  ImportChain chain;
  chain.last_ = std::make_shared<const Node>(std::move(path), last_);
  return chain;
}

std::vector<std::filesystem::path> ImportChain::paths() const {
  std::vector<std::filesystem::path> out;
  out.reserve(size());
  for (const Node* node = last_.get(); node != nullptr; node = node->parent.get()) {
    out.push_back(node->path);
  }
  std::ranges::reverse(out);
  return out;
}

ImportChain::Node::~Node() {
  std::shared_ptr<const Node> next = std::move(parent);
  // A node held only here is taken apart before it is dropped: with its own
  // parent moved out first, its destructor finds nothing left to release.
  while (next && next.use_count() == 1) {
    std::shared_ptr<const Node> after = std::move(next->parent);
    next = std::move(after);
  }
}

}  // namespace kavrel::dialect::config
