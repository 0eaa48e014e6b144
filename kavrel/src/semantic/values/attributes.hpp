#pragma once
// Attribute values and memref layouts. Numbers and strings are kept as
// their text: equality, hashing and interning look at the text, and the
// decoders read a number's value only when somebody asks for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "semantic/document_reference.hpp"
#include "semantic/values/dense_array_members.hpp"
#include "semantic/values/box.hpp"
#include "semantic/values/locations.hpp"
#include "semantic/values/shared_bytes.hpp"
#include "semantic/values/types.hpp"

namespace kavrel::semantic {

// The layout of a memref.
struct MemRefLayoutForms {
  enum class Kind : std::uint8_t { AffineMap, Strided, Attribute, Invalid };

  // An inline `affine_map<...>` layout, or an alias of one.
  struct AffineMap {
    AffineMapId map;
  };
  // A layout kept as text without white space, e.g. `strided<[1,?],offset:?>`;
  // `parameters` holds one value per alias reference (`#a`, `!t`) of the
  // text, in order, or nothing when the text is complete by itself.
  struct Strided {
    std::string text;
    std::vector<AttributeValue> parameters;
  };
  // Any other attribute used as a layout.
  struct Attribute {
    Box<AttributeValue> value;
  };
  struct Invalid {
    DiagnosticId diagnostic;
  };

  using Variant = std::variant<AffineMap, Strided, Attribute, Invalid>;
};

class MemRefLayout : public MemRefLayoutForms,
    public TaggedValue<MemRefLayoutForms::Variant, MemRefLayoutForms::Kind> {
 public:
  using TaggedValue::TaggedValue;

  friend bool operator==(const MemRefLayout& a, const MemRefLayout& b);
};

// The three literals whose whole spelling is kept as a shared payload.
enum class ElementsKind : std::uint8_t { Dense, Sparse, DenseResource };

struct DictionaryEntry;

struct AttributeValueForms {
  enum class Kind : std::uint8_t {
    Boolean, Integer, Float, String, Type, Symbol, Array, DenseArray, Dictionary, Location,
    AffineMap, IntegerSet, ElementsLiteral, WideNumber, Opaque, Invalid,
  };

  struct Boolean {
    bool value = false;
  };
  // The spelling without white space: `-7`, `42:i32`.
  struct Integer {
    std::string text;
  };
  // The spelling without white space: `1.5:f32`, `0x3C00:f16`.
  struct Float {
    std::string text;
  };
  // The literal in its one canonical quoting, quotes included.
  struct String {
    std::string text;
  };
  struct Type {
    TypeValue value;
  };
  // The decoded components of `@a::@b`.
  struct Symbol {
    std::vector<std::string> segments;
  };
  struct Array {
    std::vector<AttributeValue> elements;
  };
  // `array<i32: 1, 2>`: the element type as written and the members.
  struct DenseArray {
    std::string element_type;
    DenseArrayMembers elements;
  };
  // Entries sorted by the bytes of their names.
  struct Dictionary {
    std::vector<DictionaryEntry> entries;
  };
  struct Location {
    LocationValue value;
  };
  struct AffineMap {
    AffineMapId map;
  };
  struct IntegerSet {
    IntegerSetId set;
  };
  // `dense<...> : T`, `sparse<...> : T`, `dense_resource<...> : T`: the
  // whole spelling.
  struct ElementsLiteral {
    ElementsKind kind = ElementsKind::Dense;
    SharedBytes payload;
  };
  // A hexadecimal integer or one beyond 128 bits, with its integer type.
  struct WideNumber {
    SharedBytes text;
  };
  // `#dialect.name<...>` (with its `: type`, if any) and `unit`; two are
  // one attribute as values::same_dialect_spelling tells.
  struct Opaque {
    SharedBytes text;
  };
  struct Invalid {
    DiagnosticId diagnostic;
  };

  using Variant =
      std::variant<Boolean, Integer, Float, String, Type, Symbol, Array, DenseArray, Dictionary,
                   Location, AffineMap, IntegerSet, ElementsLiteral, WideNumber, Opaque, Invalid>;
};

class AttributeValue : public AttributeValueForms,
    public TaggedValue<AttributeValueForms::Variant, AttributeValueForms::Kind> {
 public:
  using TaggedValue::TaggedValue;

  // The kind the Python module reports: "boolean", ..., "array" for both
  // array kinds, "dense", "sparse" or "resource" for an elements literal.
  std::string_view kind_name() const;

  // The digits and radix (10 or 16) of an integer, or of a wide number
  // whose text is UTF-8; none for every other kind.
  std::optional<std::pair<std::string, std::uint32_t>> decoded_integer() const;
  // The value of a float: a decimal number, or a hexadecimal bit pattern
  // whose digit count fits its `bf16`, `f16`, `f32` or `f64` suffix.
  std::optional<double> decoded_float() const;
  // The decoded bytes of a string, which need not be UTF-8 text.
  std::optional<std::string> decoded_string() const;
  // One spelling per child (array elements, dense-array members, dictionary
  // entry values), cut from `spelling`, the text stored with this value;
  // none for a child whose spelling cannot be found. Empty for other kinds.
  std::vector<std::optional<std::string>> child_spellings(std::string_view spelling) const;

  friend bool operator==(const AttributeValue& a, const AttributeValue& b);
};

struct DictionaryEntry {
  std::string name;
  AttributeValue value;

  friend bool operator==(const DictionaryEntry& a, const DictionaryEntry& b);
};

std::uint64_t hash_value(const AttributeValue& value);
std::uint64_t hash_value(const MemRefLayout& layout);

// The value of a 16-bit IEEE half-precision pattern.
double decode_f16(std::uint16_t bits);

// The pieces of one bracketed list (`[1, [2, 3], "a,b"]`) cut at its
// top-level commas and trimmed; none unless the trimmed text begins with
// `open` and ends with `close`. `->` is passed over as one unit, so the `>`
// of an arrow never closes a `<`.
std::optional<std::vector<std::string_view>> split_attribute_elements(std::string_view text,
                                                                      char open, char close);

}  // namespace kavrel::semantic

template <>
struct std::hash<kavrel::semantic::AttributeValue> {
  std::size_t operator()(const kavrel::semantic::AttributeValue& value) const {
    return static_cast<std::size_t>(kavrel::semantic::hash_value(value));
  }
};
