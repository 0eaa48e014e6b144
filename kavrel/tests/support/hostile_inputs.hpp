#pragma once
// MLIR texts that ask lowering for far more than their size, or that
// damage or strain what it reads: aliases that name the alias before them
// twice (so the expanded value doubles with every line), affine maps of many
// dimensions, strings and names holding bytes that are not UTF-8, an alias
// definition that swallows the rest of the file, and locations nested far
// deeper than a value may be. Tests check what lowering makes of them; the
// benchmark times them at two sizes, and deep locations at each depth.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrel::testing {

enum class DoublingAlias { Attribute, Type, Location };

inline std::string_view doubling_alias_name(DoublingAlias kind) {
  switch (kind) {
    case DoublingAlias::Attribute:
      return "attribute";
    case DoublingAlias::Type:
      return "type";
    case DoublingAlias::Location:
      return "location";
  }
  return "";
}

// `lines` alias definitions, each naming the one before it twice, and one
// operation that uses the last:
//   #a0 = 1 : i32                 !t0 = i32                  #l0 = loc("f":1:2)
//   #a1 = [#a0, #a0]              !t1 = tuple<!t0, !t0>      #l1 = loc(fused[#l0, #l0])
//   "t.op"() {v = #aN} : ...      %r = "t.op"() : () -> !tN  "t.op"() : ... loc(#lN)
// A `chain` other than 0 names its aliases apart (`#a3_0`, `#a3_1`, ...),
// so that chains may follow one another in one file.
inline std::string doubling_aliases(DoublingAlias kind, std::size_t lines, std::size_t chain = 0) {
  std::string text;
  const auto name = [&](std::size_t line) {
    const char* prefix = kind == DoublingAlias::Type        ? "!t"
                         : kind == DoublingAlias::Attribute ? "#a"
                                                            : "#l";
    return prefix + (chain == 0 ? "" : std::to_string(chain) + "_") + std::to_string(line);
  };
  for (std::size_t line = 0; line < lines; ++line) {
    const std::string previous = line == 0 ? "" : name(line - 1);
    text += name(line) + " = ";
    switch (kind) {
      case DoublingAlias::Attribute:
        text += line == 0 ? "1 : i32" : "[" + previous + ", " + previous + "]";
        break;
      case DoublingAlias::Type:
        text += line == 0 ? "i32" : "tuple<" + previous + ", " + previous + ">";
        break;
      case DoublingAlias::Location:
        text += line == 0 ? "loc(\"f\":1:2)" : "loc(fused[" + previous + ", " + previous + "])";
        break;
    }
    text += "\n";
  }
  const std::string last = name(lines == 0 ? 0 : lines - 1);
  switch (kind) {
    case DoublingAlias::Attribute:
      return text + "\"t.op\"() {v = " + last + "} : () -> ()\n";
    case DoublingAlias::Type:
      return text + "%r = \"t.op\"() : () -> " + last + "\n";
    case DoublingAlias::Location:
      return text + "\"t.op\"() : () -> () loc(" + last + ")\n";
  }
  return text;
}

// `affine_map<(d0, ..., dN) -> (d0, ..., dN)>` with `dimensions` names, as
// the attribute of one operation.
inline std::string wide_affine_map(std::size_t dimensions) {
  std::string names;
  for (std::size_t i = 0; i < dimensions; ++i) {
    names += (i == 0 ? "d" : ", d") + std::to_string(i);
  }
  return "\"t.op\"() {m = affine_map<(" + names + ") -> (" + names + ")>} : () -> ()\n";
}

// `count` operations whose strings, names, symbols and locations hold bytes
// that are not UTF-8, and one whose name does.
inline std::string bytes_that_are_not_utf8(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += "\"t.a\"() {s = \"caf\xe9 " + std::to_string(i) +
            "\", \"ke\xe9\" = 1, c = @\"f\xe9\"} : () -> () loc(\"f\xe9\":1:2)\n";
  }
  return text + "\"t.\xff\"() : () -> ()\n";
}

// An alias definition left open (`#m = [`) before `count` operations, all of
// which it swallows.
inline std::string swallowing_alias(std::size_t count) {
  std::string text = "#m = [\n";
  for (std::size_t i = 0; i < count; ++i) {
    text += "%v" + std::to_string(i) + " = \"t.a\"() {n = " + std::to_string(i) +
            " : i32} : () -> i32\n";
  }
  return text;
}

// The forms of a deeply nested location, one value level each:
//   Fused              fused[fused[... "a":1:2 ...]]
//   FusedWithMetadata  fused<"m">[fused<"m">[...]]
//   CalleeCallSites    callsite(callsite(... at "c") at "c")
//   CallerCallSites    callsite("c" at callsite("c" at ...))
//   Names              "n"("n"(...))
//   Mixed              the five above in turn, from the outside in
enum class DeepLocationForm {
  Fused,
  FusedWithMetadata,
  CalleeCallSites,
  CallerCallSites,
  Names,
  Mixed
};

inline constexpr std::string_view DEEP_LOCATION_FORM_NAMES[] = {
    "fused", "fused_metadata", "callee_call_sites", "caller_call_sites", "names", "mixed"};

// `loc(...)` of `depth` levels of `form` around the leaf `"a":1:2`: a value
// `depth` + 1 levels deep.
inline std::string deep_location(DeepLocationForm form, std::size_t depth) {
  struct Level {
    std::string_view open;
    std::string_view close;
  };
  static constexpr Level LEVELS[] = {{"fused[", "]"},
                                     {"fused<\"m\">[", "]"},
                                     {"callsite(", " at \"c\")"},
                                     {"callsite(\"c\" at ", ")"},
                                     {"\"n\"(", ")"}};
  const auto level = [&](std::size_t i) {
    return LEVELS[form == DeepLocationForm::Mixed ? i % 5 : static_cast<std::size_t>(form)];
  };
  std::string text = "loc(";
  for (std::size_t i = 0; i < depth; ++i) {
    text += level(i).open;
  }
  text += "\"a\":1:2";
  for (std::size_t i = depth; i > 0; --i) {
    text += level(i - 1).close;
  }
  return text + ")";
}

// Where a location is written: after an operation, after a block argument,
// or as an alias definition that an operation's location names.
enum class LocationPlace { Operation, BlockArgument, AliasDefinition };

inline constexpr std::string_view LOCATION_PLACE_NAMES[] = {"operation", "block_argument",
                                                            "alias_definition"};

// The text that writes `location` at `place`, with names numbered `index`.
inline std::string located_at(LocationPlace place, std::string_view location, std::size_t index) {
  const std::string location_text(location);
  switch (place) {
    case LocationPlace::Operation:
      return "\"t.op\"() : () -> () " + location_text + "\n";
    case LocationPlace::BlockArgument:
      return "\"t.r\"() ({\n^bb0(%a: i32 " + location_text +
             "):\n  \"t.op\"() : () -> ()\n}) : () -> ()\n";
    case LocationPlace::AliasDefinition: {
      const std::string alias = "#deep" + std::to_string(index);
      return alias + " = " + location_text + "\n\"t.op\"() : () -> () loc(" + alias + ")\n";
    }
  }
  return "";
}

}  // namespace kavrel::testing
