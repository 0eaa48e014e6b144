#pragma once
// Which corpus files each shard of a sharded corpus test reads. Optimised
// builds read every file. Sanitizer builds run several times slower and
// read every `stride`-th file; the file the sample starts from is chosen by
// the test run (KAVREL_CORPUS_SAMPLE_OFFSET, 0 when unset), so that runs
// which draw a new offset each time cover the whole corpus between them.

#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "support/sanitizers.hpp"

namespace kavrel::testing {

// The run's offset, read once: every shard of a run, each in a process of
// its own, must agree on it.
inline std::size_t corpus_sample_offset() {
  static const std::size_t offset = [] {
    std::size_t value = 0;
    if (const char* text = std::getenv("KAVREL_CORPUS_SAMPLE_OFFSET")) {
      const std::string_view digits(text);
      if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc{}) {
        value = 0;
      }
    }
    return value;
  }();
  return offset;
}

class CorpusSample {
 public:
  // `sanitized_stride`: a sanitizer build reads one file in this many.
  constexpr CorpusSample(std::size_t shards, std::size_t sanitized_stride)
      : shards_(shards), stride_(KAVREL_TEST_SANITIZED ? sanitized_stride : 1) {}

  // Whether shard `shard` reads the file at `index` of the sorted list. The
  // shards split the sample between them, each file read by one shard.
  bool in_shard(std::size_t index, std::size_t shard) const {
    const std::size_t position = index + corpus_sample_offset() % stride_;
    return position % stride_ == 0 && (position / stride_) % shards_ == shard;
  }

  // How many of `count` files each shard reads at least.
  std::size_t per_shard(std::size_t count) const { return count / stride_ / shards_; }

  std::size_t stride() const { return stride_; }

 private:
  std::size_t shards_;
  std::size_t stride_;
};

}  // namespace kavrel::testing
