// Dense array members: packed where they are all of one scalar kind, read
// back as the values they were built from, equal and hashed as those values.

#include "semantic/values/dense_array_members.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/values/attributes.hpp"

namespace kavrel::semantic {
namespace {

using A = AttributeValue;
using Packing = DenseArrayMembers::Packing;

// These helpers fix the kind of a member and leave its text unchecked, which lets tests pack texts
// that are not well-formed numbers.
A integer(std::string text) { return A::Integer{std::move(text)}; }
A number(std::string text) { return A::Float{std::move(text)}; }
A flag(bool value) { return A::Boolean{value}; }

TEST(DenseArrayMembersTest, PackedOnlyWhereAllMembersShareAScalarKind) {
  struct Case {
    std::string_view name;
    std::vector<A> values;
    Packing packing;
  };
  // Packing goes by the kind of the members, not by their text, so even an empty integer text is
  // packed. A list without members counts as Boolean, since nothing in it speaks against the first
  // choice. One member of another kind is enough to fall back to Values for the whole list.
  const Case cases[] = {
      {"none", {}, Packing::Boolean},
      {"booleans", {flag(true), flag(false), flag(true)}, Packing::Boolean},
      {"integers", {integer("1"), integer("-2"), integer("0x7f"), integer("")}, Packing::Integer},
      {"floats", {number("1.5"), number("-0.0"), number("0x3C00")}, Packing::Float},
      {"an integer among floats", {number("1.5"), integer("1")}, Packing::Values},
      {"a boolean among integers", {integer("1"), flag(true)}, Packing::Values},
      {"a string", {A::String{"\"s\""}}, Packing::Values},
      {"an invalid member", {integer("1"), A::Invalid{{U128{1}, DiagnosticIndex(0)}}},
       Packing::Values},
      {"a nested dense array", {A::DenseArray{"i8", {integer("1")}}}, Packing::Values},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DenseArrayMembers members(c.values);
    EXPECT_EQ(members.packing(), c.packing);
    EXPECT_EQ(members.packed(), c.packing != Packing::Values);
    // values() holds members only in the unpacked form and is empty when they are packed. Callers
    // that want the count must use size().
    EXPECT_EQ(members.values().size(), members.packed() ? 0 : c.values.size());
    // Stops here on a wrong size, because the index loop below would otherwise read past the end.
    ASSERT_EQ(members.size(), c.values.size());
    EXPECT_EQ(members.empty(), c.values.empty());
    // Iterating and indexing are separate ways to read the members, and both must give back the
    // original values in either form.
    std::vector<A> read;
    for (const A& member : members) {
      read.push_back(member);
    }
    EXPECT_EQ(read, c.values);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(members[i], c.values[i]);
    }
  }
}

// Integer spellings come back as they were written, so 0x7f is not turned into 127. Booleans have
// no text of their own and answer the words true and false.
TEST(DenseArrayMembersTest, SpellingsAreTheMembersTexts) {
  const DenseArrayMembers integers({integer("1"), integer("-22"), integer("0x7f")});
  EXPECT_EQ(integers.spelling(0), "1");
  EXPECT_EQ(integers.spelling(1), "-22");
  EXPECT_EQ(integers.spelling(2), "0x7f");
  const DenseArrayMembers flags({flag(false), flag(true)});
  EXPECT_EQ(flags.spelling(0), "false");
  EXPECT_EQ(flags.spelling(1), "true");
}

// Every member reads back wherever it stands among the offsets kept for
// every so many members, by index and in order.
TEST(DenseArrayMembersTest, LongListsReadBackByIndexAndInOrder) {
  // 63, 64 and 65 lie around a multiple of 64, 129 is one past 2 * 64, and 1000 = 15 * 64 + 40
  // ends part-way through a group.
  for (const std::size_t count : {63U, 64U, 65U, 129U, 1000U}) {
    SCOPED_TRACE(count);
    std::vector<A> values;
    for (std::size_t i = 0; i < count; ++i) {
      // Lengths run from 1 to 7 and digits from 0 to 9, so member 8 is "88" and member 13 is
      // "3333333". Uneven lengths mean that a position cannot be computed from the index alone. A
      // text comes round again only after 70 members, so a read that is off by fewer shows up as a
      // wrong value.
      values.push_back(integer(std::string(i % 7 + 1, static_cast<char>('0' + i % 10))));
    }
    const DenseArrayMembers members(values);
    ASSERT_EQ(members.size(), count);
    ASSERT_TRUE(members.packed());
    std::size_t read = 0;
    for (const A& member : members) {
      // Ends the test if the iterator runs on too far, before values[read] goes out of bounds.
      ASSERT_LT(read, count);
      EXPECT_EQ(member, values[read]);
      ++read;
    }
    EXPECT_EQ(read, count);
    // The test runs before the decrement, so the body sees count - 1 down to 0 without wrapping
    // the unsigned index. Reading backwards keeps each access from simply following on from the
    // one before.
    for (std::size_t i = count; i-- > 0;) {
      EXPECT_EQ(members[i], values[i]);
      EXPECT_EQ(members.spelling(i), values[i].get_if<A::Integer>()->text);
    }
    std::vector<std::string> spellings;
    // The callback returns true to go on, and the walk then reports true itself. The views are
    // copied into strings so that the checks afterwards do not depend on how long a view stays
    // valid.
    EXPECT_TRUE(members.each_spelling([&](std::string_view spelling) {
      spellings.emplace_back(spelling);
      return true;
    }));
    ASSERT_EQ(spellings.size(), count);
    EXPECT_EQ(spellings.back(), values.back().get_if<A::Integer>()->text);
  }
}

// A hand-built member whose text holds a comma cannot be packed, since
// commas end the packed spellings.
TEST(DenseArrayMembersTest, AMemberHoldingACommaIsKeptWhole) {
  const std::vector<A> values = {integer("1,2"), integer("3")};
  const DenseArrayMembers members(values);
  EXPECT_FALSE(members.packed());
  ASSERT_EQ(members.size(), 2U);
  EXPECT_EQ(members[0], integer("1,2"));
  // Joined by commas, both lists would read 1,2,3. Packing the first would make two members look
  // like three.
  EXPECT_NE(members, DenseArrayMembers({integer("1"), integer("2"), integer("3")}));
}

// Lowering builds members one spelling at a time; a hand-built list of the
// same values must be the same value, or interning would keep both.
TEST(DenseArrayMembersTest, BuiltMembersEqualListedOnes) {
  struct Case {
    std::string_view name;
    Packing packing;
    std::vector<std::string_view> spellings;
    std::vector<A> values;
  };
  // The last row starts an Integer builder and adds nothing, while an empty list reports Boolean
  // packing. The two must still be equal and hash alike, so the packing of an empty list must not
  // count.
  const Case cases[] = {
      {"integers", Packing::Integer, {"1", "-2", "0x10"}, {integer("1"), integer("-2"), integer("0x10")}},
      {"floats", Packing::Float, {"1.5", "2.0e3"}, {number("1.5"), number("2.0e3")}},
      {"booleans", Packing::Boolean, {"true", "false"}, {flag(true), flag(false)}},
      {"none", Packing::Integer, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A reservation smaller than the members only costs a reallocation.
    DenseArrayMembers::Builder builder(c.packing, 1, 1);
    for (const std::string_view spelling : c.spellings) {
      builder.append(spelling);
    }
    // finish is called on an rvalue and uses the builder up, so it is not touched after this line.
    const A built = A::DenseArray{"i32", std::move(builder).finish()};
    const A listed = A::DenseArray{"i32", c.values};
    EXPECT_EQ(built, listed);
    EXPECT_EQ(hash_value(built), hash_value(listed));
  }
}

TEST(DenseArrayMembersTest, EqualityFollowsEveryMember) {
  struct Pair {
    std::string_view name;
    std::vector<A> a;
    std::vector<A> b;
    bool equal;
  };
  // "12", "3" and "1", "23" have the same characters in a row and differ only in where they are
  // cut, so the bounds of each member must take part in equality and hashing. As with single
  // numbers, 1 and 01 are different values.
  const Pair pairs[] = {
      {"same integers", {integer("1"), integer("2")}, {integer("1"), integer("2")}, true},
      {"spellings differ", {integer("1")}, {integer("01")}, false},
      {"one text cut apart", {integer("12"), integer("3")}, {integer("1"), integer("23")}, false},
      {"lengths differ", {integer("1")}, {integer("1"), integer("1")}, false},
      {"none and one", {}, {integer("1")}, false},
      {"integer and float", {integer("1")}, {number("1")}, false},
      {"booleans", {flag(true)}, {flag(false)}, false},
      {"mixed, equal", {integer("1"), number("2.0")}, {integer("1"), number("2.0")}, true},
      {"mixed, a member differs", {integer("1"), number("2.0")}, {integer("1"), number("2.5")},
       false},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    const A a = A::DenseArray{"i32", p.a};
    const A b = A::DenseArray{"i32", p.b};
    EXPECT_EQ(a == b, p.equal);
    // Compares the member lists without the attribute around them, so the result cannot hinge on
    // the element type.
    EXPECT_EQ(DenseArrayMembers(p.a) == DenseArrayMembers(p.b), p.equal);
    if (p.equal) {
      EXPECT_EQ(hash_value(a), hash_value(b));
    } else {
      // Stricter than a hash has to be: collisions are allowed in general, but these near misses
      // are expected not to collide. A change to the hash function could fail here without
      // breaking equality.
      EXPECT_NE(hash_value(a), hash_value(b));
    }
  }
}

// The original is destroyed at the end of the inner block, so the reads after it succeed only if
// the copy owns or shares the storage instead of pointing into the original.
TEST(DenseArrayMembersTest, CopiesOutliveTheOriginal) {
  DenseArrayMembers copy;
  {
    const DenseArrayMembers original({integer("7"), integer("8")});
    copy = original;
    EXPECT_EQ(copy, original);
  }
  ASSERT_EQ(copy.size(), 2U);
  EXPECT_EQ(copy[1], integer("8"));
}

}  // namespace
}  // namespace kavrel::semantic
