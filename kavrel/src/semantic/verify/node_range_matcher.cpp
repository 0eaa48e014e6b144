#include "semantic/verify/node_range_matcher.hpp"

#include <algorithm>

namespace kavrel::semantic {

namespace {

bool before(const source::TextRange& a, const source::TextRange& b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

}  // namespace

void NodeRangeMatcher::reset(std::span<const source::TextRange> wanted) {
  cursor_ = 0;
  if (std::ranges::is_sorted(wanted, before)) {
    wanted_ = wanted;
  } else {
    sorted_.assign(wanted.begin(), wanted.end());
    std::ranges::sort(sorted_, before);
    wanted_ = sorted_;
  }
  found_.assign(wanted_.size(), 0);
}

// The first wanted range not before `range` is near the cursor for every
// tree that lowering shares (one wanted range per node at most), so the
// search gallops from there instead of halving the whole list.
void NodeRangeMatcher::mark(source::TextRange range) {
  std::size_t low = cursor_;
  std::size_t step = 1;
  std::size_t high = cursor_;
  while (high < wanted_.size() && before(wanted_[high], range)) {
    low = high + 1;
    high = cursor_ + step;
    step *= 2;
  }
  // wanted_[high] is not before `range` (or lies past the end): search up
  // to and including it.
  high = std::min(high + 1, wanted_.size());
  const auto first = wanted_.begin() + static_cast<std::ptrdiff_t>(low);
  const auto last = wanted_.begin() + static_cast<std::ptrdiff_t>(high);
  const auto found = std::lower_bound(first, last, range, before);
  if (found != last && *found == range) {
    found_[static_cast<std::size_t>(found - wanted_.begin())] = 1;
  }
}

bool NodeRangeMatcher::all_found() const {
  std::size_t run = 0;
  for (std::size_t i = 0; i < wanted_.size(); ++i) {
    if (i == 0 || !(wanted_[i] == wanted_[i - 1])) {
      run = i;
    }
    if (found_[run] == 0) {
      return false;
    }
  }
  return true;
}

}  // namespace kavrel::semantic
