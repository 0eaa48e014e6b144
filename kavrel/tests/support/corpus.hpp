#pragma once
// The shared corpus beside the checkout. Outside CI a checkout without it
// skips the corpus tests; in CI (the CI variable set) a missing corpus fails
// them, so that a run without it cannot pass them silently.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace kavrel::testing {

inline bool corpus_required() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) {
    return false;
  }
  const std::string_view value(ci);
  return !value.empty() && value != "0" && value != "false";
}

}  // namespace kavrel::testing

// Ends the calling test when `present` is false: a skip, or in CI a failure.
#define KAVREL_REQUIRE_CORPUS(present, what)                                       \
  if (!(present)) {                                                                \
    if (::kavrel::testing::corpus_required()) {                                    \
      FAIL() << (what) << " is missing; CI runs need the corpus at ../shared/corpus"; \
    }                                                                              \
    GTEST_SKIP() << (what) << " is absent";                                        \
  }
