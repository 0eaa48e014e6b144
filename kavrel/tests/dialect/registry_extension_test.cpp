// Extending registries with shapes, formats, alternatives and call targets,
// and the checks on the names of new entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/builtin_descriptors.hpp"
#include "dialect/registry.hpp"

namespace kavrel::dialect {
namespace {

using E = DeclarativeRegistryError;
using Result = std::expected<DialectRegistry, DeclarativeRegistryError>;

// Checks that extending a registry yields a new one with the added entries and leaves the old one
// as it was, and that bad entries are refused with the expected error. Entries are shapes, format
// texts, sets of alternative grammars or call-target attributes, and most tests run a table of
// them against a baseline, core, empty or prepared registry. Where an entry breaks several rules,
// the expected error also fixes which check runs first. The shape() and format() helpers build a
// grammar with exactly one of its two fields set.
OperationGrammarConfig shape(OperationShape s) { return {s, std::nullopt}; }
OperationGrammarConfig format(std::string text) { return {std::nullopt, std::move(text)}; }

// Returns one prepared registry with an entry of each kind, for the tests on duplicate names. It
// is built on the first call and lives until the program ends, so the case tables can keep its
// address.
const DialectRegistry& registry_with_entries() {
  static const DialectRegistry registry = [] {
    const std::array<ShapeEntry, 1> shapes{ShapeEntry{"t.shape", OperationShape::UnaryOperand}};
    const std::array<FormatEntry, 1> formats{FormatEntry{"t.format", "attr-dict"}};
    const std::array<OperationGrammarConfig, 2> grammars{shape(OperationShape::UnaryOperand),
                                                         format("attr-dict")};
    const std::array<AlternativesEntry, 1> alternatives{AlternativesEntry{"t.alt", grammars}};
    // Each step extends the registry returned by the step before, and a refusal skips the
    // remaining ones. value() then throws if any step was refused, so a broken fixture shows at
    // once and not as odd results in the tests. The arrays above outlive the whole chain.
    return DialectRegistry::baseline()
        .extend_operation_shapes(shapes)
        .and_then([&](const DialectRegistry& r) { return r.extend_operation_formats(formats); })
        .and_then(
            [&](const DialectRegistry& r) { return r.extend_operation_alternatives(alternatives); })
        .value();
  }();
  return registry;
}

// Which names are taken depends on the registry that is asked. "return" and "call" are refused in
// the baseline but free in the empty registry. "module" is taken only where the module alias is
// on. The text must also be exactly one bare identifier, so outer white space is an error and is
// not trimmed off.
TEST(ValidateCustomOperationNameTest, RefusesNamesThatAreNotOneNewBareIdentifier) {
  // Has the baseline descriptors but not the module alias, which separates the two rules: "module"
  // is free here while "return" is still refused. The table below keeps its address, so it must be
  // declared first.
  const DialectRegistry without_alias = DialectRegistry::create(BASELINE_DESCRIPTORS);
  struct Case {
    std::string_view label;
    const DialectRegistry* registry;
    std::string_view name;
    std::optional<E> error;
  };
  // The last row passes although "t.shape" already has a shape entry: this function looks at
  // descriptors and aliases, and clashes with custom entries are reported by the extend functions
  // as DuplicateOperation.
  const Case cases[] = {
      {"plain", &DialectRegistry::baseline(), "t.op", std::nullopt},
      {"underscores and digits", &DialectRegistry::baseline(), "t_1.op_2$x", std::nullopt},
      {"empty", &DialectRegistry::baseline(), "", E{E::EmptyOperation{}}},
      {"leading space", &DialectRegistry::baseline(), " t.op", E{E::InvalidOperationName{" t.op"}}},
      {"trailing newline", &DialectRegistry::baseline(), "t.op\n",
       E{E::InvalidOperationName{"t.op\n"}}},
      {"two identifiers", &DialectRegistry::baseline(), "t.a t.b",
       E{E::InvalidOperationName{"t.a t.b"}}},
      {"percent", &DialectRegistry::baseline(), "%x", E{E::InvalidOperationName{"%x"}}},
      {"number first", &DialectRegistry::baseline(), "1abc", E{E::InvalidOperationName{"1abc"}}},
      {"keyword", &DialectRegistry::baseline(), "tensor", E{E::InvalidOperationName{"tensor"}}},
      {"quoted", &DialectRegistry::baseline(), "\"t.op\"", E{E::InvalidOperationName{"\"t.op\""}}},
      {"descriptor", &DialectRegistry::baseline(), "cf.br", E{E::RegisteredOperation{"cf.br"}}},
      {"return alias", &DialectRegistry::baseline(), "return", E{E::RegisteredOperation{"return"}}},
      {"return without module alias", &without_alias, "return",
       E{E::RegisteredOperation{"return"}}},
      {"module alias", &DialectRegistry::core(), "module", E{E::RegisteredOperation{"module"}}},
      {"module without alias", &without_alias, "module", std::nullopt},
      {"return in empty", &DialectRegistry::empty(), "return", std::nullopt},
      {"call alias", &DialectRegistry::baseline(), "call", E{E::RegisteredOperation{"call"}}},
      {"call in empty", &DialectRegistry::empty(), "call", std::nullopt},
      {"custom entries do not count", &registry_with_entries(), "t.shape", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::expected<void, E> result = validate_custom_operation_name(*c.registry, c.name);
    // A row without an error expects success, so the optional decides which half of the result may
    // be read.
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value()) << debug_string(result.error());
    }
  }
}

// The registry is held by pointer to the shared instances, so a row does not copy it. An empty
// `error` means that all entries must be accepted.
struct ShapeCase {
  std::string_view label;
  const DialectRegistry* registry;
  std::vector<ShapeEntry> entries;
  std::optional<E> error;
};

// Entries are checked in order, against the registry and against the earlier entries of the same
// call. A name with a descriptor gives RegisteredOperation, while one with a shape, format or
// alternatives entry gives DuplicateOperation. Repeating a name is refused whether or not the
// shape differs: "arith.addi" fails with the very shape it already has.
TEST(RegistryExtensionTest, ExtendOperationShapesChecksEachEntryInOrder) {
  const ShapeCase cases[] = {
      {"new names",
       &DialectRegistry::baseline(),
       {{"t.a", OperationShape::UnaryOperand}, {"t.b", OperationShape::RegionClauses}},
       std::nullopt},
      {"existing shape",
       &DialectRegistry::baseline(),
       {{"arith.addi", OperationShape::BinaryOperands}},
       E{E::DuplicateOperation{"arith.addi"}}},
      {"descriptor",
       &DialectRegistry::baseline(),
       {{"cf.br", OperationShape::UnaryOperand}},
       E{E::RegisteredOperation{"cf.br"}}},
      {"twice in one call",
       &DialectRegistry::empty(),
       {{"t.a", OperationShape::UnaryOperand}, {"t.a", OperationShape::CallLike}},
       E{E::DuplicateOperation{"t.a"}}},
      {"existing format",
       &registry_with_entries(),
       {{"t.format", OperationShape::UnaryOperand}},
       E{E::DuplicateOperation{"t.format"}}},
      {"existing alternatives",
       &registry_with_entries(),
       {{"t.alt", OperationShape::UnaryOperand}},
       E{E::DuplicateOperation{"t.alt"}}},
      {"space inside",
       &DialectRegistry::empty(),
       {{"t.ok", OperationShape::UnaryOperand}, {"t. a", OperationShape::UnaryOperand}},
       E{E::InvalidOperationName{"t. a"}}},
      {"surrounding whitespace",
       &DialectRegistry::empty(),
       {{" t.a ", OperationShape::UnaryOperand}},
       E{E::InvalidOperationName{" t.a "}}},
      {"empty name",
       &DialectRegistry::empty(),
       {{"", OperationShape::UnaryOperand}},
       E{E::EmptyOperation{}}},
      {"first failure wins",
       &DialectRegistry::baseline(),
       {{"", OperationShape::UnaryOperand}, {"cf.br", OperationShape::UnaryOperand}},
       E{E::EmptyOperation{}}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Taken before the call, so that the comparison after it covers refused extensions as well as
    // successful ones.
    std::uint64_t before = c.registry->content_identity();
    Result result = c.registry->extend_operation_shapes(c.entries);
    EXPECT_EQ(c.registry->content_identity(), before) << "the old registry is unchanged";
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
      // A refused extension has no registry to look into, so the checks below apply to accepted
      // rows only.
      continue;
    }
    ASSERT_TRUE(result.has_value()) << debug_string(result.error());
    // New entries are appended after the existing ones in the order given, so entry i must be
    // found at old_count + i.
    std::size_t old_count = c.registry->operation_shapes().size();
    ASSERT_EQ(result->operation_shapes().size(), old_count + c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(result->operation_shapes()[old_count + i].name, c.entries[i].name);
      EXPECT_EQ(result->operation_shape(c.entries[i].name), c.entries[i].shape);
    }
    // Equal addresses show that the extended registry refers to the same descriptor table and has
    // not built one of its own.
    EXPECT_EQ(result->descriptors().data(), c.registry->descriptors().data());
    EXPECT_EQ(result->module_alias(), c.registry->module_alias());
  }
}

// This entry point starts from the core registry, and a clash with it is reported as CoreOperation
// where extending an existing registry says RegisteredOperation. The aliases "return", "call" and
// "module" count as core names too. "arith.constant" is not among them and can be given a shape.
TEST(RegistryExtensionTest, WithOperationShapesReportsCoreNamesAsCoreOperations) {
  struct Case {
    std::string_view name;
    std::optional<E> error;
  };
  const Case cases[] = {
      {"func.call", E{E::CoreOperation{"func.call"}}},
      {"builtin.module", E{E::CoreOperation{"builtin.module"}}},
      {"return", E{E::CoreOperation{"return"}}},
      {"call", E{E::CoreOperation{"call"}}},
      {"module", E{E::CoreOperation{"module"}}},
      {"arith.constant", std::nullopt},
      {"", E{E::EmptyOperation{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<ShapeEntry, 1> entries{ShapeEntry{c.name, OperationShape::UnaryOperand}};
    Result result = DialectRegistry::with_operation_shapes(entries);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result.has_value());
      // The added shape must not show up as a descriptor, so the count stays that of the core
      // table.
      EXPECT_EQ(result->descriptors().size(), CORE_DESCRIPTORS.size());
      EXPECT_TRUE(result->module_alias());
      EXPECT_EQ(result->operation_shape(c.name), OperationShape::UnaryOperand);
    }
  }
}

// The identity follows the content and not the object: extending by nothing gives a new registry
// with the same value. The last check is the counterpart, since a constant value would pass the
// first three.
TEST(RegistryExtensionTest, EmptyExtensionsKeepTheContentIdentity) {
  const DialectRegistry& old = registry_with_entries();
  const std::uint64_t identity = old.content_identity();
  EXPECT_EQ(old.extend_operation_shapes({}).value().content_identity(), identity);
  EXPECT_EQ(old.extend_operation_formats({}).value().content_identity(), identity);
  EXPECT_EQ(old.extend_operation_alternatives({}).value().content_identity(), identity);
  EXPECT_NE(old.with_call_target_attributes({{"t.shape", "x"}}).content_identity(), identity);
}

struct FormatCase {
  std::string_view label;
  const DialectRegistry* registry;
  std::vector<FormatEntry> entries;
  std::optional<E> error;
};

// For each entry the name is checked before its text, and the entries are taken in order. In
// "twice in one call" the second text, "bad", would be refused as well, but the repeated name is
// reported first. When the text itself is at fault, the parser's message becomes the reason in
// InvalidOperationFormat.
TEST(RegistryExtensionTest, ExtendOperationFormatsCompilesEachText) {
  const FormatCase cases[] = {
      {"valid",
       &DialectRegistry::baseline(),
       {{"t.a", "$operands attr-dict `:` type($operands)"}, {"t.b", "attr-dict"}},
       std::nullopt},
      {"invalid text",
       &DialectRegistry::baseline(),
       {{"t.a", "attr-dict attr-dict"}},
       E{E::InvalidOperationFormat{"t.a", "attr-dict may appear at most once"}}},
      {"shape name before its text",
       &registry_with_entries(),
       {{"t.shape", "not a format"}},
       E{E::DuplicateOperation{"t.shape"}}},
      {"alternatives name",
       &registry_with_entries(),
       {{"t.alt", "attr-dict"}},
       E{E::DuplicateOperation{"t.alt"}}},
      {"existing format",
       &registry_with_entries(),
       {{"t.format", "attr-dict"}},
       E{E::DuplicateOperation{"t.format"}}},
      {"twice in one call",
       &DialectRegistry::empty(),
       {{"t.a", "attr-dict"}, {"t.a", "bad"}},
       E{E::DuplicateOperation{"t.a"}}},
      {"descriptor",
       &DialectRegistry::core(),
       {{"func.func", "attr-dict"}},
       E{E::RegisteredOperation{"func.func"}}},
      {"name before text",
       &DialectRegistry::empty(),
       {{"a b", "bad"}},
       E{E::InvalidOperationName{"a b"}}},
      {"empty text",
       &DialectRegistry::empty(),
       {{"t.a", ""}},
       E{E::InvalidOperationFormat{"t.a", "operation format must not be empty"}}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.label);
    Result result = c.registry->extend_operation_formats(c.entries);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(result.has_value()) << debug_string(result.error());
    for (const FormatEntry& entry : c.entries) {
      EXPECT_EQ(result->operation_format(entry.name), entry.format);
      // Stops the test before the next line would follow a null pointer.
      ASSERT_NE(result->find_format(entry.name), nullptr);
      // The stored entry holds the compiled format, which must still give back the text it was
      // compiled from.
      EXPECT_EQ(result->find_format(entry.name)->format.text(), entry.format);
    }
  }
}

// A grammar is valid only with exactly one of shape and format set. The rows with both or neither
// therefore build OperationGrammarConfig directly instead of using the helpers.
struct AlternativesCase {
  std::string_view label;
  const DialectRegistry* registry;
  std::string_view name;
  std::vector<OperationGrammarConfig> grammars;
  std::optional<E> error;
};

// The rows fix the order of the checks. An empty name is reported before the missing grammars, and
// too few grammars before a duplicate name. The grammars are then looked at one by one, so a first
// grammar with both fields hides the bad text after it. A bad text in turn comes before the
// mismatch of classes: call shape, plain shape and "bad" together give InvalidOperationFormat.
TEST(RegistryExtensionTest, ExtendOperationAlternativesNeedsTwoGrammarsOfOneClass) {
  const DialectRegistry& base = DialectRegistry::baseline();
  // Alternatives must agree on what kind of operation they describe. A CallLike shape goes with a
  // format that captures `$callee`, but not with BinaryOperands, and a FuncLike shape does not go
  // with a plain "attr-dict" format.
  const AlternativesCase cases[] = {
      {"two plain shapes",
       &base,
       "t.a",
       {shape(OperationShape::BinaryOperands), shape(OperationShape::UnaryOperand)},
       std::nullopt},
      {"call shape and callee format",
       &base,
       "t.a",
       {shape(OperationShape::CallLike), format("$callee `(` $operands `)` type($operands)")},
       std::nullopt},
      {"one grammar",
       &base,
       "t.a",
       {shape(OperationShape::UnaryOperand)},
       E{E::InvalidOperationAlternatives{"t.a"}}},
      {"no grammar", &base, "t.a", {}, E{E::InvalidOperationAlternatives{"t.a"}}},
      {"call and plain shapes",
       &base,
       "t.a",
       {shape(OperationShape::CallLike), shape(OperationShape::BinaryOperands)},
       E{E::InvalidOperationAlternatives{"t.a"}}},
      {"function shape and format",
       &base,
       "t.a",
       {shape(OperationShape::FuncLike), format("attr-dict")},
       E{E::InvalidOperationAlternatives{"t.a"}}},
      {"both shape and format before a bad text",
       &base,
       "t.a",
       {OperationGrammarConfig{OperationShape::UnaryOperand, "attr-dict"}, format("bad")},
       E{E::InvalidOperationAlternatives{"t.a"}}},
      {"neither shape nor format",
       &base,
       "t.a",
       {OperationGrammarConfig{}, shape(OperationShape::UnaryOperand)},
       E{E::InvalidOperationAlternatives{"t.a"}}},
      {"format refusal before class mismatch",
       &base,
       "t.a",
       {shape(OperationShape::CallLike), shape(OperationShape::UnaryOperand), format("bad")},
       E{E::InvalidOperationFormat{"t.a", "unknown directive \"bad\" at byte 0"}}},
      {"one grammar before duplicate",
       &registry_with_entries(),
       "t.shape",
       {shape(OperationShape::UnaryOperand)},
       E{E::InvalidOperationAlternatives{"t.shape"}}},
      {"shape name",
       &registry_with_entries(),
       "t.shape",
       {shape(OperationShape::UnaryOperand), shape(OperationShape::UnaryOperand)},
       E{E::DuplicateOperation{"t.shape"}}},
      {"format name",
       &registry_with_entries(),
       "t.format",
       {shape(OperationShape::UnaryOperand), shape(OperationShape::UnaryOperand)},
       E{E::DuplicateOperation{"t.format"}}},
      {"alternatives name",
       &registry_with_entries(),
       "t.alt",
       {shape(OperationShape::UnaryOperand), shape(OperationShape::UnaryOperand)},
       E{E::DuplicateOperation{"t.alt"}}},
      {"registered",
       &base,
       "return",
       {shape(OperationShape::UnaryOperand), shape(OperationShape::UnaryOperand)},
       E{E::RegisteredOperation{"return"}}},
      {"empty name", &base, "", {}, E{E::EmptyOperation{}}},
  };
  for (const AlternativesCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row is passed as a batch of one, so a DuplicateOperation here comes from the registry
    // and not from a neighbouring entry.
    const std::array<AlternativesEntry, 1> entries{AlternativesEntry{c.name, c.grammars}};
    Result result = c.registry->extend_operation_alternatives(entries);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(result.has_value()) << debug_string(result.error());
    const RegisteredAlternatives* stored = result->find_alternatives(c.name);
    ASSERT_NE(stored, nullptr);
    // All grammars are kept, and none is merged or dropped while they are stored.
    EXPECT_EQ(stored->grammars.size(), c.grammars.size());
  }
}

// No call-target attribute is set for "t.call", so "callee" is the default that follows from its
// call grammars.
TEST(RegistryExtensionTest, CallLikeAlternativesReportTheCallee) {
  const std::array<OperationGrammarConfig, 2> grammars{shape(OperationShape::CallLike),
                                                       format("$callee attr-dict")};
  const std::array<AlternativesEntry, 1> entries{AlternativesEntry{"t.call", grammars}};
  Result result = DialectRegistry::baseline().extend_operation_alternatives(entries);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->call_target_attribute("t.call"), "callee");
  // Only the third flag is set. The extra parentheses keep the commas inside the braces from
  // splitting the macro argument.
  EXPECT_EQ(result->symbols("t.call"), (SymbolRole{false, false, true}));
}

// The empty registry holds no "t.a", so the error can only come from the first entry of the same
// batch. The grammars are valid as a pair, which rules out the other refusals.
TEST(RegistryExtensionTest, AlternativesInOneCallAreCheckedAgainstEachOther) {
  const std::array<OperationGrammarConfig, 2> grammars{shape(OperationShape::UnaryOperand),
                                                       shape(OperationShape::BinaryOperands)};
  const std::array<AlternativesEntry, 2> entries{AlternativesEntry{"t.a", grammars},
                                                 AlternativesEntry{"t.a", grammars}};
  Result result = DialectRegistry::empty().extend_operation_alternatives(entries);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (E{E::DuplicateOperation{"t.a"}}));
}

// Each call replaces the whole list instead of adding to it, and pairs that name "callee" are left
// out. Nothing is checked against the registry, so a name that is not registered is stored as
// well.
TEST(RegistryExtensionTest, CallTargetListIsReplacedWithoutCalleePairs) {
  const DialectRegistry& base = registry_with_entries();
  DialectRegistry only_callee =
      base.with_call_target_attributes({{"t.shape", "callee"}, {"t.format", "callee"}});
  EXPECT_TRUE(only_callee.call_target_attributes().empty());
  // With both pairs left out the list is empty again, as in the base, and so the identity matches.
  EXPECT_EQ(only_callee.content_identity(), base.content_identity());

  // Three pairs go in and two remain. The "callee" pair is dropped without cancelling the earlier
  // pair for the same name, so "t.shape" still answers "first".
  DialectRegistry first = base.with_call_target_attributes(
      {{"t.shape", "first"}, {"t.shape", "callee"}, {"not.registered", "x"}});
  EXPECT_EQ(first.call_target_attributes().size(), 2u);
  DialectRegistry second = first.with_call_target_attributes({{"t.format", "second"}});
  EXPECT_TRUE(std::ranges::equal(second.call_target_attributes(),
                                 std::vector<CallTargetAttribute>{{"t.format", "second"}}));
  // The old pair is gone, and a UnaryOperand shape has no default callee, so there is no answer at
  // all.
  EXPECT_EQ(second.call_target_attribute("t.shape"), std::nullopt);
  EXPECT_EQ(second.call_target_attribute("t.format"), "second");
  // Asked after `second` was made from it, which shows that the replacement did not reach back
  // into `first`.
  EXPECT_EQ(first.call_target_attribute("t.shape"), "first");
  EXPECT_EQ(first.call_target_attribute("not.registered"), "x");
  // The other lists are kept.
  EXPECT_EQ(second.operation_shape("t.shape"), OperationShape::UnaryOperand);
  EXPECT_EQ(second.operation_format("t.format"), "attr-dict");
  EXPECT_NE(second.find_alternatives("t.alt"), nullptr);
}

// Extending one list must carry the others over. The base therefore has an entry in each list,
// including a call-target attribute, so that a list forgotten in the copy shows up as a missing
// entry.
TEST(RegistryExtensionTest, ExtensionsKeepEveryOtherList) {
  // The call returns a new registry, and binding it to a const reference keeps it alive until the
  // end of the test.
  const DialectRegistry& base =
      registry_with_entries().with_call_target_attributes({{"t.shape", "target"}});
  const std::array<ShapeEntry, 1> shapes{ShapeEntry{"t.new", OperationShape::VariadicOperands}};
  Result extended = base.extend_operation_shapes(shapes);
  ASSERT_TRUE(extended.has_value());
  EXPECT_EQ(extended->operation_shapes().size(), base.operation_shapes().size() + 1);
  EXPECT_EQ(extended->operation_format("t.format"), "attr-dict");
  EXPECT_NE(extended->find_alternatives("t.alt"), nullptr);
  EXPECT_EQ(extended->call_target_attribute("t.shape"), "target");
  // The name added above must be absent from the base, which was only read.
  EXPECT_EQ(base.operation_shape("t.new"), std::nullopt);
}

TEST(RegistryExtensionTest, ManyEntriesAreFoundByName) {
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    names.push_back("bulk.op" + std::to_string(i));
  }
  // Filled after `names` is complete, because the entries only view the strings. Growing the
  // vector while views exist would move the strings and leave the views dangling.
  std::vector<ShapeEntry> entries;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The remainder cycles through the shapes and keeps the cast within the range of the
    // enumeration.
    entries.push_back(ShapeEntry{names[i], static_cast<OperationShape>(i % OPERATION_SHAPE_COUNT)});
  }
  Result result = DialectRegistry::empty().extend_operation_shapes(entries);
  ASSERT_TRUE(result.has_value());
  names.clear();  // the registry owns copies
  // Samples 21 of the 2000 entries, from 0 to 1940 in steps of 97. The entries' own names are
  // dangling after the clear() above, so `entries` is used for its size only and each name is
  // built anew.
  for (std::size_t i = 0; i < entries.size(); i += 97) {
    std::string name = "bulk.op" + std::to_string(i);
    SCOPED_TRACE(name);
    ASSERT_NE(result->find_shape(name), nullptr);
    // Comparing addresses proves that the lookup finds the very entry at position i, so the list
    // keeps insertion order. In order of names, "bulk.op10" would come before "bulk.op2".
    EXPECT_EQ(result->find_shape(name), &result->operation_shapes()[i]);
  }
  // One past the last number. "bulk.op200" is registered and is a prefix of this name, so the
  // lookup has to compare whole names.
  EXPECT_EQ(result->find_shape("bulk.op2000"), nullptr);
}

}  // namespace
}  // namespace kavrel::dialect
