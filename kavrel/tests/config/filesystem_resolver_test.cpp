/*
 * Runs FilesystemResolver against real files, links and special files in a temporary directory.
 * Reading is bounded by a byte limit and refuses anything but regular files, while resolving turns
 * an import text and its importing file into a canonical path that serves as the key. Failures are
 * compared by their exact text, part of which is the system's own wording.
 */
#include "dialect/config/filesystem_resolver.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_directory.hpp"

namespace kavrel::dialect::config {
namespace {

using kavrel::testing::TempDirectory;

TEST(FilesystemResolver, ReadsAtMostTheLimit) {
  TempDirectory dir;
  const std::string content(200000, 'x');
  const auto file = dir.write("big.json", content);
  // The limit cuts the result short without an error: 199999 gives 199999 bytes, and 200001 gives
  // the 200000 that exist. UINT64_MAX checks that the limit is neither reserved as a buffer nor
  // increased, since adding one would wrap to 0.
  const struct {
    std::uint64_t limit{};
    std::size_t expected{};
  } cases[] = {
      {.limit = 0, .expected = 0},
      {.limit = 1, .expected = 1},
      {.limit = 65536, .expected = 65536},
      {.limit = 199999, .expected = 199999},
      {.limit = 200000, .expected = 200000},
      {.limit = 200001, .expected = 200000},
      {.limit = UINT64_MAX, .expected = 200000},
  };
  const FilesystemResolver resolver;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    auto bytes = resolver.read(file, c.limit);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().text;
    EXPECT_EQ(bytes->size(), c.expected);
    EXPECT_EQ(*bytes, content.substr(0, c.expected));
  }
}

// Reading a FIFO without a writer, or a device, would block or never end;
// both are refused at once, like a directory.
TEST(FilesystemResolver, RefusesWhatIsNotARegularFile) {
  TempDirectory dir;
  const auto fifo = dir.path() / "pipe.json";
  // Fatal, because without the FIFO its case would report a missing file instead.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "sub.json");
  const struct {
    std::filesystem::path path{};
    std::string failure{};
  } cases[] = {
      {.path = fifo, .failure = "not a regular file"},
      {.path = dir.path() / "sub.json", .failure = "Is a directory"},
      {.path = "/dev/zero", .failure = "not a regular file"},
      {.path = "/dev/null", .failure = "not a regular file"},
      {.path = dir.path() / "missing.json", .failure = "No such file or directory"},
  };
  const FilesystemResolver resolver;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    if (c.path.string().starts_with("/dev/") && !std::filesystem::exists(c.path)) {
      continue;  // a build root without device nodes
    }
    // With no effective limit, /dev/zero would be read without end if it were opened like a file.
    auto bytes = resolver.read(c.path, UINT64_MAX);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().text, c.failure);
  }
}

TEST(FilesystemResolver, ResolvesBesideTheParentAndCanonicalizes) {
  TempDirectory dir;
  const auto root = dir.write("a/root.json", "{}");
  const auto sibling = dir.write("a/c.json", "{}");
  const auto outside = dir.write("b/x.json", "{}");
  // Makes a/link lead to b, so "link/x.json" and "../b/x.json" must give the same key.
  std::filesystem::create_directory_symlink(dir.path() / "b", dir.path() / "a/link");
  // In "link/../c.json" the link is followed before "..", which leads to the top directory, where
  // there is no c.json. Shortening the text first would wrongly find a/c.json. The explicit length
  // 11 keeps the NUL and the four characters after it, which a plain literal would lose.
  const struct {
    std::string import_text{};
    std::filesystem::path resolved{};
    std::string failure{};
  } cases[] = {
      {.import_text = "c.json", .resolved = sibling},
      {.import_text = "./c.json", .resolved = sibling},
      {.import_text = ".//c.json", .resolved = sibling},
      {.import_text = "../b/x.json", .resolved = outside},
      {.import_text = "link/x.json", .resolved = outside},
      {.import_text = "link/../c.json", .failure = "No such file or directory"},
      {.import_text = "missing.json", .failure = "No such file or directory"},
      {.import_text = std::string("c.json\0.txt", 11), .failure = "Invalid argument"},
  };
  const FilesystemResolver resolver;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.import_text);
    // The first argument is the importing file, not its directory; "c.json" is looked up beside
    // root.json.
    auto key = resolver.resolve(root, c.import_text);
    if (c.failure.empty()) {
      ASSERT_TRUE(key.has_value()) << key.error().text;
      EXPECT_EQ(*key, c.resolved);
      EXPECT_EQ(resolver.display(*key), c.resolved);
    } else {
      ASSERT_FALSE(key.has_value()) << key->string();
      EXPECT_EQ(key.error().text, c.failure);
    }
  }
}

}  // namespace
}  // namespace kavrel::dialect::config
