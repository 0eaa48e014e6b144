#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <unordered_set>

#include "edit_fixture.hpp"
#include "printer/compare/structural_equality.hpp"

namespace kavrel::testing {
namespace {

using semantic::EditError;
using semantic::edit::DocumentEditor;

constexpr std::string_view OPERATIONS =
    R"("t.root"() <{p = 1 : i32, q = 2 : i32}> {a = 1 : i32, b = 2 : i32, c = 3 : i32} : () -> ()
"func.func"() <{function_type = (i32) -> i32, sym_name = "f"}> ({
^bb0(%x: i32):
  %0 = "t.def"(%x) : (i32) -> i32
  "func.return"(%0) : (i32) -> ()
}) : () -> ()
)";

// (name, spelling) of each entry of the list.
std::vector<std::pair<std::string, std::string>> entries(const Document& document,
                                                         const semantic::OperationId& operation,
                                                         bool property) {
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& [name, spelling] :
       property ? document.properties(operation) : document.attributes(operation)) {
    listed.emplace_back(name, spelling);
  }
  return listed;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Lowering refuses a repeated key, but a list may hold one: the root's
// attribute `c` renamed to `a` by hand.
Document with_repeated_name() {
  Document document = lower_text(OPERATIONS);
  const auto root = operation_named(document, "t.root");
  const auto& record = *document.operation(root);
  std::vector<semantic::NamedEntry> listed(
      document.named_entry_pool.list(record.attributes)->begin(),
      document.named_entry_pool.list(record.attributes)->end());
  listed[2].name = *document.existing_string_index("a");
  document.operations[root.index.index()].attributes = *document.named_entry_pool.push(listed);
  return document;
}

TEST(NamedValueTest, SetReplacesTheFirstEntryInPlaceOrAppends) {
  Document document = with_repeated_name();
  const auto root = operation_named(document, "t.root");
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.set_attribute(root, attribute_spec("a", "9 : i32")));
  ASSERT_TRUE(editor.set_attribute(root, attribute_spec("c", "\"new\"")));
  ASSERT_TRUE(editor.set_property(root, attribute_spec("q", "true")));
  const Document& copy = editor.working_copy();
  EXPECT_EQ(entries(copy, root, false),
            (Entries{{"a", "9 : i32"}, {"b", "2 : i32"}, {"a", "3 : i32"}, {"c", "\"new\""}}));
  EXPECT_EQ(entries(copy, root, true), (Entries{{"p", "1 : i32"}, {"q", "true"}}));
}

// A new name takes its place by name bytes, as lowering orders a
// dictionary, so the committed document reads back from its own text as
// the same document.
TEST(NamedValueTest, ANewNameGoesToItsSortedPlace) {
  struct Case {
    std::string name;
    bool property;
    Entries expected;
  };
  const std::vector<Case> cases = {
      {"0", false, {{"0", "7 : i32"}, {"a", "1 : i32"}, {"b", "2 : i32"}, {"c", "3 : i32"}}},
      {"B", false, {{"B", "7 : i32"}, {"a", "1 : i32"}, {"b", "2 : i32"}, {"c", "3 : i32"}}},
      {"aa", false, {{"a", "1 : i32"}, {"aa", "7 : i32"}, {"b", "2 : i32"}, {"c", "3 : i32"}}},
      {"b.x", false, {{"a", "1 : i32"}, {"b", "2 : i32"}, {"b.x", "7 : i32"}, {"c", "3 : i32"}}},
      {"z", false, {{"a", "1 : i32"}, {"b", "2 : i32"}, {"c", "3 : i32"}, {"z", "7 : i32"}}},
      {"o", true, {{"o", "7 : i32"}, {"p", "1 : i32"}, {"q", "2 : i32"}}},
      {"pp", true, {{"p", "1 : i32"}, {"pp", "7 : i32"}, {"q", "2 : i32"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = lower_text(OPERATIONS);
    const auto root = operation_named(document, "t.root");
    DocumentEditor editor = open_editor(document);
    ASSERT_TRUE(editor.set_named_value(root, attribute_spec(c.name, "7 : i32"), c.property));
    EXPECT_EQ(entries(editor.working_copy(), root, c.property), c.expected);
    ASSERT_TRUE(std::move(editor).commit());
    const Document again = lower_text(canonical(document));
    EXPECT_TRUE(printer::compare::structurally_eq(document, again)) << canonical(document);
  }
}

// An empty property dictionary written in the source is part of the
// document while it stays empty; once a property is set it prints like any
// other dictionary, and the document reads back equal from its text. Each
// case commits its edits, then reads back the canonical text.
TEST(NamedValueTest, AnEmptyPropertyDictionaryTakesAPropertyLikeAnyOther) {
  struct Case {
    std::string_view name;
    std::string_view source;
    // Properties set (name, spelling), then names removed, each in a
    // transaction of its own.
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> removed;
    std::string_view printed;
  };
  const std::vector<Case> cases = {
      {"empty, a property set",
       R"("t.op"() <{}> : () -> ())",
       {{"p", "\"v\""}},
       {},
       R"("t.op"() <{p = "v"}> : () -> ())"},
      {"none, a property set",
       R"("t.op"() : () -> ())",
       {{"p", "\"v\""}},
       {},
       R"("t.op"() <{p = "v"}> : () -> ())"},
      {"one, a property set",
       R"("t.op"() <{q = 1 : i32}> : () -> ())",
       {{"p", "\"v\""}},
       {},
       R"("t.op"() <{p = "v", q = 1:i32}> : () -> ())"},
      {"empty, set and removed",
       R"("t.op"() <{}> : () -> ())",
       {{"p", "\"v\""}},
       {"p"},
       R"("t.op"() <{}> : () -> ())"},
      {"empty, an absent one removed",
       R"("t.op"() <{}> : () -> ())",
       {},
       {"p"},
       R"("t.op"() <{}> : () -> ())"},
      {"one, removed",
       R"("t.op"() <{q = 1 : i32}> : () -> ())",
       {},
       {"q"},
       R"("t.op"() : () -> ())"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = lower_text(std::string(c.source) + "\n");
    const auto op = operation_named(document, "t.op");
    for (const auto& [name, spelling] : c.set) {
      DocumentEditor editor = open_editor(document);
      ASSERT_TRUE(editor.set_property(op, attribute_spec(name, spelling)));
      ASSERT_TRUE(std::move(editor).commit());
    }
    for (const std::string& name : c.removed) {
      DocumentEditor editor = open_editor(document);
      ASSERT_TRUE(editor.remove_property(op, name));
      ASSERT_TRUE(std::move(editor).commit());
    }
    const std::string text = canonical(document);
    EXPECT_NE(text.find(c.printed), std::string::npos) << text;
    const Document again = lower_text(text);
    EXPECT_TRUE(printer::compare::structurally_eq(document, again)) << text;
    EXPECT_TRUE(printer::compare::structurally_eq(again, document)) << text;
  }
}

TEST(NamedValueTest, RemoveDropsEveryEntryOfTheNameAndToleratesAbsentNames) {
  Document document = with_repeated_name();
  const auto root = operation_named(document, "t.root");
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.remove_attribute(root, "a"));
  ASSERT_TRUE(editor.remove_attribute(root, "never"));
  ASSERT_TRUE(editor.remove_property(root, "p"));
  const Document& copy = editor.working_copy();
  EXPECT_EQ(entries(copy, root, false), (Entries{{"b", "2 : i32"}}));
  EXPECT_EQ(entries(copy, root, true), (Entries{{"q", "2 : i32"}}));
  ASSERT_TRUE(std::move(editor).commit());
  EXPECT_NE(canonical(document).find("\"t.root\"() <{q = 2:i32}> {b = 2:i32}"), std::string::npos)
      << canonical(document);
}

// An attribute or property set to the value it holds (values are interned:
// an equal value is the same handle, whatever its spelling) leaves the
// operation as it was: nothing is marked and no list is added to the pool.
TEST(NamedValueTest, AValueSetToWhatItHoldsChangesNothing) {
  for (const bool property : {false, true}) {
    SCOPED_TRACE(property ? "property" : "attribute");
    Document document = lower_text(OPERATIONS, RetentionMode::Hybrid);
    const auto root = operation_named(document, "t.root");
    const Entries before = entries(document, root, property);
    const std::size_t pooled = document.named_entry_pool.size();
    DocumentEditor editor = open_editor(document);
    ASSERT_TRUE(editor.set_named_value(root, attribute_spec(property ? "q" : "b", "2 : i32"),
                                       property));
    ASSERT_TRUE(editor.set_named_value(root, attribute_spec(property ? "q" : "b", "2:i32"),
                                       property));
    EXPECT_EQ(editor.working_copy().named_entry_pool.size(), pooled);
    ASSERT_TRUE(std::move(editor).commit());
    EXPECT_EQ(entries(document, root, property), before);
    EXPECT_TRUE(document.dirty_operations.empty());
    EXPECT_TRUE(document.reannotated_operations.empty());
  }
}

TEST(NamedValueTest, HybridRetentionMarksTheOperationNotItsBlock) {
  Document document = lower_text(OPERATIONS, RetentionMode::Hybrid);
  const auto def = operation_named(document, "t.def");
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.set_attribute(def, attribute_spec("k", "unit")));
  EXPECT_TRUE(editor.working_copy().dirty_operations.contains(def));
  EXPECT_TRUE(editor.working_copy().dirty_blocks.empty());
  // The type it had: the return reading the result writes the same text.
  ASSERT_TRUE(editor.replace_result_types(def, {type_spec("i32")}));
  ASSERT_TRUE(std::move(editor).commit());
  EXPECT_EQ(document.dirty_operations, (std::unordered_set<semantic::OperationId>{def}));
  EXPECT_TRUE(document.dirty_blocks.empty());
}

// A result of the placeholder type, which matches any type, retyped: its
// users write the type of the value they read (the branch) or a type of
// their own (t.other); both are marked, t.wide beside them is not.
constexpr std::string_view RETYPED = R"("t.f"() ({
^bb0:
  %0 = "t.def"() : () -> !kavrel.unparsed<>
  %1 = "t.wide"() : () -> i64
  "t.other"(%0) : (!kavrel.unparsed<>) -> ()
  "t.br"() [^bb1 : (%0 : !kavrel.unparsed<>)] : () -> ()
^bb1(%n: !kavrel.unparsed<>):
  "t.use"(%n) : (!kavrel.unparsed<>) -> ()
}) : () -> ()
)";

TEST(ResultTypesTest, HybridRetentionMarksTheUsersOfARetypedResultAtCommit) {
  Document document = lower_text(RETYPED, RetentionMode::Hybrid);
  const auto def = operation_named(document, "t.def");
  const auto other = operation_named(document, "t.other");
  const auto branch = operation_named(document, "t.br");
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.replace_result_types(def, {type_spec("i64")}));
  EXPECT_EQ(editor.working_copy().dirty_operations,
            (std::unordered_set<semantic::OperationId>{def}));
  ASSERT_TRUE(std::move(editor).commit());
  EXPECT_EQ(document.dirty_operations,
            (std::unordered_set<semantic::OperationId>{def, other, branch}));
  EXPECT_TRUE(document.dirty_blocks.empty());
}

TEST(ResultTypesTest, AChangedCountIsRefusedBeforeAnySpecification) {
  Document document = lower_text(OPERATIONS);
  const auto def = operation_named(document, "t.def");
  // The spelled_values are not even valid: the count is checked first.
  const semantic::TypeSpec nonsense{type_value_of("i64"), "(("};
  for (const std::vector<semantic::TypeSpec>& types :
       {std::vector<semantic::TypeSpec>{}, std::vector<semantic::TypeSpec>{nonsense, nonsense}}) {
    DocumentEditor editor = open_editor(document);
    EXPECT_EQ(error_text(editor.replace_result_types(def, types)),
              "editing cannot change an operation's result count");
  }
}

TEST(ResultTypesTest, ANonFunctionStoredTypeIsIncompatible) {
  Document document = lower_text(OPERATIONS);
  const auto def = operation_named(document, "t.def");
  document.operations[def.index.index()].function_type = document.result_types(def)->front();
  DocumentEditor editor = open_editor(document);
  EXPECT_EQ(error_text(editor.replace_result_types(def, {type_spec("i64")})),
            "edited value has an incompatible type");
}

TEST(ResultTypesTest, TheFunctionTypeKeepsItsInputsAndTakesTheNewResults) {
  Document document = lower_text(OPERATIONS);
  const auto def = operation_named(document, "t.def");
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.replace_result_types(def, {type_spec("i64")}));
  const Document& copy = editor.working_copy();
  EXPECT_EQ(*copy.type_value(*copy.function_type(def)), type_value_of("(i32) -> i64"));
  EXPECT_EQ(*copy.type_value(copy.result_types(def)->front()), type_value_of("i64"));
  // The user still expects i32: verification refuses the commit.
  const auto committed = std::move(editor).commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().kind(), EditError::Kind::SemanticallyInvalid);
}

TEST(ResultTypesTest, AnExistingFunctionTypeKeepsItsSpelling) {
  // `() -> (i32)` is stored already, spelled with parentheses the
  // canonical text leaves out: the rebuilt function type of t.def is equal
  // by value, so it is that entry, spelling and generation included.
  Document document = lower_text(R"(%0 = "t.def"() : () -> i64
%1 = "t.keep"() : () -> (i32)
)");
  const auto def = operation_named(document, "t.def");
  const semantic::TypeId existing = *document.function_type(operation_named(document, "t.keep"));
  const std::string spelling(*document.type_spelling(existing));
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.replace_result_types(def, {type_spec("i32")}));
  const Document& copy = editor.working_copy();
  EXPECT_EQ(*copy.type_value(*copy.function_type(def)), type_value_of("() -> i32"));
  EXPECT_EQ(*copy.function_type(def), existing);
  EXPECT_EQ(copy.type_spelling(existing), spelling);
  ASSERT_TRUE(std::move(editor).commit());
  EXPECT_NE(canonical(document).find("\"t.def\"() : () -> i32"), std::string::npos)
      << canonical(document);
}

// One named-value edit, made through the editor on the document it edits.
using Edit = std::function<bool(DocumentEditor&, const Document&)>;

// Makes each group of `commits` in a transaction of its own, every edit and
// every commit succeeding.
void commit_each(Document& document, const std::vector<std::vector<Edit>>& commits) {
  for (const std::vector<Edit>& commit : commits) {
    DocumentEditor editor = open_editor(document);
    for (const Edit& edit : commit) {
      ASSERT_TRUE(edit(editor, document));
    }
    ASSERT_TRUE(std::move(editor).commit());
  }
}

// What one edit marks of the operations it changes, by the names the
// marks hold: an operation whose attributes and properties alone changed
// is reannotated with each attribute name changed and whether the source
// wrote it, and the names of the properties changed; any other change of
// the same operation has it written anew whole; an entry set to the value
// it holds changes nothing and marks nothing.
TEST(NamedValueTest, MarksTheAttributesAnOperationAloneChanged) {
  const auto set = [](std::string name) -> Edit {
    return [name](DocumentEditor& editor, const Document& d) {
      return editor.set_attribute(operation_named(d, "t.def"), attribute_spec(name, "unit"))
          .has_value();
    };
  };
  const auto keep = [](std::string name) -> Edit {
    return [name](DocumentEditor& editor, const Document& d) {
      return editor.set_attribute(operation_named(d, "t.def"), attribute_spec(name, "1 : i32"))
          .has_value();
    };
  };
  const auto drop = [](std::string name) -> Edit {
    return [name](DocumentEditor& editor, const Document& d) {
      return editor.remove_attribute(operation_named(d, "t.def"), name).has_value();
    };
  };
  const Edit property = [](DocumentEditor& editor, const Document& d) {
    return editor.set_property(operation_named(d, "t.def"), attribute_spec("p", "unit"))
        .has_value();
  };
  const Edit rewire = [](DocumentEditor& editor, const Document& d) {
    const auto def = operation_named(d, "t.def");
    return editor.rewire_operand(def, 0, semantic::BlockArgument{*d.operation(def)->parent, 0})
        .has_value();
  };
  const Edit retype = [](DocumentEditor& editor, const Document& d) {
    return editor.replace_result_types(operation_named(d, "t.def"), {type_spec("i32")})
        .has_value();
  };
  using Names = std::vector<std::pair<std::string, bool>>;
  struct Case {
    std::string_view name;
    std::vector<std::vector<Edit>> edits;  // one commit each
    // The names of t.def's marks; none: written anew whole (or unmarked).
    std::optional<Names> reannotated;
    bool renamed = false;
    // The properties among the marks.
    std::vector<std::string> properties = {};
    bool dirty = true;
  };
  const std::vector<Case> cases = {
      {"a new attribute", {{set("k")}}, Names{{"k", false}}},
      {"an attribute the source writes", {{set("k.a")}}, Names{{"k.a", true}}},
      {"one removed", {{drop("k.a")}}, Names{{"k.a", true}}},
      {"one removed that is not there", {{drop("absent")}}, Names{}},
      {"one set twice", {{set("k.a"), set("k.a")}}, Names{{"k.a", true}}},
      {"one set and removed", {{set("k"), drop("k")}}, Names{{"k", false}}},
      {"in two commits, the first sees the source",
       {{set("k")}, {set("k"), drop("k.a")}},
       Names{{"k", false}, {"k.a", true}}},
      {"then a property", {{set("k"), property}}, Names{{"k", false}}, false, {"p"}},
      {"a property first", {{property, set("k")}}, Names{{"k", false}}, false, {"p"}},
      {"a property alone, twice", {{property}, {property}}, Names{}, false, {"p"}},
      {"a property, then an operand", {{property, rewire}}, std::nullopt},
      {"an operand, then a property", {{rewire}, {property}}, std::nullopt},
      {"a property, then result types", {{property}, {retype}}, std::nullopt},
      {"then an operand", {{set("k"), rewire}}, std::nullopt},
      {"an operand first", {{rewire, set("k")}}, std::nullopt},
      {"an operand alone", {{rewire}}, std::nullopt, true},
      {"then result types", {{set("k"), retype}}, std::nullopt},
      {"one set to the value it holds", {{keep("k.a")}}, std::nullopt, false, {}, false},
      {"in two commits, to the value it holds", {{keep("k.a")}, {keep("k.a")}}, std::nullopt,
       false, {}, false},
      {"one set anew and back", {{set("k.a"), keep("k.a")}}, Names{{"k.a", true}}},
      {"one removed and set back", {{drop("k.a")}, {keep("k.a")}}, Names{{"k.a", true}}},
      {"a new one set twice to one value", {{set("k"), set("k")}}, Names{{"k", false}}},
  };
  constexpr std::string_view TEXT = R"("t.f"() ({
^bb0(%x: i32, %y: i32):
  %0 = "t.def"(%x) {k.a = 1 : i32} : (i32) -> i32
  "t.use"(%0) : (i32) -> ()
}) : () -> ()
)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = lower_text(TEXT, RetentionMode::Hybrid);
    commit_each(document, c.edits);
    if (HasFatalFailure()) {
      return;
    }
    const auto def = operation_named(document, "t.def");
    EXPECT_EQ(document.dirty_operations.contains(def), c.dirty);
    EXPECT_EQ(document.renamed_operations.contains(def), c.renamed);
    const auto found = document.reannotated_operations.find(def);
    ASSERT_EQ(found != document.reannotated_operations.end(), c.reannotated.has_value());
    if (c.reannotated) {
      Names names;
      for (const semantic::EditedAttribute& edited : found->second) {
        names.emplace_back(std::string(*document.string(edited.name)), edited.carried);
        // A name the source wrote keeps the value the source gave it.
        if (edited.carried) {
          EXPECT_EQ(document.attribute_spelling_value(edited.held), "1 : i32");
        }
      }
      EXPECT_EQ(names, *c.reannotated);
    }
    std::vector<std::string> properties;
    if (const auto edited = document.reproperty_operations.find(def);
        edited != document.reproperty_operations.end()) {
      for (const semantic::EditedAttribute& name : edited->second) {
        properties.emplace_back(*document.string(name.name));
      }
    }
    EXPECT_EQ(properties, c.properties);
  }
}

// A property mark holds, as an attribute mark does, whether the operation
// carried the property before the first edit of its name, and the value it
// carried then, in one commit or over several.
TEST(NamedValueTest, PropertyMarksHoldTheValueTheSourceGave) {
  const auto set = [](std::string name, std::string spelling) -> Edit {
    return [=](DocumentEditor& editor, const Document& d) {
      return editor.set_property(operation_named(d, "t.def"), attribute_spec(name, spelling))
          .has_value();
    };
  };
  const auto drop = [](std::string name) -> Edit {
    return [=](DocumentEditor& editor, const Document& d) {
      return editor.remove_property(operation_named(d, "t.def"), name).has_value();
    };
  };
  // (name, whether the source wrote it) of each mark, in order.
  using Marks = std::vector<std::pair<std::string, bool>>;
  struct Case {
    std::string_view name;
    std::vector<std::vector<Edit>> edits;  // one commit each
    Marks marks;
  };
  const std::vector<Case> cases = {
      {"one the source writes", {{set("k.p", "unit")}}, {{"k.p", true}}},
      {"a new one", {{set("p", "unit")}}, {{"p", false}}},
      {"one removed", {{drop("k.p")}}, {{"k.p", true}}},
      {"one removed that is not there", {{drop("absent")}}, {}},
      {"one set away and back", {{set("k.p", "unit"), set("k.p", "1 : i32")}}, {{"k.p", true}}},
      {"in two commits, the first sees the source",
       {{set("k.p", "unit")}, {drop("k.p"), set("p", "unit")}},
       {{"k.p", true}, {"p", false}}},
      {"removed, then set again", {{drop("k.p")}, {set("k.p", "1 : i32")}}, {{"k.p", true}}},
  };
  constexpr std::string_view TEXT = R"("t.def"() <{k.p = 1 : i32}> {k.a = 1 : i32} : () -> ()
)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = lower_text(TEXT, RetentionMode::Hybrid);
    commit_each(document, c.edits);
    if (HasFatalFailure()) {
      return;
    }
    const auto def = operation_named(document, "t.def");
    EXPECT_TRUE(document.reannotated_operations.contains(def));
    Marks marks;
    if (const auto found = document.reproperty_operations.find(def);
        found != document.reproperty_operations.end()) {
      for (const semantic::EditedAttribute& mark : found->second) {
        marks.emplace_back(std::string(*document.string(mark.name)), mark.carried);
        if (mark.carried) {
          EXPECT_EQ(document.attribute_spelling_value(mark.held), "1 : i32");
        }
      }
    }
    EXPECT_EQ(marks, c.marks);
  }
}

TEST(NamedValueTest, OtherRetentionsMarkNothing) {
  for (const RetentionMode retention : {RetentionMode::Semantic, RetentionMode::Syntax}) {
    Document document = lower_text(OPERATIONS, retention);
    DocumentEditor editor = open_editor(document);
    ASSERT_TRUE(editor.set_attribute(operation_named(document, "t.def"),
                                     attribute_spec("k", "unit")));
    ASSERT_TRUE(std::move(editor).commit());
    EXPECT_TRUE(document.dirty_operations.empty());
    EXPECT_TRUE(document.reannotated_operations.empty());
  }
}

// The placeholder stands for a type the text did not give, which every
// type matches: a result that had another type may not take it, as the
// use below would not notice (the branch passes it where i32 is expected).
TEST(ResultTypesTest, ThePlaceholderIsRefusedAsANewType) {
  constexpr std::string_view TEXT = R"("t.f"() ({
^bb0(%x: i32):
  %0 = "t.add"(%x) : (i32) -> i32
  %1:2 = "t.pair"() : () -> (i32, !kavrel.unparsed<>)
  %2 = "t.unused"() : () -> i64
  "t.br"() [^bb1 : (%0 : i32)] : () -> ()
^bb1(%n: i32):
  "t.use"(%n, %1#1) : (i32, !kavrel.unparsed<>) -> ()
}) : () -> ()
)";
  const std::string placeholder = "!kavrel.unparsed<>";
  struct Case {
    std::string_view operation;
    std::vector<std::string> types;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"t.add", {placeholder}, true},
      {"t.unused", {placeholder}, true},
      {"t.pair", {"i32", placeholder}, false},
      {"t.pair", {placeholder, placeholder}, true},
      {"t.pair", {"i32", "i64"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.types.front());
    Document document = lower_text(TEXT, RetentionMode::Hybrid, dialect::DialectRegistry::empty());
    const auto operation = operation_named(document, c.operation);
    std::vector<semantic::TypeSpec> types;
    for (const std::string& spelling : c.types) {
      types.push_back(type_spec(spelling));
    }
    DocumentEditor editor = open_editor(document);
    const auto replaced = editor.replace_result_types(operation, types);
    if (c.refused) {
      EXPECT_EQ(error_text(replaced), "edited value has an incompatible type");
      EXPECT_EQ(std::move(editor).commit().error().kind(), EditError::Kind::IncompatibleType);
    } else {
      EXPECT_TRUE(replaced) << error_text(replaced);
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
