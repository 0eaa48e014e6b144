#pragma once
// Token storage in two columns: start offsets and kinds.
//
// Tokens cover the input without gaps, so a token ends where the next one
// starts; the table keeps one start per token plus the end of the last token
// and stores no end offsets. That is five bytes per token instead of the
// twelve of a `Token` record, which halves the memory a large file's token
// stream touches, and a scan over kinds reads one byte per token.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "lexer/token.hpp"

namespace kavrel::lexer {

// A read-only run of tokens: `size()` kinds and `size() + 1` boundaries.
class TokenSpan {
 public:
  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Token;
    using difference_type = std::ptrdiff_t;
    using reference = Token;
    using pointer = void;

    Iterator() = default;
    Iterator(const std::uint32_t* starts, const TokenKind* kinds, std::size_t index)
        : starts_(starts), kinds_(kinds), index_(index) {}
    Token operator*() const { return Token{starts_[index_], starts_[index_ + 1], kinds_[index_]}; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    Iterator& operator--() {
      --index_;
      return *this;
    }
    Iterator& operator+=(difference_type n) {
      index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + n);
      return *this;
    }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

   private:
    // Copies of the span's pointers, so an iterator outlives a temporary span.
    const std::uint32_t* starts_ = nullptr;
    const TokenKind* kinds_ = nullptr;
    std::size_t index_ = 0;
  };

  TokenSpan() = default;
  TokenSpan(const std::uint32_t* starts, const TokenKind* kinds, std::size_t size)
      : starts_(starts), kinds_(kinds), size_(size) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  Token operator[](std::size_t i) const { return Token{starts_[i], starts_[i + 1], kinds_[i]}; }
  TokenKind kind(std::size_t i) const { return kinds_[i]; }
  std::uint32_t start(std::size_t i) const { return starts_[i]; }
  std::uint32_t end(std::size_t i) const { return starts_[i + 1]; }
  Token front() const { return (*this)[0]; }
  Token back() const { return (*this)[size_ - 1]; }

  // Tokens [offset, offset + count); the caller keeps them inside the span.
  TokenSpan subspan(std::size_t offset, std::size_t count) const {
    return {starts_ + offset, kinds_ + offset, count};
  }

  // The size() + 1 boundaries: token i is [starts()[i], starts()[i + 1]).
  std::span<const std::uint32_t> starts() const {
    return starts_ == nullptr ? std::span<const std::uint32_t>{}
                              : std::span<const std::uint32_t>(starts_, size_ + 1);
  }
  std::span<const TokenKind> kinds() const { return {kinds_, size_}; }

  Iterator begin() const { return {starts_, kinds_, 0}; }
  Iterator end() const { return {starts_, kinds_, size_}; }

 private:
  const std::uint32_t* starts_ = nullptr;
  const TokenKind* kinds_ = nullptr;
  std::size_t size_ = 0;
};

// The owning table. Appending never moves a token's data except when the
// reserved capacity runs out; untouched capacity costs no resident memory.
class TokenTable {
 public:
  TokenTable() = default;
  TokenTable(const TokenTable& other);
  TokenTable& operator=(const TokenTable& other);
  TokenTable(TokenTable&& other) noexcept;
  TokenTable& operator=(TokenTable&& other) noexcept;
  ~TokenTable() = default;

  // A table of the given tokens; each token's end is taken to be the next
  // token's start, and the last token's own end closes the table.
  static TokenTable from_tokens(std::span<const Token> tokens);
  std::vector<Token> to_vector() const;

  void reserve(std::size_t tokens);
  // Appends a token starting at `start`; it ends where the next token starts,
  // or at the end given to close().
  void push(std::uint32_t start, TokenKind kind) {
    if (size_ == capacity_) {
      grow();
    }
    starts_[size_] = start;
    kinds_[size_] = kind;
    ++size_;
  }
  // Sets the end of the last token.
  void close(std::uint32_t end) {
    if (starts_ == nullptr) {
      grow();
    }
    starts_[size_] = end;
  }

  TokenSpan view() const { return {starts_.get(), kinds_.get(), size_}; }
  operator TokenSpan() const { return view(); }  // NOLINT(google-explicit-constructor)

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  // Bytes held, spare capacity included.
  std::size_t memory_bytes() const {
    return starts_ == nullptr ? 0 : (capacity_ + 1) * sizeof(std::uint32_t) + capacity_;
  }

  Token operator[](std::size_t i) const { return view()[i]; }
  TokenKind kind(std::size_t i) const { return kinds_[i]; }
  std::uint32_t start(std::size_t i) const { return starts_[i]; }
  std::uint32_t end(std::size_t i) const { return starts_[i + 1]; }
  Token back() const { return view().back(); }

  friend bool operator==(const TokenTable& a, const TokenTable& b);
  friend class TokenAppender;

  void swap(TokenTable& other) noexcept {
    starts_.swap(other.starts_);
    kinds_.swap(other.kinds_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  void grow();
  void reallocate(std::size_t capacity);

  std::unique_ptr<std::uint32_t[]> starts_;  // capacity_ + 1 slots
  std::unique_ptr<TokenKind[]> kinds_;       // capacity_ slots
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Appends to a table from a producer's inner loop: the write position lives
// in the appender (in registers), not behind a reference to the table, and
// is handed back by finish().
class TokenAppender {
 public:
  explicit TokenAppender(TokenTable& table) : table_(table) { reload(); }

  // Takes the table's state again after it was changed directly.
  void reload() {
    starts_ = table_.starts_.get();
    kinds_ = table_.kinds_.get();
    size_ = table_.size_;
    capacity_ = table_.capacity_;
  }

  void push(std::uint32_t start, TokenKind kind) {
    if (size_ == capacity_) [[unlikely]] {
      grow();
    }
    starts_[size_] = start;
    kinds_[size_] = kind;
    ++size_;
  }
  std::size_t size() const { return size_; }
  TokenKind kind(std::size_t i) const { return kinds_[i]; }

  // Stores the count in the table and closes its last token at `end`.
  void finish(std::uint32_t end) {
    table_.size_ = size_;
    table_.close(end);
  }

 private:
  void grow() {
    table_.size_ = size_;
    table_.grow();
    reload();
  }

  TokenTable& table_;
  std::uint32_t* starts_ = nullptr;
  TokenKind* kinds_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kavrel::lexer
