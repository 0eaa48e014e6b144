// The working lists give what one command after another gave when each
// wrote the whole list anew: a set replaces the first entry of its name or
// puts the name before the first entry whose name sorts after it, a remove
// drops every entry of its name. Checked against that rule step by step
// on random sequences, on lists in name order (as lowering and insert
// make every list), one of them repeating a name; and the lists reach the pool only whole, for live
// operations, when it has room for them all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <format>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "edit/working_entry_lists.hpp"
#include "edit_fixture.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {
namespace {

using semantic::AttributeId;
using semantic::NamedEntry;
using semantic::StringIndex;
using semantic::edit::WorkingEntryList;
using semantic::edit::WorkingEntryLists;

constexpr std::string_view TEXT =
    R"("t.root"() <{p = 1 : i32}> {b = 1 : i32, d = 2 : i32, f = "f", h = [4]} : () -> ()
"t.other"() {b = 5 : i32} : () -> ()
)";

std::vector<NamedEntry> listed(const Document& document, const semantic::OperationId& operation,
                               bool property = false) {
  const auto& record = *document.operation(operation);
  const auto list =
      document.named_entry_pool.list(property ? record.properties : record.attributes);
  return {list->begin(), list->end()};
}

// The rule, applied to the whole list.
void model_set(const Document& document, std::vector<NamedEntry>& entries, StringIndex name,
               AttributeId attribute) {
  for (NamedEntry& entry : entries) {
    if (entry.name == name) {
      entry.attribute = attribute;
      return;
    }
  }
  const std::string_view text = *document.string(name);
  auto after = entries.begin();
  while (after != entries.end() && *document.string(after->name) <= text) {
    ++after;
  }
  entries.insert(after, {name, attribute});
}

void model_remove(std::vector<NamedEntry>& entries, StringIndex name) {
  std::erase_if(entries, [&](const NamedEntry& entry) { return entry.name == name; });
}

// An operation of `count` attributes named n00, n02, n04, ... (their
// values two of each kind), in name order as lowering keeps them.
Document numbered(std::size_t count) {
  std::string text = "\"t.root\"() {";
  for (std::size_t i = 0; i < count; ++i) {
    text += std::format("{}n{:02} = {}", i > 0 ? ", " : "", 2 * i,
                        i % 2 == 0 ? std::to_string(i) + " : i32" : "\"s\"");
  }
  return lower_text(text + "} : () -> ()\n");
}

// Random sets and removes, each step compared with the rule: over the
// written names and, with `new_names`, the names between them and after
// the last (n01, n03, ...).
void check_random_steps(Document& document, const std::vector<NamedEntry>& written,
                        bool new_names, unsigned seed) {
  std::vector<StringIndex> names;
  for (std::size_t i = 0; i < written.size() + 2; ++i) {
    if (i < written.size() || new_names) {
      names.push_back(*document.intern_string(std::format("n{:02}", 2 * i)));
    }
    if (new_names) {
      names.push_back(*document.intern_string(std::format("n{:02}", 2 * i + 1)));
    }
  }
  std::vector<AttributeId> values;
  for (const NamedEntry& entry : written) {
    values.push_back(entry.attribute);
  }
  std::mt19937 random(seed);
  for (int sequence = 0; sequence < 100; ++sequence) {
    WorkingEntryList list(written);
    std::vector<NamedEntry> expected = written;
    for (std::size_t step = 0; step < 3 * names.size(); ++step) {
      const StringIndex name = names[random() % names.size()];
      SCOPED_TRACE(std::to_string(sequence) + "/" + std::to_string(step) + " " +
                   std::string(*document.string(name)));
      if (random() % 3 == 0) {
        EXPECT_EQ(list.remove(name) > 0,
                  std::ranges::find(expected, name, &NamedEntry::name) != expected.end());
        model_remove(expected, name);
      } else {
        const AttributeId value = values[random() % values.size()];
        if (NamedEntry* held = list.live_entry(name)) {
          held->attribute = value;
        } else {
          ASSERT_EQ(std::ranges::find(expected, name, &NamedEntry::name), expected.end());
          list.add(name, value);
        }
        model_set(document, expected, name, value);
      }
      std::vector<NamedEntry> entries = {written.front()};
      list.write_entries(document, entries);
      ASSERT_EQ(entries, expected);
      ASSERT_EQ(list.size(), expected.size());
    }
  }
}

// A few entries are scanned, many are found through an index (built once
// new names make the list long): both ways give the same lists.
TEST(WorkingEntryListTest, FollowsOneCommandAfterAnotherOnAListInNameOrder) {
  for (const std::size_t count : {std::size_t{4}, std::size_t{12}, std::size_t{40}}) {
    SCOPED_TRACE(count);
    Document document = numbered(count);
    const auto written = listed(document, operation_named(document, "t.root"));
    check_random_steps(document, written, true, static_cast<unsigned>(count));
  }
}

TEST(WorkingEntryListTest, FollowsOneCommandAfterAnotherOnAListThatRepeatsAName) {
  for (const std::size_t count : {std::size_t{4}, std::size_t{40}}) {
    SCOPED_TRACE(count);
    Document document = numbered(count);
    std::vector<NamedEntry> written = listed(document, operation_named(document, "t.root"));
    // n00, n00, n04, ...: as insert keeps a spec that repeats a name.
    written[1].name = written[0].name;
    check_random_steps(document, written, true, 11);
  }
}

TEST(WorkingEntryListsTest, WritesEachListOnceForLiveOperationsOnly) {
  Document document = lower_text(TEXT);
  const auto root = operation_named(document, "t.root");
  const auto other = operation_named(document, "t.other");
  const auto root_attributes = listed(document, root);
  const StringIndex a = *document.intern_string("a");
  WorkingEntryLists lists;
  for (int round = 0; round < 3; ++round) {
    WorkingEntryList& list = lists.of(document, root, false);
    if (list.live_entry(a) == nullptr) {
      lists.add(list, a, root_attributes[1].attribute);
    }
    EXPECT_EQ(lists.remove(lists.of(document, root, true), *document.existing_string_index("p")),
              round == 0);
    EXPECT_EQ(lists.remove(lists.of(document, other, false), *document.existing_string_index("b")),
              round == 0);
  }
  EXPECT_EQ(lists.pending_entries(), 5u);
  // t.other erased (as erase marks it): its list is not written.
  document.operation_live[other.index.index()] = 0;
  const std::size_t pool = document.named_entry_pool.size();
  ASSERT_TRUE(lists.write(document));
  EXPECT_TRUE(lists.empty());
  EXPECT_EQ(lists.pending_entries(), 0u);
  EXPECT_EQ(document.named_entry_pool.size(), pool + 5);
  std::vector<NamedEntry> expected = root_attributes;
  expected.insert(expected.begin(), {a, root_attributes[1].attribute});
  EXPECT_EQ(listed(document, root), expected);
  EXPECT_TRUE(listed(document, root, true).empty());
}

// An operation erased after its attributes changed leaves its slot to
// the next insert: the new operation's list is its own.
TEST(WorkingEntryListsTest, AnErasedOperationsListIsNotItsSuccessors) {
  Document document = lower_text(TEXT);
  const auto other = operation_named(document, "t.other");
  semantic::edit::DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.set_attribute(other, attribute_spec("z", "unit")));
  ASSERT_TRUE(editor.erase(other));
  semantic::OperationSpec spec{
      "t.new", {}, {}, type_spec("() -> ()"), {attribute_spec("n", "1 : i32")}, {}};
  const auto made = editor.insert(semantic::edit::RootPosition{0}, std::move(spec));
  ASSERT_TRUE(made) << error_text(made);
  ASSERT_EQ(made->index, other.index);
  ASSERT_TRUE(editor.set_attribute(*made, attribute_spec("m", "2 : i32")));
  ASSERT_TRUE(std::move(editor).commit());
  EXPECT_EQ(document.operation(other), nullptr);
  std::vector<std::pair<std::string, std::string>> attributes;
  for (const auto& [name, spelling] : document.attributes(*made)) {
    attributes.emplace_back(name, spelling);
  }
  EXPECT_EQ(attributes, (std::vector<std::pair<std::string, std::string>>{{"m", "2 : i32"},
                                                                          {"n", "1 : i32"}}));
}

TEST(WorkingEntryListsTest, APoolWithoutRoomForEveryListTakesNone) {
  DocumentBuilder builder(RetentionMode::Semantic, semantic::StoreCapacity{9});
  const auto one = builder.integer_attribute(1, builder.integer_type(32));
  const auto first = builder.root("t.a", OpParts().attribute("a", one).attribute("b", one));
  const auto second = builder.root("t.b", OpParts().attribute("a", one).attribute("b", one));
  Document document = std::move(builder).finish();
  const StringIndex c = *document.intern_string("c");
  WorkingEntryLists lists;
  const AttributeId value = listed(document, first)[0].attribute;
  lists.add(lists.of(document, first, false), c, value);
  EXPECT_TRUE(lists.check_room(document, 2));
  EXPECT_EQ(error_text(lists.check_room(document, 3)),
            "named-entry pool cannot hold more than 9 entries");
  lists.add(lists.of(document, second, false), c, value);
  const auto before_first = document.operation(first)->attributes;
  const std::size_t pool = document.named_entry_pool.size();
  EXPECT_EQ(error_text(lists.write(document)), "named-entry pool cannot hold more than 9 entries");
  EXPECT_EQ(document.named_entry_pool.size(), pool);
  EXPECT_EQ(document.operation(first)->attributes, before_first);
}

}  // namespace
}  // namespace kavrel::testing
