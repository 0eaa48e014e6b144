#pragma once
// MLIR texts that ask lowering for far more than their size, or that
// damage or strain what it reads: aliases that name the alias before them
// twice (so the expanded value doubles with every line), affine maps of many
// dimensions, strings and names holding bytes that are not UTF-8, and an
// alias definition that swallows the rest of the file. Tests check what
// lowering makes of them; the benchmark times them at two sizes.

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

}  // namespace kavrel::testing
