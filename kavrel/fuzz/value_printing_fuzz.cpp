// Prints values made from random bytes: types, attributes and locations of
// any shape up to a little past the depth bound, with texts that need not be
// UTF-8, over affine tables whose entries may refer to any entry (later
// ones and themselves included) or to another document. No print may crash,
// recurse without bound or loop; the string sink and the byte sink behind
// an adapter receive the same bytes; and a printer that failed prints the
// next value exactly as a fresh printer does.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "printer/io_adapter.hpp"
#include "printer/text_sink.hpp"
#include "printer/values/value_printer.hpp"
#include "semantic/document.hpp"

namespace {

using namespace kavrel::semantic;
using kavrel::printer::ValuePrinter;

// Aborts rather than using assert, so a broken rule still stops the run when NDEBUG is defined.
void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Deeper than the bound, so that refusals are reached too.
constexpr int MOST_LEVELS = 270;

// Turns one stream of fuzzer bytes into tables and values. The order of the draws is the input
// format, so adding or moving a draw changes what a saved input builds. A spent provider returns
// the lowest value of a range, and kind 0 is a leaf in type, attribute and location, so recursion
// stops when the bytes run out.
class Maker {
 public:
  Maker(FuzzedDataProvider& data, Document& document) : data_(data), document_(document) {}

  // Few expressions: a table whose every entry sums the one before it
  // twice prints 2^n leaves, as the text it came from would have held.
  void fill_affine_tables() {
    // With 14 entries, a leaf followed by 13 sums that each add their predecessor to itself, the
    // last entry prints 2^13 = 8192 leaves. Raising the limit by one can double that.
    for (int i = data_.ConsumeIntegralInRange(0, 14); i > 0; --i) {
      (void)document_.intern_affine_expression(expression());
    }
    for (int i = data_.ConsumeIntegralInRange(0, 6); i > 0; --i) {
      AffineMapValue map{{}, count(), count()};
      for (int r = data_.ConsumeIntegralInRange(0, 4); r > 0; --r) {
        // The id is drawn, not looked up: index() reaches 16 while at most 14 expressions are
        // added above, so a result may name no entry.
        map.results.push_back(expression_id());
      }
      (void)document_.intern_affine_map(std::move(map));
    }
    for (int i = data_.ConsumeIntegralInRange(0, 6); i > 0; --i) {
      IntegerSetValue set{{}, count(), count()};
      for (int c = data_.ConsumeIntegralInRange(0, 4); c > 0; --c) {
        set.constraints.push_back({relation(), expression_id(), expression_id()});
      }
      (void)document_.intern_integer_set(std::move(set));
    }
  }

  // Kinds 0 to 4 are leaves and 5 to 10 hold children, so widening the range only when levels
  // exceeds 1 bounds the depth. For example, type(3) can give a tuple of a tuple of an index type,
  // and the innermost call, type(1), can pick only a leaf.
  TypeValue type(int levels) {
    const int kind = data_.ConsumeIntegralInRange(0, levels > 1 ? 10 : 4);
    switch (kind) {
      case 0:
        return TypeValue::Integer{data_.ConsumeIntegral<std::uint32_t>(),
                                  static_cast<Signedness>(data_.ConsumeIntegralInRange(0, 2))};
      case 1:
        return TypeValue::Float{text()};
      case 2:
        return TypeValue::Opaque{SharedBytes(text())};
      case 3:
        return TypeValue::Invalid{diagnostic()};
      case 4:
        return TypeValue::Index{};
      case 5:
        return TypeValue::Complex{maybe_type(levels - 1)};
      case 6: {
        TypeValue::Tuple tuple;
        // width() gives one or two, so a tuple made here has at least one element; the function
        // type below likewise has at least one input and one result.
        for (int i = width(); i > 0; --i) {
          tuple.elements.push_back(type(levels - 1));
        }
        return tuple;
      }
      case 7:
        // The members of a braced list are evaluated left to right, so the bytes map to the same
        // value under every compiler. Draws passed as ordinary function arguments would lose that.
        return TypeValue::Tensor{dimensions(), maybe_type(levels - 1), maybe_attribute(levels - 1),
                                 data_.ConsumeBool()};
      case 8: {
        TypeValue::Vector vector{dimensions(), maybe_type(levels - 1), {}};
        // The number of flags is drawn apart from the dimensions, so the two lists may differ in
        // length, such as one dimension with four flags.
        for (int i = data_.ConsumeIntegralInRange(0, 4); i > 0; --i) {
          vector.scalable.push_back(data_.ConsumeBool());
        }
        return vector;
      }
      case 9: {
        TypeValue::MemRef memref{dimensions(), maybe_type(levels - 1), nullptr,
                                 maybe_attribute(levels - 1), data_.ConsumeBool()};
        if (data_.ConsumeBool()) {
          // layout() lowers the count once more before it makes an attribute, so a memref made at
          // levels 2 asks for attribute(0). That still gives a leaf, because the test is levels >
          // 1 and not a comparison with 1.
          memref.layout = layout(levels - 1);
        }
        return memref;
      }
      default: {
        TypeValue::Function function;
        for (int i = width(); i > 0; --i) {
          function.inputs.push_back(type(levels - 1));
        }
        for (int i = width(); i > 0; --i) {
          function.results.push_back(type(levels - 1));
        }
        return function;
      }
    }
  }

  // Kinds 0 to 10 are leaves here and 11 to 15 nest. Type and Location cross into the other
  // builders with the same falling count, so a value that mixes the three families stays within
  // one depth budget.
  AttributeValue attribute(int levels) {
    const int kind = data_.ConsumeIntegralInRange(0, levels > 1 ? 15 : 10);
    switch (kind) {
      case 0:
        return AttributeValue::Boolean{data_.ConsumeBool()};
      case 1:
        return AttributeValue::Integer{text()};
      case 2:
        return AttributeValue::Float{text()};
      case 3:
        return AttributeValue::String{text()};
      case 4: {
        AttributeValue::Symbol symbol;
        for (int i = width(); i > 0; --i) {
          symbol.segments.push_back(text());
        }
        return symbol;
      }
      case 5:
        // Counts as a leaf because it holds an id and no child value, yet printing it can lead
        // into the affine tables. At most 6 maps are added while the index goes up to 16, so many
        // ids name no entry.
        return AttributeValue::AffineMap{{owner(), AffineMapIndex(index())}};
      case 6:
        return AttributeValue::IntegerSet{{owner(), IntegerSetIndex(index())}};
      case 7:
        return AttributeValue::ElementsLiteral{ElementsKind::Dense, SharedBytes(text())};
      case 8:
        return AttributeValue::WideNumber{SharedBytes(text())};
      case 9:
        return AttributeValue::Opaque{SharedBytes(text())};
      case 10:
        return AttributeValue::Invalid{diagnostic()};
      case 11:
        return AttributeValue::Type{type(levels - 1)};
      case 12: {
        AttributeValue::Array array;
        for (int i = width(); i > 0; --i) {
          array.elements.push_back(attribute(levels - 1));
        }
        return array;
      }
      case 13: {
        std::string element_type = text();
        std::vector<AttributeValue> members;
        for (int i = width(); i > 0; --i) {
          // Members are drawn without regard to the element type text, so the two need not agree.
          members.push_back(attribute(levels - 1));
        }
        return AttributeValue::DenseArray{std::move(element_type), std::move(members)};
      }
      case 14: {
        AttributeValue::Dictionary dictionary;
        for (int i = width(); i > 0; --i) {
          // Keys are independent texts: they may be empty, repeated or out of order, and the
          // entries go in as drawn.
          dictionary.entries.push_back({text(), attribute(levels - 1)});
        }
        return dictionary;
      }
      default:
        return AttributeValue::Location{location(levels - 1)};
    }
  }

  // Kinds 0 to 2 are leaves and 3 to 5 nest, with the same levels rule as in type and attribute.
  LocationValue location(int levels) {
    const int kind = data_.ConsumeIntegralInRange(0, levels > 1 ? 5 : 2);
    switch (kind) {
      case 0:
        return LocationValue::Unknown{};
      case 1:
        return LocationValue::FileLineColumn{text(), data_.ConsumeIntegral<std::uint64_t>(),
                                             data_.ConsumeIntegral<std::uint64_t>()};
      case 2:
        return LocationValue::Invalid{diagnostic()};
      case 3: {
        LocationValue::Name name{text(), nullptr, std::nullopt};
        // The child stays null when this draw is false, so names with and without a child both
        // reach the printer.
        if (data_.ConsumeBool()) {
          name.child = location(levels - 1);
        }
        if (data_.ConsumeBool()) {
          name.suffix = text();
        }
        return name;
      }
      case 4: {
        LocationValue::CallSite call;
        // Leaves the callee empty for one value in sixteen, while the caller is filled every time.
        // That lets the printer meet a call site with a missing half without making most of them
        // fail early.
        if (data_.ConsumeIntegralInRange(0, 15) != 0) {
          call.callee = location(levels - 1);
        }
        call.caller = location(levels - 1);
        return call;
      }
      default: {
        LocationValue::Fused fused;
        if (data_.ConsumeBool()) {
          fused.metadata = text();
        }
        for (int i = width(); i > 0; --i) {
          fused.locations.push_back(location(levels - 1));
        }
        return fused;
      }
    }
  }

  // Runs from 1, a lone leaf, to MOST_LEVELS. A spent provider gives 1.
  int levels() { return data_.ConsumeIntegralInRange(1, MOST_LEVELS); }
  int choice(int most) { return data_.ConsumeIntegralInRange(0, most); }

 private:
  // Mostly one child, so that deep values stay small.
  int width() { return data_.ConsumeIntegralInRange(0, 7) == 0 ? 2 : 1; }
  std::uint32_t count() { return data_.ConsumeIntegralInRange<std::uint32_t>(0, 4); }
  // Reaches past the tables on purpose: they get at most 14 expressions, 6 maps and 6 sets.
  std::uint32_t index() { return data_.ConsumeIntegralInRange<std::uint32_t>(0, 16); }
  // One id in sixteen claims another document. Zero is also what a spent provider returns, so ids
  // drawn after the bytes run out are foreign ones.
  U128 owner() {
    return data_.ConsumeIntegralInRange(0, 15) == 0 ? U128::from_words(1, 1)
                                                    : document_.identity_value;
  }
  std::string text() { return data_.ConsumeRandomLengthString(24); }
  // Nothing here records a diagnostic first, so the printer must cope with an index that may have
  // no entry.
  DiagnosticId diagnostic() { return {document_.identity_value, DiagnosticIndex(0)}; }

  AffineExprId expression_id() { return {owner(), AffineExprIndex(index())}; }
  // Operands are ids and not nested values, so building an expression never recurses; cycles exist
  // only through the table. For example, the expression added at index 0 may draw index 0 for an
  // operand and so refer to itself.
  AffineExprValue expression() {
    switch (data_.ConsumeIntegralInRange(0, 5)) {
      case 0:
        return AffineExprValue::Dimension{count()};
      case 1:
        return AffineExprValue::Symbol{count()};
      case 2:
        return AffineExprValue::Constant{data_.ConsumeIntegralInRange<std::int64_t>(-2, 2)};
      case 3:
        return AffineExprValue::Invalid{diagnostic()};
      // Takes draws 4 and 5, so about a third of the expressions are arithmetic and link to other
      // entries.
      default:
        return AffineExprValue::Arithmetic{
            static_cast<AffineOperator>(data_.ConsumeIntegralInRange(0, 5)), expression_id(),
            expression_id()};
    }
  }
  ConstraintRelation relation() {
    switch (data_.ConsumeIntegralInRange(0, 3)) {
      case 0:
        return ConstraintRelation::equal();
      case 1:
        return ConstraintRelation::greater_equal();
      case 2:
        return ConstraintRelation::less_equal();
      default:
        return ConstraintRelation::invalid(diagnostic());
    }
  }

  std::vector<ShapedDimension> dimensions() {
    std::vector<ShapedDimension> out;
    for (int i = data_.ConsumeIntegralInRange(0, 3); i > 0; --i) {
      // An empty size and the flag below are independent draws, so every pairing of the two can
      // occur.
      std::optional<std::uint64_t> size;
      if (data_.ConsumeBool()) {
        size = data_.ConsumeIntegral<std::uint64_t>();
      }
      out.push_back({size, data_.ConsumeBool(), std::nullopt});
    }
    return out;
  }
  Box<TypeValue> maybe_type(int levels) {
    // An empty box stands for a missing element type. It is kept rare so that most shaped types go
    // on to print their element.
    return data_.ConsumeIntegralInRange(0, 15) == 0 ? Box<TypeValue>()
                                                    : Box<TypeValue>(type(levels));
  }
  Box<AttributeValue> maybe_attribute(int levels) {
    return data_.ConsumeBool() ? Box<AttributeValue>() : Box<AttributeValue>(attribute(levels));
  }
  MemRefLayout layout(int levels) {
    switch (data_.ConsumeIntegralInRange(0, 3)) {
      case 0:
        return MemRefLayout::AffineMap{{owner(), AffineMapIndex(index())}};
      case 1: {
        MemRefLayout::Strided strided{text(), {}};
        for (int i = data_.ConsumeIntegralInRange(0, 2); i > 0; --i) {
          strided.parameters.push_back(attribute(levels - 1));
        }
        return strided;
      }
      case 2:
        return MemRefLayout::Attribute{maybe_attribute(levels - 1)};
      default:
        return MemRefLayout::Invalid{diagnostic()};
    }
  }

  // Both are borrowed, so the provider and the document must outlive the maker.
  FuzzedDataProvider& data_;
  Document& document_;
};

// What one print left in a sink, and whether it succeeded.
struct Printed {
  // Equality covers this flag and the text, so two prints that fail match only if they also left
  // the same partial output.
  bool ok = false;
  std::string text;
  bool operator==(const Printed&) const = default;
};

// Prints with a fresh printer and keeps whatever was written even on failure. finish() has to come
// before the return, because the sink is destroyed only after the result has been made.
template <typename Print>
Printed into_string(const Document& document, Print&& print) {
  Printed printed;
  kavrel::printer::StringSink sink(printed.text);
  ValuePrinter printer(document, sink);
  printed.ok = print(printer).has_value();
  sink.finish();
  return printed;
}

// Does the same as into_string through the adapter, and returns the bytes as a string so that the
// two results compare directly.
template <typename Print>
Printed into_bytes(const Document& document, Print&& print) {
  std::vector<std::uint8_t> bytes;
  kavrel::printer::ByteArraySink byte_sink(bytes);
  kavrel::printer::IoAdapter adapter(byte_sink);
  ValuePrinter printer(document, adapter);
  const bool ok = print(printer).has_value();
  // The flush must precede the read of `bytes`. A refused print is a valid outcome and goes into
  // `ok`, but an adapter error is not, since the target is plain memory.
  check(adapter.flush().has_value() && !adapter.error().has_value());
  return {ok, std::string(bytes.begin(), bytes.end())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  Document document(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                    RetentionMode::Semantic);
  Maker make(data, document);
  make.fill_affine_tables();

  const int kind = make.choice(2);
  // All three values are built whatever the kind, in this order, so a type that uses up the bytes
  // leaves the other two as leaves.
  const TypeValue type = make.type(make.levels());
  const AttributeValue attribute = make.attribute(make.levels());
  const LocationValue location = make.location(make.levels());
  const auto print_first = [&](ValuePrinter& printer) {
    return kind == 0   ? printer.type_value(type)
           : kind == 1 ? printer.attribute(attribute)
                       : printer.location(location);
  };
  const auto print_map = [&](ValuePrinter& printer) {
    // Index 0 is asked for even when no map was added; the result, success or failure, then has to
    // be the same for both sinks.
    return printer.affine_map({document.identity_value, AffineMapIndex(0)});
  };

  const Printed first = into_string(document, print_first);
  check(into_bytes(document, print_first) == first);
  const Printed map = into_string(document, print_map);
  check(into_bytes(document, print_map) == map);

  // One printer for both: the second value prints as if alone, whatever
  // became of the first.
  Printed both;
  std::size_t before = 0;
  {
    kavrel::printer::StringSink sink(both.text);
    ValuePrinter printer(document, sink);
    (void)print_first(printer);
    // Finishing before size() is read makes `before` the end of the first value's output. If the
    // first print left 10 bytes, bytes 0 to 9 must equal first.text and the rest must equal the
    // map printed alone.
    sink.finish();
    before = sink.size();
    both.ok = print_map(printer).has_value();
  }
  // Read after the block has destroyed the sink, as no second finish() follows the map.
  check(both.text.substr(0, before) == first.text);
  both.text.erase(0, before);
  check(both == map);
  return 0;
}
