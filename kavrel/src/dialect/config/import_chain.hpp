#pragma once
// The import chain of a configuration: the files on the import path from a
// root down to it. Chains of one walk share their common prefix, so a deep
// import graph costs memory linear in its size, not quadratic.

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

namespace kavrel::dialect::config {

class ImportChain {
 public:
  ImportChain() = default;
  ImportChain(std::initializer_list<std::filesystem::path> paths);

  // This chain followed by `path`; this chain is unchanged.
  ImportChain appended(std::filesystem::path path) const;

  std::size_t size() const { return last_ ? last_->size : 0; }
  bool empty() const { return last_ == nullptr; }
  // The last entry; the chain must not be empty.
  const std::filesystem::path& back() const { return last_->path; }
  // The entries, root first.
  std::vector<std::filesystem::path> paths() const;

  friend bool operator==(const ImportChain& a, const ImportChain& b) {
    return a.paths() == b.paths();
  }

 private:
  struct Node {
    Node(std::filesystem::path p, std::shared_ptr<const Node> parent_node)
        : path(std::move(p)), parent(std::move(parent_node)), size(parent ? parent->size + 1 : 1) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Releases the nodes no other chain shares one by one, so that dropping a
    // long chain cannot recurse through its whole length.
    ~Node();

    std::filesystem::path path;
    mutable std::shared_ptr<const Node> parent;
    std::size_t size;
  };

  std::shared_ptr<const Node> last_;
};

}  // namespace kavrel::dialect::config
