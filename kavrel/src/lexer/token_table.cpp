/*
 * Manages the memory of the two token columns: copying, moving, growing and comparing. Every
 * allocation goes through reallocate(), which keeps one more start slot than kinds, because the
 * slot after the last token holds that token's end. A table that was never filled, or was moved
 * from, has null arrays, and the code here treats that as a state of its own.
 */
#include "lexer/token_table.hpp"

#include "support/huge_pages.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kavrel::lexer {

TokenTable::TokenTable(const TokenTable& other) { *this = other; }

TokenTable& TokenTable::operator=(const TokenTable& other) {
  if (this == &other) {
    return *this;
  }
  // Without arrays there is no boundary slot to read, so the copy below would go through a null
  // pointer.
  if (other.starts_ == nullptr) {
    *this = TokenTable();
    return *this;
  }
  // The copy is built aside and then moved in, so an allocation that throws leaves this table as
  // it was.
  TokenTable copy;
  // Sized to the tokens, not to the source's capacity, so the next push onto the copy grows it.
  copy.reallocate(other.size_);
  std::copy_n(other.starts_.get(), other.size_ + 1, copy.starts_.get());
  std::copy_n(other.kinds_.get(), other.size_, copy.kinds_.get());
  copy.size_ = other.size_;
  *this = std::move(copy);
  return *this;
}

// The source ends with null arrays and zero counts, so a later push on it sees a full table and
// allocates again.
TokenTable::TokenTable(TokenTable&& other) noexcept
    : starts_(std::move(other.starts_)),
      kinds_(std::move(other.kinds_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

TokenTable& TokenTable::operator=(TokenTable&& other) noexcept {
  starts_ = std::move(other.starts_);
  kinds_ = std::move(other.kinds_);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  return *this;
}

TokenTable TokenTable::from_tokens(std::span<const Token> tokens) {
  TokenTable table;
  table.reserve(tokens.size());
  for (const Token& token : tokens) {
    table.push(token.start, token.kind);
  }
  // Only the last end is stored. Tokens [0, 3) and [5, 8) would come back as [0, 5) and [5, 8).
  table.close(tokens.empty() ? 0 : tokens.back().end);
  return table;
}

std::vector<Token> TokenTable::to_vector() const {
  const TokenSpan tokens = view();
  return {tokens.begin(), tokens.end()};
}

void TokenTable::reserve(std::size_t tokens) {
  // The null test makes reserve(0) allocate too, giving an empty table its boundary slot.
  if (tokens > capacity_ || starts_ == nullptr) {
    reallocate(std::max(tokens, capacity_));
  }
}

// Capacity runs 0, 16, 32, 64; doubling keeps the copying per appended token constant on average.
void TokenTable::grow() { reallocate(capacity_ < 8 ? 16 : capacity_ * 2); }

// New arrays are left uninitialised: pages of spare capacity are never
// written, so they never become resident.
void TokenTable::reallocate(std::size_t capacity) {
  std::unique_ptr<std::uint32_t[]> starts(new std::uint32_t[capacity + 1]);
  std::unique_ptr<TokenKind[]> kinds(new TokenKind[capacity]);
  if (starts_ != nullptr) {
    // The slot after the last token may hold its end.
    std::memcpy(starts.get(), starts_.get(), (size_ + 1) * sizeof(std::uint32_t));
    std::memcpy(kinds.get(), kinds_.get(), size_ * sizeof(TokenKind));
  } else {
    // Gives a new table a defined first boundary before any push or close.
    starts[0] = 0;
  }
  // Both allocations have succeeded by now, so a throw cannot leave the columns with different
  // capacities.
  starts_ = std::move(starts);
  kinds_ = std::move(kinds);
  capacity_ = capacity;
  // Large token arrays are filled front to back in one pass; huge pages
  // spare most of the page faults of that first touch.
  support::advise_huge_pages(starts_.get(), (capacity + 1) * sizeof(std::uint32_t));
  support::advise_huge_pages(kinds_.get(), capacity);
}

bool operator==(const TokenTable& a, const TokenTable& b) {
  if (a.size_ != b.size_) {
    return false;
  }
  const TokenSpan x = a.view();
  const TokenSpan y = b.view();
  // The boundaries need the form with both ends: a table without arrays has none, while an
  // allocated empty one has one.
  return std::equal(x.kinds().begin(), x.kinds().end(), y.kinds().begin()) &&
         std::equal(x.starts().begin(), x.starts().end(), y.starts().begin(), y.starts().end());
}

}  // namespace kavrel::lexer
