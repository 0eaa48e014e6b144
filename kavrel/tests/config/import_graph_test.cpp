/*
 * Loads small configurations that import one another and checks the load order, the counters, the
 * limits and the text of failures. config_text writes the JSON, TempDirectory or FakeResources
 * holds it, and a RegistryGraphLoader walks from a root through a resolver until everything is
 * loaded or one error comes back. Files on disk exercise canonical paths and system errors, while
 * in-memory resources record their reads. A loader keeps its files and counts from one load call
 * to the next, so the loops over cases that use one build it afresh.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <format>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dialect/config/build_sourced.hpp"
#include "dialect/config/filesystem_resolver.hpp"
#include "dialect/config/load_config_files.hpp"
#include "dialect/config/registry_graph_loader.hpp"
#include "dialect/config/resource_resolver.hpp"
#include "support/fake_resource_reader.hpp"
#include "support/temp_directory.hpp"

namespace kavrel::dialect::config {
namespace {

using kavrel::testing::FakeResources;
using kavrel::testing::TempDirectory;
using Variant = RegistryConfigError::Variant;

// Largest value a limit can hold. Adding one to it would wrap to zero, so the byte budget has to
// saturate here.
constexpr std::uint64_t UNLIMITED = std::numeric_limits<std::uint64_t>::max();

// A configuration with the given imports and nothing else.
std::string config_text(const std::vector<std::string>& imports) {
  // Names are pasted in without JSON escaping, so they must hold no quotes or backslashes. An
  // empty list marks the first name, which gets no comma in front: a.json and b.json give
  // "a.json", "b.json".
  std::string list;
  for (const std::string& import_text : imports) {
    list += (list.empty() ? "\"" : ", \"") + import_text + "\"";
  }
  // Doubled braces come out of std::format as single literal ones, and the inner {} is the
  // placeholder for the list.
  return std::format(R"({{"imports": [{}], "builtins": [], "operation_shapes": []}})", list);
}

std::string text_of(const std::filesystem::path& path) { return path.string(); }

// Index of the variant a failure is expected to be.
enum class Kind : std::size_t { Io, Json, ChainedIo, ChainedJson, Declarative, Invalid, Limit };

void expect_error(const std::expected<void, RegistryConfigError>& result, Kind kind,
                  const std::string& text) {
  // A failed ASSERT leaves just this helper, not the test that called it. It keeps error() from
  // being read on a result that holds none.
  ASSERT_FALSE(result.has_value());
  // Compares positions, so Kind has to list its enumerators in the order of the variant's
  // alternatives: Io is 0 and Limit is 6. Reordering or inserting an alternative there means
  // changing Kind as well.
  EXPECT_EQ(result.error().value.index(), static_cast<std::size_t>(kind));
  EXPECT_EQ(to_string(result.error()), text);
}

// Keeps the order of the configurations, so comparing its result also checks that imports come
// before their importers.
std::vector<std::string> sources_of(const std::vector<SourcedConfig>& configs) {
  std::vector<std::string> sources;
  for (const SourcedConfig& sourced : configs) {
    sources.push_back(text_of(sourced.source));
  }
  return sources;
}

// ---------------------------------------------------------------------------
// Cycles and repeated children, on the file system so that the messages show
// canonical paths.

TEST(ImportGraph, RefusesCyclesWithTheirChainAndCycle) {
  TempDirectory dir;
  const std::string self = text_of(dir.write("self.json", config_text({"self.json"})));
  // r lies outside the cycle it leads to: r imports a, a imports b and b imports a again. The
  // chain therefore starts at r, while the cycle part starts at the first a.
  const std::string r = text_of(dir.write("r.json", config_text({"sub/a.json"})));
  const std::string a = text_of(dir.write("sub/a.json", config_text({"../b.json"})));
  // a is reached as sub/a.json from r and as ./sub/a.json from b, so the cycle shows only once
  // both spellings resolve to one canonical path.
  const std::string b = text_of(dir.write("b.json", config_text({"./sub/a.json"})));
  const struct {
    std::string root;
    std::string message;
  } cases[] = {
      {.root = self,
       .message =
           std::format("registry import cycle in chain {0} -> {0} (cycle: {0} -> {0})", self)},
      {.root = r,
       .message = std::format(
           "registry import cycle in chain {0} -> {1} -> {2} -> {1} (cycle: {1} -> {2} -> {1})", r,
           a, b)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    RegistryGraphLoader loader(FilesystemResolver{}, RegistryLimits{});
    expect_error(loader.load(c.root, 0), Kind::Invalid, c.message);
  }
}

TEST(ImportGraph, RefusesOneChildImportedTwiceByOneFile) {
  TempDirectory dir;
  dir.write("c.json", config_text({}));
  // Two spellings of one file have to be caught after resolving, yet the message quotes both as
  // written.
  const std::string twice = text_of(dir.write("twice.json", config_text({"c.json", "./c.json"})));
  const std::string same = text_of(dir.write("same.json", config_text({"c.json", "c.json"})));
  // The repeated import sits in same.json, one level below this root, so the message gains an
  // import chain. When the root itself repeats an import there is no chain to show.
  const std::string top = text_of(dir.write("top.json", config_text({"same.json"})));
  // Joined from the directory path and compared with canonical paths in the messages, so the
  // directory path must be canonical already.
  const std::string c = text_of(dir.path() / "c.json");
  const struct {
    std::string root;
    std::string message;
  } cases[] = {
      {.root = twice,
       .message = std::format(
           "{} imports the same canonical child {} twice as \"c.json\" and \"./c.json\"", twice,
           c)},
      {.root = same,
       .message = std::format(
           "{} imports the same canonical child {} twice as \"c.json\" and \"c.json\"", same, c)},
      {.root = top,
       .message = std::format("{} imports the same canonical child {} twice as \"c.json\" and "
                              "\"c.json\" (import chain: {} -> {})",
                              same, c, top, same)},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.root);
    RegistryGraphLoader loader(FilesystemResolver{}, RegistryLimits{});
    expect_error(loader.load(entry.root, 0), Kind::Invalid, entry.message);
  }
}

// ---------------------------------------------------------------------------
// The walk itself, over in-memory resources that count every read.

TEST(ImportGraph, DiamondReadsTheSharedFileOnce) {
  // root.json imports b.json and c.json, and b.json imports c.json as well. The walk goes depth
  // first in import order, so c.json is reached through b.json and is finished before root.json
  // asks for it.
  FakeResources resources;
  resources.add("root.json", config_text({"b.json", "c.json"}));
  resources.add("b.json", config_text({"c.json"}));
  resources.add("c.json", config_text({}));
  RegistryGraphLoader loader(ResourceResolver(resources.reader()), RegistryLimits{});
  ASSERT_TRUE(loader.load("root.json", 0).has_value());

  EXPECT_EQ(resources.read_count("c.json"), 1u);
  EXPECT_EQ(resources.reads().size(), 3u);
  // A configuration is listed once its imports are, which puts the leaf first and the root last.
  EXPECT_EQ(sources_of(loader.configs()),
            (std::vector<std::string>{"c.json", "b.json", "root.json"}));
  EXPECT_EQ(loader.file_count(), 3u);
  // An import of a file that is already loaded still counts as an edge: root to b, root to c and b
  // to c make three, although c.json is read once.
  EXPECT_EQ(loader.edge_count(), 3u);
  const SourcedConfig& c = loader.configs()[0];
  // The chain kept is that of the first visit, through b.json, and not the shorter direct import
  // from root.json.
  EXPECT_EQ(c.chain.paths(), (std::vector<std::filesystem::path>{"root.json", "b.json", "c.json"}));
  EXPECT_EQ(source_description(c), "c.json (import chain: root.json -> b.json -> c.json)");
  // A root has a chain of one entry, which is left out of its description.
  EXPECT_EQ(source_description(loader.configs()[2]), "root.json");
}

TEST(ImportGraph, LoadsEachFileOnceAcrossRoots) {
  // Whichever file is named first, a.json comes before root.json: as a root it loads at once, and
  // as an import it is finished before its importer. The second root adds a file only in the third
  // case.
  const struct {
    std::vector<std::string> roots;
    std::vector<std::string> sources;
  } cases[] = {
      {.roots = {"root.json", "root.json"}, .sources = {"a.json", "root.json"}},
      {.roots = {"root.json", "a.json"}, .sources = {"a.json", "root.json"}},
      {.roots = {"a.json", "root.json"}, .sources = {"a.json", "root.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.roots.front() + " then " + c.roots.back());
    FakeResources resources;
    resources.add("root.json", config_text({"a.json"}));
    resources.add("a.json", config_text({}));
    RegistryGraphLoader loader(ResourceResolver(resources.reader()), RegistryLimits{});
    // One loader serves both roots, because what it remembers between load calls is the thing
    // being tested.
    for (const std::string& root : c.roots) {
      ASSERT_TRUE(loader.load(root, 0).has_value());
    }
    EXPECT_EQ(sources_of(loader.configs()), c.sources);
    EXPECT_EQ(resources.reads().size(), 2u);
    EXPECT_EQ(loader.file_count(), 2u);
  }
}

// One row of the limit table. files maps each identifier to its text, and the limits a row leaves
// out keep their defaults.
struct LimitCase {
  std::string name;
  std::map<std::string, std::string> files;
  RegistryLimits limits;
  // Empty when loading "root.json" succeeds.
  std::string message{};
  // Read only for rows that expect a failure. Json is tested before message, so such a row can
  // leave message empty and still expect the load to fail.
  Kind kind = Kind::Limit;
};

// Reaching a limit is allowed and only passing it is refused. The root is at depth 0 and each
// import adds one, so max_depth 1 accepts root to a and refuses root to a to b. The file limit
// counts the root too, so under max_files 1 importing a.json already fails.
TEST(ImportGraph, EnforcesEachLimitAtItsBoundary) {
  const std::string leaf = config_text({});
  const std::string to_a = config_text({"a.json"});
  // A cycle is reported ahead of the file limit: root.json importing itself under max_files 1
  // gives the cycle message, as no second file is involved.
  const std::string to_self = config_text({"root.json"});
  // Depth and file limits put the refused child at the end of the chain, but the edge limit ends
  // it at the importing file, because edges are checked before the import is resolved. The
  // ../outside.json row shows this order: it reports the limit and not the escape from the
  // package. An empty root under max_bytes 0 passes the byte check, zero being within zero, and
  // then fails as JSON.
  const LimitCase cases[] = {
      {.name = "depth 0 without imports",
       .files = {{"root.json", leaf}},
       .limits = {.max_depth = 0}},
      {.name = "depth 0 with an import",
       .files = {{"root.json", to_a}, {"a.json", leaf}},
       .limits = {.max_depth = 0},
       .message = "registry import depth 1 exceeds limit 0 (import chain: root.json -> a.json)"},
      {.name = "depth 1 reached",
       .files = {{"root.json", to_a}, {"a.json", leaf}},
       .limits = {.max_depth = 1}},
      {.name = "depth 1 passed",
       .files = {{"root.json", to_a}, {"a.json", config_text({"b.json"})}, {"b.json", leaf}},
       .limits = {.max_depth = 1},
       .message = "registry import depth 2 exceeds limit 1 (import chain: root.json -> a.json -> "
                  "b.json)"},
      {.name = "files 1 with an import",
       .files = {{"root.json", to_a}, {"a.json", leaf}},
       .limits = {.max_files = 1},
       .message = "registry file count exceeds limit 1 (import chain: root.json -> a.json)"},
      {.name = "files 1 importing itself reports the cycle",
       .files = {{"root.json", to_self}},
       .limits = {.max_files = 1},
       .message = "registry import cycle in chain root.json -> root.json (cycle: root.json -> "
                  "root.json)",
       .kind = Kind::Invalid},
      {.name = "files 2 reached",
       .files = {{"root.json", to_a}, {"a.json", leaf}},
       .limits = {.max_files = 2}},
      {.name = "files 0",
       .files = {{"root.json", leaf}},
       .limits = {.max_files = 0},
       .message = "registry file count exceeds limit 0"},
      {.name = "edges 0 without imports",
       .files = {{"root.json", leaf}},
       .limits = {.max_edges = 0}},
      {.name = "edges 0 stops before resolving",
       .files = {{"root.json", config_text({"../outside.json"})}},
       .limits = {.max_edges = 0},
       .message = "registry import edges exceed limit 0"},
      {.name = "edges 1 reached",
       .files = {{"root.json", to_a}, {"a.json", leaf}},
       .limits = {.max_edges = 1}},
      {.name = "edges 1 passed below the root",
       .files = {{"root.json", to_a}, {"a.json", config_text({"b.json"})}, {"b.json", leaf}},
       .limits = {.max_edges = 1},
       .message = "registry import edges exceed limit 1 (import chain: root.json -> a.json)"},
      {.name = "bytes 0 with an empty root",
       .files = {{"root.json", ""}},
       .limits = {.max_bytes = 0},
       .message = "",
       .kind = Kind::Json},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResources resources;
    for (const auto& [id, text] : c.files) {
      resources.add(id, text);
    }
    RegistryGraphLoader loader(ResourceResolver(resources.reader()), c.limits);
    auto result = loader.load("root.json", 0);
    // The parser's own wording is left open here, and just the file name in front of it is
    // checked.
    if (c.kind == Kind::Json) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().value.index(), static_cast<std::size_t>(Kind::Json));
      EXPECT_TRUE(to_string(result.error()).starts_with("root.json: "));
    } else if (c.message.empty()) {
      // gtest evaluates the streamed part only when the check fails, so error() is not called on a
      // successful result.
      EXPECT_TRUE(result.has_value()) << to_string(result.error());
    } else {
      expect_error(result, c.kind, c.message);
    }
  }
}

// A read may return one byte more than is left of the budget. Getting that byte shows that the
// file is too large without reading the rest of it.
TEST(ImportGraph, ByteLimitReadsAtMostOneByteBeyondTheBudget) {
  const std::string root = config_text({"a.json"});
  const std::string a = config_text({});
  // With the texts config_text writes, root is 63 bytes and a is 55, so total is 118.
  const std::uint64_t total = root.size() + a.size();
  const struct {
    std::string name;
    std::uint64_t max_bytes;
    std::string message;
    // The (limit, returned) pair of each read, in order.
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
  } cases[] = {
      {.name = "exactly the budget",
       .max_bytes = total,
       .message = "",
       .reads = {{total + 1, root.size()}, {a.size() + 1, a.size()}}},
      {.name = "one byte over, in the import",
       .max_bytes = total - 1,
       .message = std::format("registry bytes exceed limit {} (import chain: root.json -> a.json)",
                              total - 1),
       .reads = {{total, root.size()}, {a.size(), a.size()}}},
      {.name = "root exactly",
       .max_bytes = root.size(),
       .message = std::format("registry bytes exceed limit {} (import chain: root.json -> a.json)",
                              root.size()),
       .reads = {{root.size() + 1, root.size()}, {1, 1}}},
      {.name = "root one byte over",
       .max_bytes = root.size() - 1,
       .message = std::format("registry bytes exceed limit {}", root.size() - 1),
       .reads = {{root.size(), root.size()}}},
      {.name = "unlimited saturates",
       .max_bytes = UNLIMITED,
       .message = "",
       .reads = {{UNLIMITED, root.size()}, {UNLIMITED - root.size() + 1, a.size()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResources resources;
    resources.add("root.json", root);
    resources.add("a.json", a);
    RegistryGraphLoader loader(ResourceResolver(resources.reader()),
                               RegistryLimits{.max_bytes = c.max_bytes});
    auto result = loader.load("root.json", 0);
    if (c.message.empty()) {
      EXPECT_TRUE(result.has_value()) << to_string(result.error());
      EXPECT_EQ(loader.byte_count(), total);
    } else {
      expect_error(result, Kind::Limit, c.message);
    }
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
    for (const FakeResources::Read& read : resources.reads()) {
      reads.emplace_back(read.limit, read.returned);
    }
    // The whole list is compared, so an extra read after a failed one would show up too.
    EXPECT_EQ(reads, c.reads);
  }
}

// A regular file of N + 1 bytes under a limit of N: only N + 1 bytes are read
// even though the file is far larger.
TEST(ImportGraph, FileByteLimitOnDisk) {
  TempDirectory dir;
  const std::string exact = config_text({});
  // n is 55 here. The space added to over.json is legal JSON whitespace, so its 56 bytes differ
  // from a good file in size alone.
  const std::uint64_t n = exact.size();
  const std::string fits = text_of(dir.write("fits.json", exact));
  const std::string over = text_of(dir.write("over.json", exact + " "));

  RegistryGraphLoader passing(FilesystemResolver{}, RegistryLimits{.max_bytes = n});
  EXPECT_TRUE(passing.load(fits, 0).has_value());
  EXPECT_EQ(passing.byte_count(), n);

  RegistryGraphLoader failing(FilesystemResolver{}, RegistryLimits{.max_bytes = n});
  expect_error(failing.load(over, 0), Kind::Limit,
               std::format("registry bytes exceed limit {}", n));

  // A resolver that reports how much it was asked for and handed back.
  struct Recording {
    using Key = std::filesystem::path;
    // Held through a shared pointer so that copies of the resolver add to one list, which the test
    // can still reach after handing the resolver to a loader. It also lets the const read append,
    // as constness stops at the pointer.
    std::shared_ptr<std::vector<std::pair<std::uint64_t, std::size_t>>> reads =
        std::make_shared<std::vector<std::pair<std::uint64_t, std::size_t>>>();
    std::expected<std::string, IoFailure> read(const Key& key, std::uint64_t limit) const {
      auto bytes = FilesystemResolver{}.read(key, limit);
      // A failed read is logged as zero bytes, since there is no string to measure.
      reads->emplace_back(limit, bytes ? bytes->size() : 0);
      return bytes;
    }
    std::filesystem::path display(const Key& key) const { return key; }
    std::expected<Key, IoFailure> resolve(const Key& parent, std::string_view text) const {
      return FilesystemResolver{}.resolve(parent, text);
    }
  };
  const std::string big = text_of(dir.write("big.json", std::string(1 << 20, ' ')));
  Recording recording;
  // Key, read, display and resolve are enough for a type to serve as the loader's resolver, with
  // no base class needed.
  RegistryGraphLoader recorded(recording, RegistryLimits{.max_bytes = n});
  expect_error(recorded.load(big, 0), Kind::Limit,
               std::format("registry bytes exceed limit {}", n));
  // A single entry: 56 bytes asked for and 56 handed back out of 1048576, with no second read once
  // the budget was passed.
  EXPECT_EQ(*recording.reads, (std::vector<std::pair<std::uint64_t, std::size_t>>{{n + 1, n + 1}}));
}

// ---------------------------------------------------------------------------
// Failures to find or read a file.

TEST(ImportGraph, ReportsUnreadableFilesWithTheirChains) {
  TempDirectory dir;
  // missing.json is shown as the import spells it and stays out of the chain, since a file that
  // does not resolve has no canonical path. Loaded as the root, this file therefore gives a
  // failure without a chain. A child that was found but could not be read, such as sub, does end
  // the chain.
  const std::string root = text_of(dir.write("root.json", config_text({"missing.json"})));
  const std::string top = text_of(dir.write("top.json", config_text({"root.json"})));
  const std::string to_dir = text_of(dir.write("to_dir.json", config_text({"sub"})));
  std::filesystem::create_directory(dir.path() / "sub");
  const std::string to_fifo = text_of(dir.write("to_fifo.json", config_text({"pipe.json"})));
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
  // pipe.json has to be recognised by its type without waiting, or the test would hang.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.json").c_str(), 0600), 0);
  // The stray byte follows a brace, a quote and x, which puts it at offset 3 counted from zero.
  const std::string bad_utf8 = text_of(dir.write("bad.json", "{\"x\xff\": 1}"));
  const std::string to_bad = text_of(dir.write("to_bad.json", config_text({"bad.json"})));
  const std::string sub = text_of(dir.path() / "sub");
  const std::string pipe = text_of(dir.path() / "pipe.json");
  const struct {
    std::string root;
    Kind kind;
    std::string message;
  } cases[] = {
      {.root = root, .kind = Kind::Io, .message = "missing.json: No such file or directory"},
      {.root = top,
       .kind = Kind::ChainedIo,
       .message = std::format("missing.json: No such file or directory (import chain: {} -> {})",
                              top, root)},
      {.root = to_dir,
       .kind = Kind::ChainedIo,
       .message = std::format("{}: Is a directory (import chain: {} -> {})", sub, to_dir, sub)},
      {.root = to_fifo,
       .kind = Kind::ChainedIo,
       .message =
           std::format("{}: not a regular file (import chain: {} -> {})", pipe, to_fifo, pipe)},
      {.root = bad_utf8,
       .kind = Kind::Json,
       .message = std::format("{}: invalid UTF-8 at byte offset 3", bad_utf8)},
      {.root = to_bad,
       .kind = Kind::ChainedJson,
       .message = std::format("{}: invalid UTF-8 at byte offset 3 (import chain: {} -> {})",
                              bad_utf8, to_bad, bad_utf8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RegistryGraphLoader loader(FilesystemResolver{}, RegistryLimits{});
    expect_error(loader.load(c.root, 0), c.kind, c.message);
  }
}

// The I/O failure of the first failing load of `root`, with the file
// system resolver.
IoFailure failure_of(const std::string& root) {
  RegistryGraphLoader loader(FilesystemResolver{}, RegistryLimits{});
  auto result = loader.load(root, 0);
  // The ASSERT macros need a function that returns void, so an unexpected outcome is recorded with
  // ADD_FAILURE and a default failure is returned for the caller to compare.
  if (result) {
    ADD_FAILURE() << root << " loaded";
    return {};
  }
  // Io and ChainedIo both carry an IoFailure, and the import chain of the second is dropped here.
  // Another alternative falls through to the last ADD_FAILURE.
  if (const auto* io = std::get_if<RegistryConfigError::Io>(&result.error().value)) {
    return io->failure;
  }
  if (const auto* io = std::get_if<RegistryConfigError::ChainedIo>(&result.error().value)) {
    return io->failure;
  }
  ADD_FAILURE() << to_string(result.error());
  return {};
}

// An import is shown as written; the failure also keeps the path tried for
// it and the file that imports it, and a file that was found but could not
// be read keeps neither.
TEST(ImportGraph, AnImportThatDoesNotResolveKeepsWhereItWasLookedFor) {
  TempDirectory dir;
  const std::string root = text_of(dir.write("root.json", config_text({"missing.json"})));
  const std::string top = text_of(dir.write("top.json", config_text({"root.json"})));
  // The path tried is the importer's directory joined with the import as written, so the dots stay
  // in it: sub/../no/x.json.
  const std::string deep = text_of(dir.write("sub/deep.json", config_text({"../no/x.json"})));
  const std::string to_dir = text_of(dir.write("to_dir.json", config_text({"sub"})));
  // From top.json the importer is still root.json, the file that holds the import and not the root
  // of the load. In the last row sub was found and failed on reading, hence EISDIR with both paths
  // empty.
  const struct {
    std::string root;
    int error_number;
    std::string tried;
    std::string importer;
  } cases[] = {
      {.root = root,
       .error_number = ENOENT,
       .tried = text_of(dir.path() / "missing.json"),
       .importer = root},
      {.root = top,
       .error_number = ENOENT,
       .tried = text_of(dir.path() / "missing.json"),
       .importer = root},
      {.root = deep,
       .error_number = ENOENT,
       .tried = text_of(dir.path() / "sub" / "../no/x.json"),
       .importer = deep},
      {.root = to_dir, .error_number = EISDIR, .tried = "", .importer = ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    const IoFailure failure = failure_of(c.root);
    EXPECT_EQ(failure.error_number, c.error_number);
    EXPECT_EQ(text_of(failure.tried), c.tried);
    EXPECT_EQ(text_of(failure.importer), c.importer);
  }
}

TEST(ImportGraph, ReportsConfigurationsThatDoNotRead) {
  FakeResources resources;
  // Well-formed JSON with an array at the top, so the error comes from reading the configuration
  // and not from bad syntax.
  resources.add("root.json", "[]");
  resources.add("top.json", config_text({"root.json"}));
  const struct {
    std::string root;
    Kind kind;
    std::string prefix;
    std::string suffix;
  } cases[] = {
      {.root = "root.json", .kind = Kind::Json, .prefix = "root.json: ", .suffix = ""},
      {.root = "top.json",
       .kind = Kind::ChainedJson,
       .prefix = "root.json: ",
       .suffix = " (import chain: top.json -> root.json)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    RegistryGraphLoader loader(ResourceResolver(resources.reader()), RegistryLimits{});
    auto result = loader.load(c.root, 0);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().value.index(), static_cast<std::size_t>(c.kind));
    const std::string text = to_string(result.error());
    EXPECT_TRUE(text.starts_with(c.prefix)) << text;
    EXPECT_TRUE(text.ends_with(c.suffix)) << text;
    // The prefix and the suffix could both match with nothing between them, so this asks for an
    // actual reason in the middle.
    EXPECT_GT(text.size(), c.prefix.size() + c.suffix.size()) << text;
  }
}

TEST(ImportGraph, ResourceFailuresNameTheIdentifier) {
  FakeResources resources;
  resources.add("top.json", config_text({"../x.json"}));
  // From pkg, ../shared/x.json stays inside the package and loads as shared/x.json, but
  // ../../y.json climbs one level above it. A failure on the second import shows that the first
  // was accepted.
  resources.add("pkg/base.json", config_text({"../shared/x.json", "../../y.json"}));
  resources.add("shared/x.json", config_text({}));
  resources.add("outer.json", config_text({"pkg/base.json"}));
  resources.add("broken.json", config_text({"gone.json"}));
  // gone.json resolves and fails only when it is read, so it ends the import chain. A file missing
  // on disk fails while resolving and is left out of the chain.
  resources.fail("gone.json", "OSError: boom");
  const struct {
    std::vector<std::string> roots;
    Kind kind;
    std::string message;
  } cases[] = {
      {.roots = {"top.json"},
       .kind = Kind::Io,
       .message = "../x.json: resource import escapes the package boundary"},
      {.roots = {"outer.json"},
       .kind = Kind::ChainedIo,
       .message = "../../y.json: resource import escapes the package boundary (import chain: "
                  "outer.json -> pkg/base.json)"},
      {.roots = {"broken.json"},
       .kind = Kind::ChainedIo,
       .message = "gone.json: OSError: boom (import chain: broken.json -> gone.json)"},
      {.roots = {"shared/x.json", "../x.json"},
       .kind = Kind::Io,
       .message = "../x.json: resource import escapes the package boundary"},
      {.roots = {"/abs.json"},
       .kind = Kind::Io,
       .message = "/abs.json: resource identifiers must be non-empty relative paths"},
      {.roots = {"a/.."},
       .kind = Kind::Io,
       .message = "a/..: resource identifier does not name a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto result = load_resource_configs(resources.reader(), c.roots, RegistryLimits{});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().value.index(), static_cast<std::size_t>(c.kind));
    EXPECT_EQ(to_string(result.error()), c.message);
  }
}

TEST(ImportGraph, RootPathsThatDoNotCanonicalize) {
  // Relative to the working directory of the test run, which must hold no such path. As it has no
  // canonical form, the message shows it as given.
  const std::filesystem::path missing = "no/such/dir/root.json";
  auto result = load_config_files(std::vector<std::filesystem::path>{missing}, std::nullopt,
                                  RegistryLimits{});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().value.index(), static_cast<std::size_t>(Kind::Io));
  EXPECT_EQ(to_string(result.error()), "no/such/dir/root.json: No such file or directory");
}

// Limits raised far beyond the defaults: a linear chain of imports deeper
// than any native stack could recurse through loads, and fails cleanly when
// it ends in a cycle.
TEST(ImportGraph, DeepChainsNeedNoNativeStack) {
  constexpr int DEPTH = 100000;
  FakeResources resources;
  for (int i = 0; i < DEPTH; ++i) {
    // Each file imports the next and the last imports nothing, so f99999.json ends the line at
    // depth 99999.
    resources.add(
        std::format("f{}.json", i),
        config_text(i + 1 < DEPTH ? std::vector<std::string>{std::format("f{}.json", i + 1)}
                                  : std::vector<std::string>{}));
  }
  // Depth, files, edges and bytes all grow with DEPTH, so raising just one limit would let another
  // stop the walk.
  const RegistryLimits unlimited{.max_depth = UNLIMITED,
                                 .max_files = UNLIMITED,
                                 .max_edges = UNLIMITED,
                                 .max_bytes = UNLIMITED};
  {
    // The block destroys this loader, with its 100000 configurations and their chains, before the
    // second walk starts, so teardown is exercised as well.
    RegistryGraphLoader loader(ResourceResolver(resources.reader()), unlimited);
    ASSERT_TRUE(loader.load("f0.json", 0).has_value());
    // Fatal on a mismatch, because front() and back() below are undefined on an empty vector.
    ASSERT_EQ(loader.configs().size(), static_cast<std::size_t>(DEPTH));
    // The deepest file finishes first and has the longest chain, while f0.json comes last with a
    // chain of itself alone.
    EXPECT_EQ(text_of(loader.configs().front().source), std::format("f{}.json", DEPTH - 1));
    EXPECT_EQ(loader.configs().front().chain.size(), static_cast<std::size_t>(DEPTH));
    EXPECT_EQ(loader.configs().back().chain.size(), 1u);
  }
  // Gives the last file a new text that leads back to f1.json and not to f0.json, so the cycle
  // part of the message must leave out the root.
  resources.add(std::format("f{}.json", DEPTH - 1), config_text({"f1.json"}));
  RegistryGraphLoader cyclic(ResourceResolver(resources.reader()), unlimited);
  auto result = cyclic.load("f0.json", 0);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().value.index(), static_cast<std::size_t>(Kind::Invalid));
  const std::string text = to_string(result.error());
  // The message lists about 200000 names, so its start, the start of the cycle and its end are
  // checked instead of the whole.
  EXPECT_TRUE(text.starts_with("registry import cycle in chain f0.json -> f1.json -> f2.json"));
  EXPECT_NE(text.find(" (cycle: f1.json -> f2.json -> "), std::string::npos);
  EXPECT_TRUE(text.ends_with(std::format("f{}.json -> f1.json)", DEPTH - 1)));
}

}  // namespace
}  // namespace kavrel::dialect::config
