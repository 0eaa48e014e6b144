// Property: over random values built from a small alphabet (so that equal
// values built apart are common), equality agrees with an independent
// field-by-field serialisation, equal values hash equally, and copies are
// equal and hash equally.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/values/attributes.hpp"
#include "semantic/values/locations.hpp"
#include "semantic/values/types.hpp"
#include "semantic/values/value_depth.hpp"

namespace kavrel::semantic {
namespace {

// Opaque spellings: `llvm` is a dialect mlir-opt registers, whose bodies
// compare by their tokens; `a` is not, so its bodies compare byte for byte,
// and only the type after an attribute's body compares by its tokens.
constexpr std::array<std::string_view, 6> OPAQUE_TYPES{
    "!a.b", "!a.c", "!llvm.s<(i32, i32)>", "!llvm.s<( i32,i32 )>", "!a.b<x, y>", "!a.b<x,y>",
};
// These seven spellings make five distinct values: the two llvm forms are one value, and so are
// the two forms of "#a.b<1>" with a type after it. The others stand alone. A spelling added here
// must also be handled by opaque_key, or the property check will compare against a wrong key.
constexpr std::array<std::string_view, 7> OPAQUE_ATTRIBUTES{
    "unit",          "#a.b",        "#llvm.s<[1, 2]>", "#llvm.s<[1,2]>",
    "#a.b<1> : i32", "#a.b<1>:i32", "#a.b<1, 2>",
};

// The key of an opaque spelling of the alphabets above, worked out apart
// from the code under test.
std::string opaque_key(std::string_view text) {
  std::string key(text);
  // substr(1) skips the leading "!" or "#" so that one test serves types and attributes.
  if (text.substr(1).starts_with("llvm.")) {
    // Both llvm type spellings become "!llvm.s<(i32,i32)>". Dropping every space is enough only
    // because no llvm spelling in the alphabets has two words parted by a space alone.
    std::erase(key, ' ');
  } else if (const std::size_t colon = key.find(" : "); colon != std::string::npos) {
    // Turns "#a.b<1> : i32" into "#a.b<1>:i32". Spaces elsewhere stay, so "#a.b<1, 2>" and
    // "!a.b<x, y>" keep theirs and remain distinct from any closer spelling.
    key.replace(colon, 3, ":");
  }
  return key;
}

// Draws types, attributes and locations that may contain each other. Each nested value gets a
// smaller depth, and once depth reaches zero or less only the first cases of each switch can be
// drawn, none of which nests, so the recursion ends. One generator feeds every draw, so adding or
// reordering a pick changes all values that follow for the same seed.
class RandomValues {
 public:
  explicit RandomValues(std::uint32_t seed) : random_(seed) {}

  TypeValue type(int depth) {
    // Cases 0 to 3 hold no other value and must stay first, because they are the ones drawn at
    // depth zero or below. A nesting case moved among them could recurse without a bound.
    switch (pick(depth <= 0 ? 4 : 11)) {
      case 0:
        return TypeValue::Integer{pick(2) == 0 ? 32u : 8u, static_cast<Signedness>(pick(3))};
      case 1:
        return TypeValue::Float{pick(2) == 0 ? "f32" : "bf16"};
      case 2:
        return TypeValue::Index{};
      case 3:
        return TypeValue::Opaque{
            SharedBytes(OPAQUE_TYPES[pick(static_cast<std::uint32_t>(OPAQUE_TYPES.size()))])};
      case 4:
        return TypeValue::Complex{type(depth - 1)};
      case 5:
        return TypeValue::Tuple{types(depth - 1)};
      case 6:
        // The unranked flag is drawn without regard to the dimensions, so a tensor may be unranked
        // and still list some. Equality is expected to compare such values field by field like the
        // rest.
        return TypeValue::Tensor{dimensions(), type(depth - 1),
                                 pick(3) == 0 ? Box<AttributeValue>(attribute(depth - 1)) : nullptr,
                                 pick(2) == 0};
      case 7: {
        // Kept in a local so the scalable flags can be copied out before the dimensions are moved
        // into the result.
        std::vector<ShapedDimension> dims = dimensions();
        std::vector<bool> scalable;
        for (const ShapedDimension& d : dims) {
          scalable.push_back(d.scalable);
        }
        return TypeValue::Vector{std::move(dims), type(depth - 1), std::move(scalable)};
      }
      case 8:
        return TypeValue::MemRef{dimensions(), type(depth - 1),
                                 pick(2) == 0 ? Box<MemRefLayout>(layout(depth - 1)) : nullptr,
                                 pick(3) == 0 ? Box<AttributeValue>(attribute(depth - 1)) : nullptr,
                                 pick(4) == 0};
      case 9:
        return TypeValue::Function{types(depth - 1), types(depth - 1)};
      default:
        return TypeValue::Invalid{diagnostic()};
    }
  }

  AttributeValue attribute(int depth) {
    // The first nine cases hold no nested value and are the only ones drawn at depth zero or
    // below. Integer sets and opaque attributes don't nest either, but appear only at greater
    // depths.
    switch (pick(depth <= 0 ? 9 : 16)) {
      case 0:
        return AttributeValue::Boolean{pick(2) == 0};
      case 1:
        return AttributeValue::Integer{pick(2) == 0 ? "1:i32" : "1"};
      case 2:
        // The two spellings count as different values, since the expected key is made from the
        // text and not from the number it denotes.
        return AttributeValue::Float{pick(2) == 0 ? "1.0" : "1.00"};
      case 3:
        return AttributeValue::String{pick(2) == 0 ? "\"a\"" : "\"b\""};
      case 4:
        return AttributeValue::Symbol{pick(2) == 0 ? std::vector<std::string>{"f"}
                                                   : std::vector<std::string>{"m", "f"}};
      case 5:
        return AttributeValue::AffineMap{{U128{1}, AffineMapIndex(pick(2))}};
      case 6:
        return AttributeValue::ElementsLiteral{static_cast<ElementsKind>(pick(3)),
                                               SharedBytes(pick(2) == 0 ? "dense<1>" : "dense<2>")};
      case 7:
        return AttributeValue::WideNumber{SharedBytes(pick(2) == 0 ? "0x1:i8" : "0x2:i8")};
      case 8:
        return AttributeValue::Invalid{diagnostic()};
      case 9:
        return AttributeValue::Type{type(depth - 1)};
      case 10:
        return AttributeValue::Array{attributes(depth - 1)};
      case 11:
        return AttributeValue::DenseArray{pick(2) == 0 ? "i1" : "i32", attributes(depth - 1)};
      case 12: {
        AttributeValue::Dictionary dictionary;
        // Up to two entries with names from "a" and "b", so repeated names and both orders occur.
        // The serializer writes entries in stored order, so dictionaries with the same entries in
        // another order are expected to differ.
        for (std::uint32_t n = pick(3); n > 0; --n) {
          dictionary.entries.push_back({pick(2) == 0 ? "a" : "b", attribute(depth - 1)});
        }
        return dictionary;
      }
      case 13:
        return AttributeValue::Location{location(depth - 1)};
      case 14:
        return AttributeValue::IntegerSet{{U128{pick(2) + 1}, IntegerSetIndex(0)}};
      default:
        return AttributeValue::Opaque{SharedBytes(
            OPAQUE_ATTRIBUTES[pick(static_cast<std::uint32_t>(OPAQUE_ATTRIBUTES.size()))])};
    }
  }

  LocationValue location(int depth) {
    // As in type(), the cases that hold no other location come first, and only those three are
    // drawn at depth zero or below.
    switch (pick(depth <= 0 ? 3 : 6)) {
      case 0:
        return LocationValue::Unknown{};
      case 1:
        return LocationValue::FileLineColumn{"\"f\"", pick(2), pick(2)};
      case 2:
        return LocationValue::Invalid{diagnostic()};
      case 3:
        return LocationValue::Name{"\"n\"", pick(2) == 0 ? Box<LocationValue>(location(depth - 1)) : nullptr,
                                   pick(2) == 0 ? std::optional<std::string>("s") : std::nullopt};
      case 4:
        return LocationValue::CallSite{location(depth - 1), location(depth - 1)};
      default: {
        LocationValue::Fused fused;
        fused.metadata = pick(2) == 0 ? std::optional<std::string>("") : std::nullopt;
        for (std::uint32_t n = pick(3); n > 0; --n) {
          fused.locations.push_back(location(depth - 1));
        }
        return fused;
      }
    }
  }

 private:
  // Returns 0 to count - 1, both ends included. count must not be zero, since count - 1 would wrap
  // to the largest value.
  std::uint32_t pick(std::uint32_t count) {
    return std::uniform_int_distribution<std::uint32_t>(0, count - 1)(random_);
  }
  // Two owners and two indices give four possible handles, few enough for separately built values
  // to share one often.
  DiagnosticId diagnostic() { return {U128{pick(2) + 1}, DiagnosticIndex(pick(2))}; }
  // Gives zero to two dimensions. Each has extent 1, 2 or none, and the scalable flag and the
  // diagnostic are drawn independently, so combinations occur whether or not a real type would
  // have them.
  std::vector<ShapedDimension> dimensions() {
    std::vector<ShapedDimension> dims;
    for (std::uint32_t n = pick(3); n > 0; --n) {
      ShapedDimension d;
      if (pick(2) == 0) {
        d.size = pick(2) + 1;
      }
      d.scalable = pick(4) == 0;
      if (pick(5) == 0) {
        d.diagnostic = diagnostic();
      }
      dims.push_back(d);
    }
    return dims;
  }
  // Doesn't test depth itself. It ends because the attributes it asks for get a depth one lower
  // and draw only plain cases once that falls to zero or below.
  MemRefLayout layout(int depth) {
    switch (pick(4)) {
      case 0:
        return MemRefLayout::AffineMap{{U128{1}, AffineMapIndex(pick(2))}};
      case 1:
        return MemRefLayout::Strided{pick(2) == 0 ? "strided<[1]>" : "strided<[?]>",
                                     pick(2) == 0 ? attributes(depth - 1)
                                                  : std::vector<AttributeValue>{}};
      case 2:
        return MemRefLayout::Attribute{attribute(depth - 1)};
      default:
        return MemRefLayout::Invalid{diagnostic()};
    }
  }
  // Passes depth on unchanged, since callers have already subtracted the level. The same holds for
  // attributes().
  std::vector<TypeValue> types(int depth) {
    std::vector<TypeValue> list;
    for (std::uint32_t n = pick(3); n > 0; --n) {
      list.push_back(type(depth));
    }
    return list;
  }
  std::vector<AttributeValue> attributes(int depth) {
    std::vector<AttributeValue> list;
    for (std::uint32_t n = pick(3); n > 0; --n) {
      list.push_back(attribute(depth));
    }
    return list;
  }

  std::mt19937 random_;
};

// An independent serialisation of every field, in a form where two values
// serialise alike exactly when they are structurally equal.
class Serializer {
 public:
  // Clears the buffer first, so one Serializer can be used for many values, and returns a copy
  // that outlives the next call.
  std::string operator()(const TypeValue& v) {
    out_.clear();
    type(v);
    return out_;
  }
  std::string operator()(const AttributeValue& v) {
    out_.clear();
    attribute(v);
    return out_;
  }

 private:
  // The length goes first, so "ab" becomes "2:ab;". Text that contains a brace, a digit or a
  // semicolon can't then be mistaken for the field after it.
  void text(std::string_view t) { out_ += std::to_string(t.size()) + ":" + std::string(t) + ";"; }
  void number(std::uint64_t n) { out_ += std::to_string(n) + ";"; }
  // Writes both halves of the owner, so handles with the same index under different owners get
  // different keys.
  void reference(U128 owner, std::uint32_t index) {
    number(owner.low);
    number(owner.high);
    number(index);
  }
  // A single scalable dimension of extent 2 with no diagnostic is written "1;s2Sx". The marks for
  // a missing extent and a missing diagnostic keep absent fields visible in the key.
  void dims(const std::vector<ShapedDimension>& list) {
    number(list.size());
    for (const ShapedDimension& d : list) {
      out_ += d.size ? "s" + std::to_string(*d.size) : "-";
      out_ += d.scalable ? "S" : "n";
      if (d.diagnostic) {
        reference(d.diagnostic->owner, d.diagnostic->index.value());
      } else {
        out_ += "x";
      }
    }
  }
  template <typename T>
  void boxed(const Box<T>& box) {
    // An empty box is written as "0" and a filled one as its content in parentheses, so a missing
    // encoding or layout never reads like a present one.
    out_ += box ? "(" : "0";
    if (box) {
      visit(*box);
      out_ += ")";
    }
  }
  // Separate overload because DenseArrayMembers is not a std::vector that the template below could
  // match. It writes the same form, a count and then each member.
  void list(const DenseArrayMembers& members) {
    number(members.size());
    for (const AttributeValue& member : members) {
      visit(member);
    }
  }
  template <typename T>
  void list(const std::vector<T>& values) {
    // The count marks where a list ends. Without it, a function with one input and no result would
    // serialise like one with no input and one result.
    number(values.size());
    for (const T& value : values) {
      visit(value);
    }
  }
  // These overloads let boxed() and list() reach the right writer from the element type alone, and
  // so tie the four recursive writers together.
  void visit(const TypeValue& v) { type(v); }
  void visit(const AttributeValue& v) { attribute(v); }
  void visit(const LocationValue& v) { location(v); }
  void visit(const MemRefLayout& v) { layout(v); }

  void type(const TypeValue& v) {
    // The kind number opens each value, so kinds with the same fields stay apart. An index type
    // has no branch below because its tag is all there is to write. A new kind or field needs
    // writing here too, or values that differ only in it would get the same key.
    out_ += "T" + std::to_string(static_cast<int>(v.kind())) + "{";
    if (v.get_if<TypeValue::Integer>() != nullptr) {
      const auto* x = v.get_if<TypeValue::Integer>();
      number(x->width);
      number(static_cast<std::uint64_t>(x->signedness));
    } else if (v.get_if<TypeValue::Float>() != nullptr) {
      const auto* f = v.get_if<TypeValue::Float>();
      text(f->name);
    } else if (v.get_if<TypeValue::Complex>() != nullptr) {
      const auto* c = v.get_if<TypeValue::Complex>();
      boxed(c->element);
    } else if (v.get_if<TypeValue::Tuple>() != nullptr) {
      const auto* t = v.get_if<TypeValue::Tuple>();
      list(t->elements);
    } else if (v.get_if<TypeValue::Tensor>() != nullptr) {
      const auto* t = v.get_if<TypeValue::Tensor>();
      dims(t->dimensions);
      boxed(t->element);
      boxed(t->encoding);
      number(t->unranked);
    } else if (v.get_if<TypeValue::Vector>() != nullptr) {
      const auto* t = v.get_if<TypeValue::Vector>();
      dims(t->dimensions);
      boxed(t->element);
      // Written as well as the flags inside the dimensions, because the list is a field of its own
      // that equality has to cover.
      number(t->scalable.size());
      for (const bool b : t->scalable) {
        number(b);
      }
    } else if (v.get_if<TypeValue::MemRef>() != nullptr) {
      const auto* t = v.get_if<TypeValue::MemRef>();
      dims(t->dimensions);
      boxed(t->element);
      boxed(t->layout);
      boxed(t->memory_space);
      number(t->unranked);
    } else if (v.get_if<TypeValue::Function>() != nullptr) {
      const auto* t = v.get_if<TypeValue::Function>();
      list(t->inputs);
      list(t->results);
    } else if (v.get_if<TypeValue::Opaque>() != nullptr) {
      const auto* t = v.get_if<TypeValue::Opaque>();
      // Writes the key rather than the raw text, since two llvm spellings that differ only in
      // spacing are expected to be equal.
      text(opaque_key(t->text.view()));
    } else if (v.get_if<TypeValue::Invalid>() != nullptr) {
      const auto* t = v.get_if<TypeValue::Invalid>();
      reference(t->diagnostic.owner, t->diagnostic.index.value());
    }
    out_ += "}";
  }
  void layout(const MemRefLayout& v) {
    out_ += "L" + std::to_string(static_cast<int>(v.kind())) + "{";
    if (v.get_if<MemRefLayout::AffineMap>() != nullptr) {
      const auto* m = v.get_if<MemRefLayout::AffineMap>();
      reference(m->map.owner, m->map.index.value());
    } else if (v.get_if<MemRefLayout::Strided>() != nullptr) {
      const auto* s = v.get_if<MemRefLayout::Strided>();
      // The text and the parameters are both written. RandomValues draws them independently, so
      // layouts with the same text can still differ in their parameters.
      text(s->text);
      list(s->parameters);
    } else if (v.get_if<MemRefLayout::Attribute>() != nullptr) {
      const auto* a = v.get_if<MemRefLayout::Attribute>();
      boxed(a->value);
    } else if (v.get_if<MemRefLayout::Invalid>() != nullptr) {
      const auto* i = v.get_if<MemRefLayout::Invalid>();
      reference(i->diagnostic.owner, i->diagnostic.index.value());
    }
    out_ += "}";
  }
  void attribute(const AttributeValue& v) {
    using A = AttributeValue;
    out_ += "A" + std::to_string(static_cast<int>(v.kind())) + "{";
    if (v.get_if<A::Boolean>() != nullptr) {
      const auto* b = v.get_if<A::Boolean>();
      number(b->value);
    } else if (v.get_if<A::Integer>() != nullptr) {
      const auto* i = v.get_if<A::Integer>();
      text(i->text);
    } else if (v.get_if<A::Float>() != nullptr) {
      const auto* f = v.get_if<A::Float>();
      text(f->text);
    } else if (v.get_if<A::String>() != nullptr) {
      const auto* s = v.get_if<A::String>();
      text(s->text);
    } else if (v.get_if<A::Type>() != nullptr) {
      const auto* t = v.get_if<A::Type>();
      type(t->value);
    } else if (v.get_if<A::Symbol>() != nullptr) {
      const auto* s = v.get_if<A::Symbol>();
      // The segment count comes first and each segment carries its length: {"m", "f"} gives
      // "2;1:m;1:f;" and {"f"} gives "1;1:f;".
      number(s->segments.size());
      for (const std::string& segment : s->segments) {
        text(segment);
      }
    } else if (v.get_if<A::Array>() != nullptr) {
      const auto* a = v.get_if<A::Array>();
      list(a->elements);
    } else if (v.get_if<A::DenseArray>() != nullptr) {
      const auto* d = v.get_if<A::DenseArray>();
      text(d->element_type);
      list(d->elements);
    } else if (v.get_if<A::Dictionary>() != nullptr) {
      const auto* d = v.get_if<A::Dictionary>();
      number(d->entries.size());
      // Keeps the stored order and any repeated names, so the key doesn't treat a dictionary as a
      // set.
      for (const DictionaryEntry& e : d->entries) {
        text(e.name);
        attribute(e.value);
      }
    } else if (v.get_if<A::Location>() != nullptr) {
      const auto* l = v.get_if<A::Location>();
      location(l->value);
    } else if (v.get_if<A::AffineMap>() != nullptr) {
      const auto* m = v.get_if<A::AffineMap>();
      reference(m->map.owner, m->map.index.value());
    } else if (v.get_if<A::IntegerSet>() != nullptr) {
      const auto* s = v.get_if<A::IntegerSet>();
      reference(s->set.owner, s->set.index.value());
    } else if (v.get_if<A::ElementsLiteral>() != nullptr) {
      const auto* e = v.get_if<A::ElementsLiteral>();
      // The kind goes in beside the payload because the same payload text can be drawn with
      // different kinds.
      number(static_cast<std::uint64_t>(e->kind));
      text(e->payload.view());
    } else if (v.get_if<A::WideNumber>() != nullptr) {
      const auto* w = v.get_if<A::WideNumber>();
      text(w->text.view());
    } else if (v.get_if<A::Opaque>() != nullptr) {
      const auto* o = v.get_if<A::Opaque>();
      text(opaque_key(o->text.view()));
    } else if (v.get_if<A::Invalid>() != nullptr) {
      const auto* i = v.get_if<A::Invalid>();
      reference(i->diagnostic.owner, i->diagnostic.index.value());
    }
    out_ += "}";
  }
  void location(const LocationValue& v) {
    using L = LocationValue;
    // An unknown location matches no branch below and is told apart by its kind number alone.
    out_ += "P" + std::to_string(static_cast<int>(v.kind())) + "{";
    if (v.get_if<L::FileLineColumn>() != nullptr) {
      const auto* f = v.get_if<L::FileLineColumn>();
      text(f->file);
      number(f->line);
      number(f->column);
    } else if (v.get_if<L::Name>() != nullptr) {
      const auto* n = v.get_if<L::Name>();
      text(n->name);
      boxed(n->child);
      // The mark records whether there is a suffix before its text is written, so an absent one
      // can't be confused with the bytes that follow. Fused metadata uses the same marks.
      out_ += n->suffix ? "+" : "-";
      if (n->suffix) {
        text(*n->suffix);
      }
    } else if (v.get_if<L::CallSite>() != nullptr) {
      const auto* c = v.get_if<L::CallSite>();
      boxed(c->callee);
      boxed(c->caller);
    } else if (v.get_if<L::Fused>() != nullptr) {
      const auto* f = v.get_if<L::Fused>();
      out_ += f->metadata ? "+" : "-";
      if (f->metadata) {
        text(*f->metadata);
      }
      list(f->locations);
    } else if (v.get_if<L::Invalid>() != nullptr) {
      const auto* i = v.get_if<L::Invalid>();
      reference(i->diagnostic.owner, i->diagnostic.index.value());
    }
    out_ += "}";
  }

  std::string out_;
};

// Every pair of values: equal exactly when their serialisations are, and
// then with equal hashes.
template <typename Value>
void check_property(const std::vector<Value>& values) {
  // Keys and hashes are worked out once per value, in the order of values, so that index i means
  // the same value in all three vectors. The pair loop then reads them instead of serialising
  // again for each pair.
  Serializer serialize;
  std::vector<std::string> keys;
  std::vector<std::uint64_t> hashes;
  for (const Value& value : values) {
    const Value copy = value;
    // A failed ASSERT returns from this function at once, so a broken copy stops the check before
    // any pairs are compared.
    ASSERT_EQ(copy, value);
    ASSERT_EQ(hash_value(copy), hash_value(value));
    keys.push_back(serialize(value));
    hashes.push_back(hash_value(value));
  }
  // Guards against an empty result: the hash check runs only for equal pairs, so a generator that
  // rarely repeated itself would let it pass untested. With 1500 values, more than 1500 equal
  // pairs are required.
  std::size_t equal_pairs = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Starting at i + 1 visits each unordered pair once and skips comparing a value with itself.
    // For 1500 values that is 1500 * 1499 / 2 = 1,124,250 comparisons.
    for (std::size_t j = i + 1; j < values.size(); ++j) {
      const bool equal = values[i] == values[j];
      // Fails in both directions, when values compare equal with different keys and when they
      // compare unequal with the same key. The two keys are printed to show which field is
      // involved.
      ASSERT_EQ(equal, keys[i] == keys[j]) << keys[i] << "\n" << keys[j];
      if (equal) {
        ASSERT_EQ(hashes[i], hashes[j]) << keys[i];
        ++equal_pairs;
      }
    }
  }
  // The alphabet is small enough that equal values built apart are common.
  EXPECT_GT(equal_pairs, values.size());
}

// The fixed seed makes a failure repeat from run to run on the same build.
TEST(ValueHashPropertyTest, EqualTypesHashEqually) {
  RandomValues random(101);
  std::vector<TypeValue> values;
  for (int i = 0; i < 1500; ++i) {
    // The depth cycles through 0, 1, 2 and 3, giving 375 draws at each. The shallow ones supply
    // many equal pairs, the deep ones exercise nesting.
    values.push_back(random.type(i % 4));
  }
  check_property(values);
}

// Does the same with attributes as the outermost value. Locations have no test of their own here
// and are reached through location attributes.
TEST(ValueHashPropertyTest, EqualAttributesHashEqually) {
  RandomValues random(102);
  std::vector<AttributeValue> values;
  for (int i = 0; i < 1500; ++i) {
    values.push_back(random.attribute(i % 4));
  }
  check_property(values);
}

}  // namespace
}  // namespace kavrel::semantic
