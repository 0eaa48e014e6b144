/*
 * Checks how resource identifiers are normalized, how an import is resolved against the resource
 * that names it, and how reads are passed on. Identifiers are plain text with `/` between
 * segments, and both the normalizer and the resolver refuse one that climbs above its root. No
 * test touches the disk, because each ResourceResolver gets its read function as a lambda.
 */
#include "dialect/config/resource_resolver.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavrel::dialect::config {
namespace {

// A row fills either `normalized` or `failure`. The test branches on `failure`, so a row that sets
// neither would expect success with an empty identifier.
struct NormalizeCase {
  std::string text{};
  std::string normalized{};  // empty when the identifier is refused
  std::string failure{};
};

// Empty and `.` segments are dropped, and `..` removes the segment before it. In `a/../../x.json`
// the first `..` removes `a` and the second finds nothing left, so it escapes. `a/..` ends up
// empty without escaping, so it names no file. `//` fails earlier, as an absolute path. A
// backslash is an ordinary character, and so is `...`.
TEST(NormalizeResourceId, NormalizesOrRefuses) {
  const NormalizeCase cases[] = {
      {.text = "a.json", .normalized = "a.json"},
      {.text = "a/./b//c.json", .normalized = "a/b/c.json"},
      {.text = "a/../b.json", .normalized = "b.json"},
      {.text = "a/b/../../c/d.json", .normalized = "c/d.json"},
      {.text = "a/b/", .normalized = "a/b"},
      {.text = "./x.json", .normalized = "x.json"},
      {.text = "a\\..\\b.json", .normalized = "a\\..\\b.json"},
      {.text = "...", .normalized = "..."},
      {.text = "../x.json", .failure = "resource import escapes the package boundary"},
      {.text = "a/../../x.json", .failure = "resource import escapes the package boundary"},
      {.text = "..", .failure = "resource import escapes the package boundary"},
      {.text = "", .failure = "resource identifiers must be non-empty relative paths"},
      {.text = "/x.json", .failure = "resource identifiers must be non-empty relative paths"},
      {.text = ".", .failure = "resource identifier does not name a file"},
      {.text = "a/..", .failure = "resource identifier does not name a file"},
      {.text = "//", .failure = "resource identifiers must be non-empty relative paths"},
      {.text = ".//./", .failure = "resource identifier does not name a file"},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = normalize_resource_id(c.text);
    if (c.failure.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().text;
      EXPECT_EQ(*result, c.normalized);
    } else {
      ASSERT_FALSE(result.has_value()) << *result;
      EXPECT_EQ(result.error().text, c.failure);
    }
  }
}

struct ResolveCase {
  std::string parent{};
  std::string import_text{};
  std::string resolved{};
  std::string failure{};
};

// The import replaces the last segment of the parent, and the result is then normalized.
// `dir/base.json` with `../shared/x.json` becomes `dir/../shared/x.json` and then `shared/x.json`.
// With `a/b.json`, `..` gives `a/..`, which is empty.
TEST(ResourceResolver, ResolvesBesideTheImportingResource) {
  const ResourceResolver resolver([](std::string_view, std::uint64_t) {
    return std::expected<std::string, IoFailure>(std::string());
  });
  const ResolveCase cases[] = {
      {.parent = "dir/base.json", .import_text = "../shared/x.json", .resolved = "shared/x.json"},
      {.parent = "top.json", .import_text = "x.json", .resolved = "x.json"},
      {.parent = "a/b/c.json", .import_text = "./d.json", .resolved = "a/b/d.json"},
      {.parent = "a/b/c.json", .import_text = "../../e.json", .resolved = "e.json"},
      {.parent = "top.json",
       .import_text = "../x.json",
       .failure = "resource import escapes the package boundary"},
      {.parent = "a/b.json",
       .import_text = "../../x.json",
       .failure = "resource import escapes the package boundary"},
      {.parent = "a/b.json",
       .import_text = "..",
       .failure = "resource identifier does not name a file"},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.parent + " imports " + c.import_text);
    auto result = resolver.resolve(c.parent, c.import_text);
    if (c.failure.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().text;
      EXPECT_EQ(*result, c.resolved);
    } else {
      ASSERT_FALSE(result.has_value()) << *result;
      EXPECT_EQ(result.error().text, c.failure);
    }
  }
}

TEST(ResourceResolver, ReadsThroughItsFunctionAndShowsTheIdentifier) {
  std::string seen_id{};
  std::uint64_t seen_limit = 0;
  const ResourceResolver resolver([&](std::string_view id, std::uint64_t limit) {
    // Copies the characters, so the identifier can still be compared after the call has returned.
    seen_id = id;
    seen_limit = limit;
    return std::expected<std::string, IoFailure>(std::string("{}"));
  });
  auto bytes = resolver.read("pkg/a.json", 17);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, "{}");
  EXPECT_EQ(seen_id, "pkg/a.json");
  // The limit has to reach the function unchanged; the two bytes returned here are well below it.
  EXPECT_EQ(seen_limit, 17u);
  EXPECT_EQ(resolver.display("pkg/a.json"), std::filesystem::path("pkg/a.json"));
}

}  // namespace
}  // namespace kavrel::dialect::config
