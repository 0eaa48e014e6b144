// Symbol tables from the registry's symbol roles, lookups of symbol paths
// from any operation, the unresolved references, and call targets.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialect/registry.hpp"
#include "semantic/document.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic {
namespace {

using dialect::DialectRegistry;
using testing::DocumentBuilder;
using testing::OpParts;

// builtin.module {
//   func.func @f { func.call @f; func.call @missing; func.call @a::@b;
//                  func.call <{callee = @nowhere}>;
//                  func.call {callee = @ignored} <{callee = @f}> }
//   func.func @h; func.func @g; func.func @dup (twice); func.func {sym_name = 5}
//   func.func <{sym_name = "p"}>
//   builtin.module @m { func.func @k; func.func @"a b"; test.user }
// }
struct Symbols {
  Document document;
  // These handles belong to the document built with them. Used on the document of a second
  // make_symbols call, they are foreign, which the checked lookup test relies on.
  OperationId outer{}, f{}, call{}, missing{}, nested_missing{}, property_call{}, both_call{};
  OperationId h{}, g{}, dup_first{}, dup_last{}, numbered{}, property_named{}, inner{}, k{};
  // inner_user sits directly in module m, so its nearest table is that of m and not the outer one.
  OperationId spaced{}, inner_user{};
};

// Creation order is part of the fixture: the two functions named dup are told apart by which comes
// later. The inner module also holds one function the sketch above leaves out, named by a
// two-segment symbol reference.
Symbols make_symbols() {
  DocumentBuilder b;
  // This Document just fills the member until the result of finish() replaces it below.
  Symbols s{.document = Document(allocate_document_identity(),
                                 std::make_shared<HandleIdentityState>(), RetentionMode::Semantic)};
  // The name comes in as an attribute rather than text, so a caller can pass a string, a symbol
  // reference or an integer. The flag stores it as a property instead of an attribute.
  const auto func = [&](BlockId block, AttributeId name, bool as_property = false) {
    OpParts parts = OpParts().regions(1);
    as_property ? parts.property("sym_name", name) : parts.attribute("sym_name", name);
    return b.append(block, "func.func", std::move(parts));
  };
  // The callee is a list of path segments: {"a", "b"} stands for @a::@b.
  const auto call = [&](BlockId block, std::vector<std::string> callee) {
    return b.append(block, "func.call",
                    OpParts().attribute("callee", b.symbol_attribute(std::move(callee))));
  };
  s.outer = b.root("builtin.module", OpParts().regions(1));
  const BlockId top = b.add_block(b.region(s.outer));
  s.f = func(top, b.string_attribute("f"));
  const BlockId body = b.add_block(b.region(s.f));
  s.call = call(body, {"f"});
  s.missing = call(body, {"missing"});
  s.nested_missing = call(body, {"a", "b"});
  // Here the callee exists as a property alone. It still has to turn up among the unresolved
  // references, as "nowhere".
  s.property_call =
      b.append(body, "func.call", OpParts().property("callee", b.symbol_attribute({"nowhere"})));
  // With both forms present the property wins. The call resolves to f, and "ignored" must not
  // appear in the diagnostics.
  s.both_call = b.append(body, "func.call",
                         OpParts()
                             .attribute("callee", b.symbol_attribute({"ignored"}))
                             .property("callee", b.symbol_attribute({"f"})));
  s.h = func(top, b.string_attribute("h"));
  // A one-segment symbol reference serves as a name here in place of a string. make_top_level
  // names its module m the same way, and lookups there find it.
  s.g = func(top, b.symbol_attribute({"g"}));
  s.dup_first = func(top, b.string_attribute("dup"));
  s.dup_last = func(top, b.string_attribute("dup"));
  // An integer is no symbol name, so looking up "5" must find nothing.
  s.numbered = func(top, b.integer_attribute(5, b.integer_type(32)));
  s.property_named = func(top, b.string_attribute("p"), true);
  s.inner = b.append(top, "builtin.module",
                     OpParts().attribute("sym_name", b.string_attribute("m")).regions(1));
  const BlockId inner_body = b.add_block(b.region(s.inner));
  s.k = func(inner_body, b.string_attribute("k"));
  s.spaced = func(inner_body, b.string_attribute("a b"));
  // A name of two segments defines nothing: the lookup of @x from inner_user fails. No handle is
  // kept, since no test needs this function.
  func(inner_body, b.symbol_attribute({"x", "y"}));
  s.inner_user = b.append(inner_body, "test.user");
  // The builder is moved from here, so operations and attributes must be made before this line.
  // The handles collected above remain valid for the finished document.
  s.document = std::move(b).finish();
  return s;
}

// Shared by the lookup tests over both fixtures. An empty found means that the lookup must come
// back with nothing.
struct LookupCase {
  const char* label;
  OperationId scope;
  std::string text;
  std::optional<OperationId> found;
};

// A lookup takes the nearest table around the scope and does not go on outward when the name is
// absent there. Further path segments then descend from the operation found so far.
TEST(SymbolLookupTest, PathsAndNamesFromTheNearestTable) {
  const Symbols s = make_symbols();
  const DialectRegistry& baseline = DialectRegistry::baseline();
  // For @m::@k from the call, m is found in the outer table and k in the table of m. For @f::@f
  // the first step succeeds, but a function is no table, so the second fails. Text without @ is
  // trimmed and taken as one name, so m::k is not split and "a b" keeps its quotes. The outer
  // module does not search its own table when it is the scope.
  const LookupCase cases[] = {
      {"a function from a call inside a function", s.call, "@f", s.f},
      {"a bare name, trimmed", s.call, " f ", s.f},
      {"white space and comments around a path", s.call, "  @f // note\n", s.f},
      {"the later of two definitions", s.call, "@dup", s.dup_last},
      {"into a nested table", s.call, "@m::@k", s.k},
      {"a nested table that lacks the name", s.call, "@m::@h", std::nullopt},
      {"through a name that is no table", s.call, "@f::@f", std::nullopt},
      {"not past the nearest table, which lacks the name", s.inner_user, "@g", std::nullopt},
      {"the nearest table that defines it", s.inner_user, "@k", s.k},
      {"a path from the nearest table, which lacks its head", s.inner_user, "@m::@k",
       std::nullopt},
      {"a quoted name", s.inner_user, "@\"a b\"", s.spaced},
      {"a quoted name without @ is taken literally", s.inner_user, "\"a b\"", std::nullopt},
      {"a bare name is never split", s.call, "m::k", std::nullopt},
      {"a name given as a property", s.call, "@p", s.property_named},
      {"a name that is not a string", s.call, "5", std::nullopt},
      {"a name of two segments", s.inner_user, "@x", std::nullopt},
      {"from a root operation", s.outer, "@f", std::nullopt},
      {"the empty text", s.call, "", std::nullopt},
      {"white space only", s.call, " \t ", std::nullopt},
      {"an unfinished path", s.call, "@a::", std::nullopt},
      {"a name nobody defines", s.call, "@nothing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(s.document.lookup_symbol(c.scope, c.text, baseline), c.found);
  }
}

// Under the empty registry no operation defines or refers to a symbol, so there is nothing to find
// and nothing to report as unresolved. The last line asks the same document under the baseline
// registry, and the earlier empty answer must not stick.
TEST(SymbolLookupTest, TheRegistryDecidesWhatIsASymbol) {
  const Symbols s = make_symbols();
  const DialectRegistry& empty = DialectRegistry::empty();
  EXPECT_EQ(s.document.lookup_symbol(s.call, "@f", empty), std::nullopt);
  EXPECT_TRUE(s.document.symbol_index_diagnostics(empty).empty());
  EXPECT_EQ(s.document.lookup_symbol(s.call, "@f", DialectRegistry::baseline()), s.f);
}

// The index is built on first use and stamped with the document's revision and the registry's
// content identity. It is rebuilt when either stamp differs. Code that changes operations must
// therefore raise the revision, or lookups go on answering from the old index.
TEST(SymbolIndexTest, RebuiltForANewRevisionOrAnotherRegistry) {
  Symbols s = make_symbols();
  const DialectRegistry& baseline = DialectRegistry::baseline();
  const DialectRegistry& core = DialectRegistry::core();
  // If the two identities were equal, changing the registry would cause no rebuild and the
  // expectations below would prove nothing.
  ASSERT_NE(baseline.content_identity(), core.content_identity());
  // The stamps are copied out, so the borrow of the caches ends when the lambda returns and does
  // not overlap the next lookup.
  const auto stamps = [&] {
    const auto read = s.document.analysis.borrow();
    const auto& index = read.caches().symbols;
    return index ? std::optional(std::pair(index->revision, index->registry)) : std::nullopt;
  };
  // No index exists until something asks for one.
  EXPECT_EQ(stamps(), std::nullopt);
  EXPECT_EQ(s.document.lookup_symbol(s.call, "@h", baseline), s.h);
  EXPECT_EQ(stamps(), std::pair(std::uint64_t{0}, baseline.content_identity()));
  // Without a change the index is kept: an erased definition still answers.
  s.document.operation_live[s.h.index.index()] = 0;
  EXPECT_EQ(s.document.lookup_symbol(s.call, "@h", baseline), s.h);
  // Another registry forces a rebuild at the same revision. Liveness is read during the build, so
  // the erased h drops out now.
  EXPECT_EQ(s.document.lookup_symbol(s.call, "@h", core), std::nullopt);
  EXPECT_EQ(stamps(), std::pair(std::uint64_t{0}, core.content_identity()));
  // Bringing h back without a new revision changes nothing: the index for core was built while h
  // was erased.
  s.document.operation_live[s.h.index.index()] = 1;
  EXPECT_EQ(s.document.lookup_symbol(s.call, "@h", core), std::nullopt);
  // The new revision is what makes the restored h visible, and the stamp moves from 0 to 1.
  ++s.document.revision;
  EXPECT_EQ(s.document.lookup_symbol(s.call, "@h", core), s.h);
  EXPECT_EQ(stamps(), std::pair(std::uint64_t{1}, core.content_identity()));
}

// The comparison is of whole vectors, so the order of the references counts too. The calls that
// resolve to f are absent.
TEST(SymbolIndexTest, DiagnosticsNameTheUnresolvedReferences) {
  const Symbols s = make_symbols();
  // The path is reported without its @ signs: the callee @a::@b reads a::b.
  const std::vector<SymbolIndexDiagnostic> expected = {
      {s.missing, "missing"},
      {s.nested_missing, "a::b"},
      {s.property_call, "nowhere"},
  };
  EXPECT_EQ(s.document.symbol_index_diagnostics(DialectRegistry::baseline()), expected);
}

// The checked form validates the scope handle before it searches. A bad handle is an error with a
// kind, while a name that is not found is a successful result holding nothing.
TEST(SymbolIndexTest, CheckedLookupReportsTheScopeHandle) {
  Symbols s = make_symbols();
  const Symbols other = make_symbols();
  const DialectRegistry& baseline = DialectRegistry::baseline();
  s.document.operation_live[s.missing.index.index()] = 0;
  // An index beyond the arena has no slot whose stamp could be compared. The test expects
  // InvalidOperation for a handle carrying the first slot's stamp and StaleOperation for one
  // carrying another.
  const std::uint32_t first_stamp = s.document.operation_generations.front();
  // The last valid index is size() - 1, so size() + 3 lies four past it.
  const OperationIndex beyond(static_cast<std::uint32_t>(s.document.operations.size() + 3));
  const struct {
    const char* label;
    OperationId scope;
    EditError::Kind error;
  } cases[] = {
      {"another document", other.call, EditError::Kind::ForeignOperation},
      {"an erased operation", s.missing, EditError::Kind::StaleOperation},
      {"beyond the arena with the first stamp",
       {s.call.owner, beyond, first_stamp},
       EditError::Kind::InvalidOperation},
      {"beyond the arena with another stamp",
       {s.call.owner, beyond, first_stamp + 9},
       EditError::Kind::StaleOperation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto checked = s.document.checked_lookup_symbol(c.scope, "@f", baseline);
    // The error may be read only once the result is known to hold no value, hence an ASSERT.
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind(), c.error);
  }
  EXPECT_EQ(s.document.checked_lookup_symbol(s.call, "@f", baseline), s.f);
  // The handle is valid here, so the missing name gives an empty optional and no error.
  EXPECT_EQ(s.document.checked_lookup_symbol(s.call, "@zz", baseline), std::nullopt);
}

// resolve_call_target takes no registry. It searches like lookup_symbol and then accepts the
// operation found only if it is a function, which is why the module m is refused although its name
// resolves.
TEST(ResolveCallTargetTest, OnlyFunctionsWhateverTheRegistry) {
  const Symbols s = make_symbols();
  // Symbols asked under another registry first: call resolution still
  // uses the built-in one.
  EXPECT_EQ(s.document.lookup_symbol(s.call, "@f", DialectRegistry::empty()), std::nullopt);
  EXPECT_EQ(s.document.resolve_call_target(s.call, "@f"), s.f);
  EXPECT_EQ(s.document.resolve_call_target(s.call, "@m::@k"), s.k);
  EXPECT_EQ(s.document.resolve_call_target(s.call, "@m"), std::nullopt);  // a module
  EXPECT_EQ(s.document.resolve_call_target(s.call, "@missing"), std::nullopt);
  EXPECT_EQ(s.document.resolve_call_target(s.outer, "@f"), std::nullopt);
  // Only the nearest table around the scope is searched.
  EXPECT_EQ(s.document.resolve_call_target(s.inner_user, "@k"), s.k);
  EXPECT_EQ(s.document.resolve_call_target(s.inner_user, "@f"), std::nullopt);
}

// Call resolution needs the registry query lock itself. A thread that already holds it would wait
// for itself, so the program must stop with a message instead.
TEST(ResolveCallTargetDeathTest, UnderTheRegistryQueryLockItStopsInsteadOfWaiting) {
  // The threadsafe style runs the test binary again for the child process instead of just forking,
  // which suits a test about locks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Symbols s = make_symbols();
  // The statement runs in the child process, so the lock is not taken in this one. The guard has
  // to stay alive across the call, and the text is matched as a pattern against the child's error
  // output.
  EXPECT_DEATH(
      {
        const auto held = s.document.analysis.lock_registry_queries();
        (void)s.document.resolve_call_target(s.call, "@f");
      },
      "registry query lock is not taken twice by one thread");
}

// A file without a module of its own; MLIR reads its top level as the
// body of a module around it:
//   func.func @g
//   func.func @f { func.call @g; func.call @missing; func.call @m::@k }
//   builtin.module @m { func.func @k; test.user }
//   builtin.module { test.deep }
//   func.func @g (again: the later one wins)
struct TopLevel {
  Document document;
  OperationId g{}, f{}, call{}, missing{}, path_call{}, m{}, k{}, user{}, unnamed{}, deep{};
  // The second definition of g, which lookups of @g must return in place of the first.
  OperationId g_again{};
};

// Unlike make_symbols, this builds several root operations with no module around them, so the top
// level itself has to act as a table.
TopLevel make_top_level() {
  DocumentBuilder b;
  TopLevel t{.document =
                 Document(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                          RetentionMode::Semantic)};
  // Without a block the function becomes a root operation; with one it is appended to that block.
  const auto func = [&](std::optional<BlockId> block, std::string_view name) {
    const OpParts parts = OpParts().attribute("sym_name", b.string_attribute(name)).regions(1);
    return block ? b.append(*block, "func.func", parts) : b.root("func.func", parts);
  };
  const auto call = [&](BlockId block, std::vector<std::string> callee) {
    return b.append(block, "func.call",
                    OpParts().attribute("callee", b.symbol_attribute(std::move(callee))));
  };
  t.g = func(std::nullopt, "g");
  t.f = func(std::nullopt, "f");
  const BlockId body = b.add_block(b.region(t.f));
  t.call = call(body, {"g"});
  t.missing = call(body, {"missing"});
  t.path_call = call(body, {"m", "k"});
  t.m = b.root("builtin.module",
               OpParts().attribute("sym_name", b.symbol_attribute({"m"})).regions(1));
  const BlockId inner = b.add_block(b.region(t.m));
  t.k = func(inner, "k");
  t.user = b.append(inner, "test.user");
  // This module has no name to be found by, yet it is still a table. Lookups from test.deep stop
  // at it and do not reach the top level.
  t.unnamed = b.root("builtin.module", OpParts().regions(1));
  t.deep = b.append(b.add_block(b.region(t.unnamed)), "test.deep");
  // Added last, so that g stands both before and after the other root operations.
  t.g_again = func(std::nullopt, "g");
  t.document = std::move(b).finish();
  return t;
}

// Root operations can resolve names here, even their own, because the top level is the table
// around them. In make_symbols the single root module has no such table.
TEST(SymbolLookupTest, TheTopLevelOfAFileIsATable) {
  const TopLevel t = make_top_level();
  const DialectRegistry& baseline = DialectRegistry::baseline();
  const LookupCase cases[] = {
      {"a call of a top-level function", t.call, "@g", t.g_again},
      {"a bare name", t.call, "f", t.f},
      {"into a top-level module", t.call, "@m::@k", t.k},
      {"not past a module that lacks the name", t.user, "@f", std::nullopt},
      {"the nearest table", t.user, "@k", t.k},
      {"not past an unnamed module", t.deep, "@m::@k", std::nullopt},
      {"from a root operation", t.f, "@g", t.g_again},
      {"a root operation's own name", t.f, "@f", t.f},
      {"a name nobody defines", t.call, "@missing", std::nullopt},
      {"a top-level name that is no table", t.call, "@g::@k", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(t.document.lookup_symbol(c.scope, c.text, baseline), c.found);
    // The top-level table also depends on the registry: with no symbol roles it holds nothing.
    // Asking under two registries in turn checks in every row that an index built for one does not
    // answer for the other.
    EXPECT_EQ(t.document.lookup_symbol(c.scope, c.text, DialectRegistry::empty()), std::nullopt);
  }
  EXPECT_EQ(t.document.resolve_call_target(t.call, "@g"), t.g_again);
  EXPECT_EQ(t.document.resolve_call_target(t.call, "@m"), std::nullopt);  // a module
  EXPECT_EQ(t.document.resolve_call_target(t.user, "@g"), std::nullopt);
  EXPECT_EQ(t.document.resolve_call_target(t.user, "@k"), t.k);
  // The calls of @g and @m::@k resolve through the top-level table, which leaves one reference.
  const std::vector<SymbolIndexDiagnostic> unresolved = {{t.missing, "missing"}};
  EXPECT_EQ(t.document.symbol_index_diagnostics(baseline), unresolved);
  EXPECT_TRUE(t.document.symbol_index_diagnostics(DialectRegistry::empty()).empty());
  // f, g and m at the top level, k in m.
  ASSERT_TRUE(t.document.lookup_symbol(t.call, "@g", baseline));
  // The lookup just before matters, because the diagnostics call ahead of it asked under the empty
  // registry. The two definitions of g count as one entry: three at the top level and one in m
  // make 4.
  EXPECT_EQ(t.document.statistics().symbol_index_entries, 4u);
}

// A file that is one module has nothing around that module: the module
// is the outermost table, and a lookup that leaves it finds nothing.
TEST(SymbolLookupTest, AFileOfOneModuleHasNoTableAroundIt) {
  DocumentBuilder b;
  // The module has a name so that the lookups of @solo below fail for want of a table around it
  // and not for want of a name.
  const OperationId solo = b.root(
      "builtin.module", OpParts().attribute("sym_name", b.string_attribute("solo")).regions(1));
  const OperationId f =
      b.append(b.add_block(b.region(solo)), "func.func",
               OpParts().attribute("sym_name", b.string_attribute("f")).regions(1));
  // The scope is nested in f, so the search has to pass the function, which is no table, to reach
  // solo.
  const OperationId user = b.append(b.add_block(b.region(f)), "test.user");
  const Document d = std::move(b).finish();
  const DialectRegistry& baseline = DialectRegistry::baseline();
  EXPECT_EQ(d.lookup_symbol(user, "@f", baseline), f);
  EXPECT_EQ(d.lookup_symbol(user, "@solo", baseline), std::nullopt);
  // The path fails at its first segment: the table of solo holds f but not solo itself.
  EXPECT_EQ(d.lookup_symbol(user, "@solo::@f", baseline), std::nullopt);
  EXPECT_EQ(d.lookup_symbol(solo, "@solo", baseline), std::nullopt);
  EXPECT_EQ(d.lookup_symbol(solo, "@f", baseline), std::nullopt);
  // Only f is counted. The name solo has no table to be entered in.
  EXPECT_EQ(d.statistics().symbol_index_entries, 1u);
}

// The result follows the blocks in order and does not descend into the operations it lists: nested
// shows up for a and not for func.
TEST(DirectOperationsTest, OneLevelDeepInRegionAndBlockOrder) {
  DocumentBuilder b;
  const OperationId func = b.root("func.func", OpParts().regions(1));
  const BlockId first = b.add_block(b.region(func));
  const BlockId second = b.add_block(b.region(func));
  const OperationId a = b.append(first, "test.a", OpParts().regions(1));
  const OperationId nested = b.append(b.add_block(b.region(a)), "test.nested");
  const OperationId c = b.append(second, "test.c");
  Document d = std::move(b).finish();
  EXPECT_EQ(d.direct_operations_in_operation_regions(func), (std::vector<OperationId>{a, c}));
  EXPECT_EQ(d.direct_operations_in_operation_regions(a), std::vector<OperationId>{nested});
  // Clearing the live flag alone is enough here, with no new revision: an erased operation lists
  // nothing, even though a and c are still marked live.
  d.operation_live[func.index.index()] = 0;
  EXPECT_TRUE(d.direct_operations_in_operation_regions(func).empty());
}

}  // namespace
}  // namespace kavrel::semantic
