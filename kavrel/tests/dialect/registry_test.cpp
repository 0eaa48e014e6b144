// The built-in registries, declarative registries and every registry lookup.

#include "dialect/registry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/builtin_descriptors.hpp"

namespace kavrel::dialect {
namespace {

using E = DeclarativeRegistryError;

// Unwraps the result so that tests can use the registry directly. gtest evaluates the streamed
// message only when the expectation fails, so error() is read only when there is no value. The
// check cannot be an ASSERT, because those need a void function; on failure an empty registry is
// returned and the calling test runs on.
DialectRegistry declarative(std::vector<std::string_view> names) {
  std::expected<DialectRegistry, DeclarativeRegistryError> registry =
      DialectRegistry::declarative(names);
  EXPECT_TRUE(registry.has_value()) << debug_string(registry.error());
  return registry ? *registry : DialectRegistry();
}

// Collects names in table order, so a comparison against a vector checks both order and content.
// The strings are views, not copies, so the text they point to must outlive the result.
std::vector<std::string_view> descriptor_names(const DialectRegistry& registry) {
  std::vector<std::string_view> names;
  for (const OperationDescriptor& d : registry.descriptors()) {
    names.push_back(d.name);
  }
  return names;
}

// Walks operation_names() rather than descriptors(), so it also picks up operations that have a
// shape, format or alternatives entry but no descriptor. For the baseline registry that adds
// "arith.addi" to the seven descriptor names.
std::vector<std::string_view> all_names(const DialectRegistry& registry) {
  std::vector<std::string_view> names;
  for (std::string_view name : registry.operation_names()) {
    names.push_back(name);
  }
  return names;
}

TEST(DialectRegistryTest, EmptyRegistryKnowsNothing) {
  const DialectRegistry& empty = DialectRegistry::empty();
  // With no entries nothing is fed to the hash, so the identity stays at the start value that
  // ReferenceHash uses below. A default-constructed registry has to agree with empty() on it.
  EXPECT_EQ(empty.content_identity(), 0xcbf29ce484222325ull);
  EXPECT_EQ(DialectRegistry().content_identity(), 0xcbf29ce484222325ull);
  EXPECT_TRUE(empty.descriptors().empty());
  EXPECT_FALSE(empty.module_alias());
  EXPECT_TRUE(all_names(empty).empty());
  for (std::string_view name : {"module", "return", "builtin.module", "func.call", "arith.addi"}) {
    SCOPED_TRACE(name);
    // Absence has three forms here: the pointer lookups return null, the operation_* and call
    // target lookups return nullopt, and symbols() returns a default role. The names include the
    // short forms "module" and "return", which must not resolve when there is no descriptor behind
    // them.
    EXPECT_EQ(empty.custom_operation(name), nullptr);
    EXPECT_EQ(empty.operation(name), nullptr);
    EXPECT_EQ(empty.find_shape(name), nullptr);
    EXPECT_EQ(empty.find_format(name), nullptr);
    EXPECT_EQ(empty.find_alternatives(name), nullptr);
    EXPECT_EQ(empty.operation_shape(name), std::nullopt);
    EXPECT_EQ(empty.operation_format(name), std::nullopt);
    EXPECT_EQ(empty.operation_alternatives(name), std::nullopt);
    EXPECT_EQ(empty.call_target_attribute(name), std::nullopt);
    EXPECT_EQ(empty.symbols(name), SymbolRole{});
  }
}

TEST(DialectRegistryTest, BuiltInRegistriesHaveTheirTables) {
  const DialectRegistry& core = DialectRegistry::core();
  const DialectRegistry& baseline = DialectRegistry::baseline();
  EXPECT_EQ(descriptor_names(core), (std::vector<std::string_view>{"builtin.module", "func.func",
                                                                   "func.return", "func.call"}));
  EXPECT_TRUE(core.module_alias());
  EXPECT_TRUE(core.operation_shapes().empty());
  // Compares addresses, not contents: the baseline registry points straight at the static table
  // instead of holding a copy of it.
  EXPECT_EQ(baseline.descriptors().data(), BASELINE_DESCRIPTORS.data());
  EXPECT_TRUE(baseline.module_alias());
  EXPECT_EQ(all_names(baseline), (std::vector<std::string_view>{
                                     "builtin.module", "func.func", "func.return", "func.call",
                                     "arith.constant", "cf.br", "cf.cond_br", "arith.addi"}));
  // "arith.addi" is the one built-in held as a shape entry instead of a descriptor, which is why
  // it is checked through operation_shape() and comes last in the name list above.
  EXPECT_EQ(baseline.operation_shape("arith.addi"), OperationShape::BinaryOperands);
  // Equal addresses show that repeated calls hand back the same object, so references and pointers
  // to it can be kept, as the alias test below does in its case table.
  EXPECT_EQ(&DialectRegistry::baseline(), &baseline) << "built once";
  EXPECT_EQ(&DialectRegistry::core(), &core);
}

// The order in which names are requested has no effect on the result. Asking for "cf.cond_br",
// "arith.addi", "func.return", "arith.constant" gives the descriptors func.return, arith.constant,
// cf.cond_br, in table order, while "arith.addi" leaves the descriptor list and becomes a shape
// entry.
TEST(DialectRegistryTest, DeclarativeRegistriesFollowTheBuiltInTableOrder) {
  struct Case {
    std::vector<std::string_view> names;
    std::vector<std::string_view> descriptors;
    // True exactly in the cases that request "builtin.module", since the alias is of use only when
    // its target is present.
    bool module_alias;
    bool addi_shape;
  };
  const Case cases[] = {
      {.names = {}, .descriptors = {}, .module_alias = false, .addi_shape = false},
      {.names = {"cf.br", "builtin.module"},
       .descriptors = {"builtin.module", "cf.br"},
       .module_alias = true,
       .addi_shape = false},
      {.names = {"arith.addi"}, .descriptors = {}, .module_alias = false, .addi_shape = true},
      {.names = {"cf.cond_br", "arith.addi", "func.return", "arith.constant"},
       .descriptors = {"func.return", "arith.constant", "cf.cond_br"},
       .module_alias = false,
       .addi_shape = true},
      {.names = {"arith.addi", "cf.cond_br", "cf.br", "arith.constant", "func.call", "func.return",
                 "func.func", "builtin.module"},
       .descriptors = {"builtin.module", "func.func", "func.return", "func.call", "arith.constant",
                       "cf.br", "cf.cond_br"},
       .module_alias = true,
       .addi_shape = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    DialectRegistry registry = declarative(c.names);
    EXPECT_EQ(descriptor_names(registry), c.descriptors);
    EXPECT_EQ(registry.module_alias(), c.module_alias);
    // Checks both directions: the shape is there when "arith.addi" was requested, and a registry
    // built without it must not gain it.
    EXPECT_EQ(registry.operation_shape("arith.addi"),
              c.addi_shape ? std::optional(OperationShape::BinaryOperands) : std::nullopt);
    // Holds even in the cases that request "arith.addi", because a shape entry never turns into a
    // descriptor.
    EXPECT_EQ(registry.operation("arith.addi"), nullptr);
    // Declarative registries fill only descriptors and shapes. Formats, alternatives and call
    // target pairs enter through the extend_* and with_* calls.
    EXPECT_TRUE(registry.operation_formats().empty());
    EXPECT_TRUE(registry.operation_alternatives().empty());
    EXPECT_TRUE(registry.call_target_attributes().empty());
  }
}

// Names are checked from left to right and the first bad one decides the error. With "nope" in
// front of a repeated "func.func" the result is UnknownOperation, and with "nope" after the repeat
// it is DuplicateOperation. Matching is exact: neither the alias "module" nor the differently
// cased "Func.func" is accepted.
TEST(DialectRegistryTest, DeclarativeRefusesUnknownAndRepeatedNames) {
  struct Case {
    std::vector<std::string_view> names;
    E error;
  };
  const Case cases[] = {
      {.names = {"func.func", "func.func"}, .error = {E::DuplicateOperation{"func.func"}}},
      {.names = {""}, .error = {E::UnknownOperation{""}}},
      {.names = {"nope", "func.func", "func.func"}, .error = {E::UnknownOperation{"nope"}}},
      {.names = {"func.func", "func.func", "nope"}, .error = {E::DuplicateOperation{"func.func"}}},
      {.names = {"builtin.module", "module"}, .error = {E::UnknownOperation{"module"}}},
      {.names = {"arith.addi", "arith.addi"}, .error = {E::DuplicateOperation{"arith.addi"}}},
      {.names = {"Func.func"}, .error = {E::UnknownOperation{"Func.func"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    auto registry = DialectRegistry::declarative(c.names);
    // This has to be fatal, since error() may be read only when the result holds no value. A
    // failure here ends the whole test, not just the current case.
    ASSERT_FALSE(registry.has_value());
    EXPECT_EQ(registry.error(), c.error);
  }
}

// Address checks on the descriptor storage: two separate requests for the same set of names, in
// different orders, end up with one array, while a different set gets its own.
TEST(DialectRegistryTest, DeclarativeRegistriesOfOneSetShareTheirDescriptors) {
  DialectRegistry a = declarative({"cf.br", "func.func"});
  DialectRegistry b = declarative({"func.func", "cf.br"});
  DialectRegistry c = declarative({"func.func"});
  EXPECT_EQ(a.descriptors().data(), b.descriptors().data());
  EXPECT_NE(a.descriptors().data(), c.descriptors().data());
  EXPECT_NE(a.descriptors().data(), BASELINE_DESCRIPTORS.data()) << "a copy, not the table";
}

TEST(DialectRegistryTest, ContentIdentityMatchesTheBuiltInRegistries) {
  std::vector<std::string_view> all(BUILTIN_OPERATION_NAMES.begin(), BUILTIN_OPERATION_NAMES.end());
  // The identity depends on contents, so a registry built name by name matches the built-in one.
  // The core comparison below passes its names in reverse table order and still matches, because
  // declarative() restores table order before anything is hashed.
  EXPECT_EQ(declarative(all).content_identity(), DialectRegistry::baseline().content_identity());
  EXPECT_EQ(
      declarative({"func.call", "func.return", "func.func", "builtin.module"}).content_identity(),
      DialectRegistry::core().content_identity());
  EXPECT_NE(DialectRegistry::core().content_identity(),
            DialectRegistry::baseline().content_identity());
  // Only module_alias differs between these two.
  DialectRegistry plain = DialectRegistry::create(CORE_DESCRIPTORS);
  // create() takes just the descriptors and leaves the alias off, even though "builtin.module" is
  // among them.
  EXPECT_FALSE(plain.module_alias());
  // The alias flag is not part of the hash. Two registries with equal identities can therefore
  // still differ in what custom_operation("module") returns.
  EXPECT_EQ(plain.content_identity(), DialectRegistry::core().content_identity());
}

// The identity recomputed from the byte layout it is defined over.
class ReferenceHash {
 public:
  // Adds the characters alone, with no length and no terminator, so chained calls hash the same as
  // one call with the joined text.
  ReferenceHash& bytes(std::string_view text) {
    for (char c : text) {
      // The cast yields 0 to 255 whether char is signed or not, so text outside ASCII hashes the
      // same on every platform.
      byte(static_cast<std::uint8_t>(c));
    }
    return *this;
  }
  // XOR comes first and the multiplication second, as in 64-bit FNV-1a; swapping them would give
  // other values. The product wraps modulo 2^64, which is well defined for unsigned types.
  ReferenceHash& byte(std::uint8_t b) {
    hash_ = (hash_ ^ b) * 0x100000001b3ull;
    return *this;
  }
  // Feeds eight bytes, lowest first, by shifting instead of reading memory, so the result does not
  // depend on the byte order of the host. For example, u64(1) adds one byte 1 and then seven bytes
  // 0.
  ReferenceHash& u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return *this;
  }
  std::uint64_t value() const { return hash_; }

 private:
  // The same constant that the empty registry must report as its identity.
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// Builds a registry with entries in all five lists and compares its identity with one computed by
// hand. Any change to the hashed fields, their widths or their order breaks this test, and the
// expected bytes below must then be changed along with it.
TEST(DialectRegistryTest, ContentIdentityHashesEveryEntryInOrder) {
  DialectRegistry base = declarative({"builtin.module", "cf.br"});
  const std::array<ShapeEntry, 1> shapes{ShapeEntry{"t.s", OperationShape::CallLike}};
  const std::array<FormatEntry, 1> formats{FormatEntry{"t.f", "attr-dict"}};
  const std::array<OperationGrammarConfig, 2> grammars{
      OperationGrammarConfig{OperationShape::UnaryOperand, std::nullopt},
      OperationGrammarConfig{std::nullopt, "$operands type($operands)"}};
  const std::array<AlternativesEntry, 1> alternatives{AlternativesEntry{"t.a", grammars}};
  auto registry =
      base.extend_operation_shapes(shapes)
          .and_then([&](const DialectRegistry& r) { return r.extend_operation_formats(formats); })
          .and_then([&](const DialectRegistry& r) {
            return r.extend_operation_alternatives(alternatives);
          })
          .transform([](const DialectRegistry& r) {
            return r.with_call_target_attributes({{"t.f", "target"}});
          });
  ASSERT_TRUE(registry.has_value()) << debug_string(registry.error());

  ReferenceHash expected;
  // The lists are hashed one after another: descriptors, shapes, formats, alternatives, then call
  // target pairs. Within a descriptor the name comes first. The record of "builtin.module" has two
  // more bytes after its u64, while that of "cf.br" ends with its u64.
  expected.bytes("builtin.module").byte(1).byte(1).byte(0).u64(1).byte(0).byte(1);
  expected.bytes("cf.br").byte(0).byte(0).byte(0).u64(0);
  expected.bytes("t.s").byte(1);
  expected.bytes("t.f").bytes("attr-dict");
  // Both grammars of "t.a" are hashed in stored order under a single copy of the name, so the
  // format text of the second one comes last.
  expected.bytes("t.a").byte(0).byte(5).byte(1).bytes("$operands type($operands)");
  // "t.f" is hashed a second time because the call target pair is a separate entry from the format
  // of the same name.
  expected.bytes("t.f").bytes("target");
  EXPECT_EQ(registry->content_identity(), expected.value());
}

// The three aliases follow different rules. "module" needs both the alias flag and a
// "builtin.module" descriptor, whereas "return" and "call" need only their func.* descriptor. That
// is why the registry made with create() resolves "return" and "call" but not "module".
TEST(DialectRegistryTest, CustomOperationResolvesTheAliases) {
  const DialectRegistry without_alias = DialectRegistry::create(BASELINE_DESCRIPTORS);
  const DialectRegistry module_only = declarative({"builtin.module"});
  const DialectRegistry return_only = declarative({"func.return"});
  struct Case {
    std::string_view label;
    const DialectRegistry* registry;
    std::string_view name;
    // The full name of the descriptor that should be found, or nullopt when the lookup must return
    // null.
    std::optional<std::string_view> found;
  };
  const Case cases[] = {
      {"core module", &DialectRegistry::core(), "module", "builtin.module"},
      {"baseline module", &DialectRegistry::baseline(), "module", "builtin.module"},
      {"declarative module", &module_only, "module", "builtin.module"},
      {"new() alone module", &without_alias, "module", std::nullopt},
      {"core return", &DialectRegistry::core(), "return", "func.return"},
      {"new() alone return", &without_alias, "return", "func.return"},
      {"declarative return", &return_only, "return", "func.return"},
      {"module-only return", &module_only, "return", std::nullopt},
      {"core call", &DialectRegistry::core(), "call", "func.call"},
      {"new() alone call", &without_alias, "call", "func.call"},
      {"return-only call", &return_only, "call", std::nullopt},
      {"module-only call", &module_only, "call", std::nullopt},
      {"return-only module", &return_only, "module", std::nullopt},
      {"baseline by name", &DialectRegistry::baseline(), "cf.cond_br", "cf.cond_br"},
      {"baseline shape", &DialectRegistry::baseline(), "arith.addi", std::nullopt},
      {"prefix", &DialectRegistry::baseline(), "cf.b", std::nullopt},
      {"case", &DialectRegistry::baseline(), "Module", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const OperationDescriptor* found = c.registry->custom_operation(c.name);
    // Turns the pointer into an optional name, so that a null result is compared instead of
    // dereferenced.
    EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.found);
  }
  // Short forms belong to custom_operation() alone. operation() takes exact full names, even in a
  // registry whose alias flag is set.
  EXPECT_EQ(DialectRegistry::core().operation("module"), nullptr) << "operation() has no alias";
  EXPECT_EQ(DialectRegistry::core().operation("return"), nullptr);
  EXPECT_EQ(DialectRegistry::core().operation("call"), nullptr);
}

TEST(DialectRegistryTest, FirstDescriptorOfANameWins) {
  // Indexes 5 and 0 of the baseline table are "cf.br" and "builtin.module", so the array reads
  // cf.br, builtin.module, cf.br. Static storage keeps it alive for as long as any registry may
  // refer to it.
  static constexpr std::array<OperationDescriptor, 3> TWICE{
      BASELINE_DESCRIPTORS[5], BASELINE_DESCRIPTORS[0], BASELINE_DESCRIPTORS[5]};
  DialectRegistry registry = DialectRegistry::create(TWICE);
  // Comparing addresses is what tells the two equal entries apart; comparing names would pass for
  // either of them. Unlike declarative(), create() accepts the repeat, and operation_names() lists
  // it twice.
  EXPECT_EQ(registry.operation("cf.br"), &registry.descriptors()[0]);
  EXPECT_EQ(all_names(registry),
            (std::vector<std::string_view>{"cf.br", "builtin.module", "cf.br"}));
}

// Each name reaches its answer by a different route: "func.call" through its descriptor, "t.call"
// through its CallLike shape, "t.add" through the explicit pairs, and "t.fcall" through the
// $callee in its format. "t.fplain" has a format without $callee and so gets nothing.
TEST(DialectRegistryTest, CallTargetAttributeFollowsItsOrderOfSources) {
  const std::array<ShapeEntry, 2> shapes{ShapeEntry{"t.call", OperationShape::CallLike},
                                         ShapeEntry{"t.add", OperationShape::BinaryOperands}};
  const std::array<FormatEntry, 2> formats{FormatEntry{"t.fcall", "$callee attr-dict"},
                                           FormatEntry{"t.fplain", "attr-dict"}};
  auto registry =
      DialectRegistry::core()
          .extend_operation_shapes(shapes)
          .and_then([&](const DialectRegistry& r) { return r.extend_operation_formats(formats); })
          .transform([](const DialectRegistry& r) {
            // "t.add" appears twice to show that the first pair wins, and the pair for "func.call"
            // must be ignored in favour of "callee".
            return r.with_call_target_attributes(
                {{"t.add", "target"}, {"t.add", "second"}, {"func.call", "other"}});
          });
  ASSERT_TRUE(registry.has_value());
  struct Case {
    std::string_view name;
    std::optional<std::string_view> attribute;
  };
  const Case cases[] = {
      {"func.call", "callee"},  // a Call descriptor decides before any entry
      {"func.func", std::nullopt}, {"t.call", "callee"},
      {"t.add", "target"},  // the first of two pairs
      {"t.fcall", "callee"},       {"t.fplain", std::nullopt},
      {"t.unknown", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(registry->call_target_attribute(c.name), c.attribute);
  }
  EXPECT_EQ(DialectRegistry::core().call_target_attribute("func.call"), "callee");
  // A descriptor that is not a call does not end the search, so "func.func" still gets the
  // attribute from its pair. Without a pair it has none, as the table above shows.
  DialectRegistry named = DialectRegistry::core().with_call_target_attributes({{"func.func", "x"}});
  EXPECT_EQ(named.call_target_attribute("func.func"), "x");
}

// Runs symbols() and call_target_attribute() over the same names, because the two can disagree:
// "t.fcall" has the call target "callee" but an empty symbol role.
TEST(DialectRegistryTest, SymbolsComeFromDescriptorsShapesAndFirstAlternative) {
  const std::array<ShapeEntry, 3> shapes{ShapeEntry{"t.fn", OperationShape::FuncLike},
                                         ShapeEntry{"t.call", OperationShape::CallLike},
                                         ShapeEntry{"t.add", OperationShape::BinaryOperands}};
  const std::array<FormatEntry, 1> formats{FormatEntry{"t.fcall", "$callee attr-dict"}};
  const std::array<OperationGrammarConfig, 2> calls{
      OperationGrammarConfig{std::nullopt, "$callee `(` $operands `)` type($operands)"},
      OperationGrammarConfig{OperationShape::CallLike, std::nullopt}};
  // Both grammars are FuncLike, so the entry as a whole defines a symbol and has no call target.
  const std::array<OperationGrammarConfig, 2> functions{
      OperationGrammarConfig{OperationShape::FuncLike, std::nullopt},
      OperationGrammarConfig{OperationShape::FuncLike, std::nullopt}};
  const std::array<OperationGrammarConfig, 2> plain{
      OperationGrammarConfig{std::nullopt, "attr-dict"},
      OperationGrammarConfig{OperationShape::UnaryOperand, std::nullopt}};
  const std::array<AlternativesEntry, 3> alternatives{AlternativesEntry{"t.acall", calls},
                                                      AlternativesEntry{"t.afn", functions},
                                                      AlternativesEntry{"t.aplain", plain}};
  auto registry =
      DialectRegistry::baseline()
          .extend_operation_shapes(shapes)
          .and_then([&](const DialectRegistry& r) { return r.extend_operation_formats(formats); })
          .and_then([&](const DialectRegistry& r) {
            return r.extend_operation_alternatives(alternatives);
          });
  ASSERT_TRUE(registry.has_value()) << debug_string(registry.error());
  struct Case {
    std::string_view name;
    // Compared as a whole. In these cases the third flag is set just for calls, the first for the
    // module and for functions, and the second for the module alone.
    SymbolRole role;
    std::optional<std::string_view> call_target;
  };
  const Case cases[] = {
      {"builtin.module", {true, true, false}, std::nullopt},
      {"func.func", {true, false, false}, std::nullopt},
      {"func.call", {false, false, true}, "callee"},
      {"module", {}, std::nullopt},  // symbols() has no alias
      {"arith.addi", {}, std::nullopt},
      {"t.fn", {true, false, false}, std::nullopt},
      {"t.call", {false, false, true}, "callee"},
      {"t.add", {}, std::nullopt},
      {"t.fcall", {}, "callee"},  // formats are not consulted for symbols
      {"t.acall", {false, false, true}, "callee"},
      {"t.afn", {true, false, false}, std::nullopt},
      {"t.aplain", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(registry->symbols(c.name), c.role);
    EXPECT_EQ(registry->call_target_attribute(c.name), c.call_target);
  }
}

// An alternative is reported as either a format string or a shape, depending on which half of its
// grammar is filled in. The three grammars here give format, shape, format, with no grouping by
// kind.
TEST(DialectRegistryTest, AlternativesAreReportedInStoredOrder) {
  const std::array<OperationGrammarConfig, 3> grammars{
      OperationGrammarConfig{std::nullopt, "$operands `,` attr-dict type($operands)"},
      OperationGrammarConfig{OperationShape::VariadicOperands, std::nullopt},
      OperationGrammarConfig{std::nullopt, "attr-dict"}};
  const std::array<AlternativesEntry, 1> entries{AlternativesEntry{"t.alt", grammars}};
  auto registry = DialectRegistry::empty().extend_operation_alternatives(entries);
  ASSERT_TRUE(registry.has_value()) << debug_string(registry.error());
  std::optional<std::vector<OperationAlternative>> alternatives =
      registry->operation_alternatives("t.alt");
  ASSERT_TRUE(alternatives.has_value());
  EXPECT_EQ(*alternatives, (std::vector<OperationAlternative>{
                               std::string_view("$operands `,` attr-dict type($operands)"),
                               OperationShape::VariadicOperands, std::string_view("attr-dict")}));
  // Alternatives live in a list of their own. The single-shape and single-format lookups do not
  // look inside them, although "t.alt" contains both kinds.
  EXPECT_EQ(registry->operation_shape("t.alt"), std::nullopt);
  EXPECT_EQ(registry->operation_format("t.alt"), std::nullopt);
  ASSERT_NE(registry->find_alternatives("t.alt"), nullptr);
  EXPECT_EQ(registry->find_alternatives("t.alt")->grammars.size(), 3u);
  // The name is listed once per entry, not once per grammar.
  EXPECT_EQ(all_names(*registry), (std::vector<std::string_view>{"t.alt"}));
}

// The extensions are applied in the order alternatives, formats, shapes, yet the names come out as
// descriptors, shapes, formats, alternatives. Within a list, insertion order is kept and nothing
// is sorted, so "z.f" stays ahead of "b.f".
TEST(DialectRegistryTest, OperationNamesListDescriptorsThenEachCustomList) {
  const std::array<AlternativesEntry, 0> no_alternatives{};
  const std::array<OperationGrammarConfig, 2> grammars{
      OperationGrammarConfig{OperationShape::UnaryOperand, std::nullopt},
      OperationGrammarConfig{OperationShape::BinaryOperands, std::nullopt}};
  const std::array<AlternativesEntry, 1> alternatives{AlternativesEntry{"a.alt", grammars}};
  const std::array<FormatEntry, 2> formats{FormatEntry{"z.f", "attr-dict"},
                                           FormatEntry{"b.f", "attr-dict"}};
  const std::array<ShapeEntry, 1> shapes{ShapeEntry{"y.s", OperationShape::UnaryOperand}};
  auto registry =
      declarative({"cf.br"})
          .extend_operation_alternatives(alternatives)
          .and_then([&](const DialectRegistry& r) { return r.extend_operation_formats(formats); })
          .and_then([&](const DialectRegistry& r) { return r.extend_operation_shapes(shapes); })
          .and_then([&](const DialectRegistry& r) {
            // Extending with an empty list must succeed and add to what is there, not replace it:
            // "a.alt" is still listed afterwards.
            return r.extend_operation_alternatives(no_alternatives);
          })
          .transform([](const DialectRegistry& r) {
            // A call target pair does not make its name a known operation, so "c.t" is missing
            // from the expected list.
            return r.with_call_target_attributes({{"c.t", "target"}});
          });
  ASSERT_TRUE(registry.has_value()) << debug_string(registry.error());
  EXPECT_EQ(all_names(*registry),
            (std::vector<std::string_view>{"cf.br", "y.s", "z.f", "b.f", "a.alt"}));
  // One descriptor, one shape, two formats and one alternatives entry make 5, so size() must agree
  // with what iteration yields.
  EXPECT_EQ(registry->operation_names().size(), 5u);
}

TEST(DialectRegistryTest, CopiesShareContentsAndStayValid) {
  // The optional allows the original to be destroyed in the middle of the test, while its copy is
  // still in use.
  std::optional<DialectRegistry> original;
  {
    // This array dies at the closing brace, so the registry has to keep its own copy of the
    // entries. The name itself is a string literal and lives on regardless.
    const std::array<ShapeEntry, 1> shapes{ShapeEntry{"t.s", OperationShape::UnaryOperand}};
    original = DialectRegistry::empty().extend_operation_shapes(shapes).value();
  }
  DialectRegistry copy = *original;
  // Saved before the reset, because the original can no longer be asked for it afterwards.
  std::uint64_t identity = original->content_identity();
  original.reset();
  EXPECT_EQ(copy.operation_shape("t.s"), OperationShape::UnaryOperand);
  EXPECT_EQ(copy.content_identity(), identity);
}

}  // namespace
}  // namespace kavrel::dialect
