// Whole documents in canonical form: the generic operation form, regions
// and blocks, and both layouts. Every case is printed through the string,
// byte-array and file entry points alike and must read back cleanly.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "printer/document_print_support.hpp"
#include "semantic/values/shared_bytes.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {
namespace {

using semantic::AttributeValue;
using semantic::LocationValue;
using semantic::TypeValue;

// Builds small documents and compares their canonical text, byte for byte, in a multi-line and a
// one-line layout. One table feeds two tests: the first holds the printed text equal to the table,
// the second reads the table's text back, and only together do they show that printed text can be
// read. Further tests cover metadata sections, line breaks with their indent, and printing one
// operation or region from a given depth. Values and blocks are numbered over the whole document,
// so adding one to a case can change numbers elsewhere in its expected text.
struct LayoutCase {
  const char* name;
  std::function<void(DocumentBuilder&)> build;
  // Ends with a line break unless the document is empty, whereas `compact` has single blanks
  // between its pieces and nothing at the end.
  std::string multiline;
  std::string compact;
};

// outer { inner } with a header-less entry block.
void nested(DocumentBuilder& b) {
  // The entry block has no arguments and no label and holds an operation; under these conditions
  // its `^bb0:` header is left out.
  const auto outer = b.root("outer", OpParts().regions(1));
  b.append(b.add_block(b.region(outer)), "inner");
}

const std::vector<LayoutCase>& layout_cases() {
  static const std::vector<LayoutCase> cases = {
      {.name = "an empty document prints nothing",
       .build = [](DocumentBuilder&) {},
       .multiline = "",
       .compact = ""},
      {.name = "a bare operation",
       .build = [](DocumentBuilder& b) { b.root("x"); },
       .multiline = "\"x\"() : () -> ()\n",
       .compact = "\"x\"() : () -> ()"},
      {.name = "two root operations",
       .build =
           [](DocumentBuilder& b) {
             b.root("a");
             b.root("b");
           },
       .multiline = "\"a\"() : () -> ()\n\"b\"() : () -> ()\n",
       .compact = "\"a\"() : () -> () \"b\"() : () -> ()"},
      {.name = "results, operands, properties, attributes and a location",
       .build =
           [](DocumentBuilder& b) {
             const auto i32 = b.integer_type(32);
             // Its two results are read below in reverse order, so the operands print as `%v1,
             // %v0`: a name belongs to the value, not to the place where it is used.
             const auto producer = b.root("p", OpParts().results({i32, i32}));
             // The file name is passed with its quotes, and the second argument is the text of the
             // whole location.
             const auto file =
                 b.location(LocationValue::FileLineColumn{"\"f.mlir\"", 3, 7}, "\"f.mlir\":3:7");
             // The attributes are added as `b`, then `a`, and expected in that order, so sorting
             // them would break the case. A unit attribute is written out as `a = unit`.
             b.root("test.add", OpParts()
                                    .operands({b.result(producer, 1), b.result(producer, 0)})
                                    .results({i32})
                                    .property("p", b.integer_attribute(1, i32))
                                    .attribute("b", b.bool_attribute(true))
                                    .attribute("a", b.unit_attribute())
                                    .location(file));
           },
       .multiline = "%v0, %v1 = \"p\"() : () -> (i32, i32)\n"
                    "%v2 = \"test.add\"(%v1, %v0) <{p = 1:i32}> {b = true, a = unit} : "
                    "(i32, i32) -> i32 loc(\"f.mlir\":3:7)\n",
       .compact = "%v0, %v1 = \"p\"() : () -> (i32, i32) "
                  "%v2 = \"test.add\"(%v1, %v0) <{p = 1:i32}> {b = true, a = unit} : "
                  "(i32, i32) -> i32 loc(\"f.mlir\":3:7)"},
      {.name = "the nested example",
       .build = nested,
       .multiline = "\"outer\"() ({\n  \"inner\"() : () -> ()\n}) : () -> ()\n",
       .compact = "\"outer\"() ({ \"inner\"() : () -> () }) : () -> ()"},
      {.name = "properties stand before the regions",
       .build =
           [](DocumentBuilder& b) {
             // Of the two regions only the first gets a block; the second prints as `{}`. The
             // attribute stands after the regions, unlike the property.
             const auto outer = b.root("outer", OpParts()
                                                    .regions(2)
                                                    .property("p", b.bool_attribute(false))
                                                    .attribute("a", b.bool_attribute(true)));
             b.append(b.add_block(b.region(outer, 0)), "first");
           },
       .multiline = "\"outer\"() <{p = false}> ({\n  \"first\"() : () -> ()\n}, {}) "
                    "{a = true} : () -> ()\n",
       .compact = "\"outer\"() <{p = false}> ({ \"first\"() : () -> () }, {}) {a = true} : "
                  "() -> ()"},
      {.name = "an entry block with an argument shows its header",
       .build =
           [](DocumentBuilder& b) {
             const auto i32 = b.integer_type(32);
             const auto outer = b.root("outer", OpParts().regions(1));
             // The argument needs a place where it is declared, so the header comes back. It also
             // pushes its operations one level deeper: two spaces before `^bb0`, four before
             // `"use"`.
             const auto entry = b.add_block(b.region(outer), {i32});
             b.append(entry, "use", OpParts().operands({b.argument(entry)}));
           },
       .multiline = "\"outer\"() ({\n  ^bb0(%v0 : i32):\n    \"use\"(%v0) : (i32) -> ()\n})"
                    " : () -> ()\n",
       .compact = "\"outer\"() ({ ^bb0(%v0 : i32): \"use\"(%v0) : (i32) -> () }) : () -> ()"},
      {.name = "a labelled entry block without arguments shows its header",
       .build =
           [](DocumentBuilder& b) {
             const auto outer = b.root("outer", OpParts().regions(1));
             // The label alone brings the header back, but its word is not printed: `entry`
             // becomes `^bb0`.
             b.append(b.add_block(b.region(outer), {}, "entry"), "x");
           },
       .multiline = "\"outer\"() ({\n  ^bb0:\n    \"x\"() : () -> ()\n}) : () -> ()\n",
       .compact = "\"outer\"() ({ ^bb0: \"x\"() : () -> () }) : () -> ()"},
      {.name = "blocks without operations keep their headers",
       .build =
           [](DocumentBuilder& b) {
             const auto i32 = b.integer_type(32);
             const auto outer = b.root("outer", OpParts().regions(3));
             // Without its header this empty block would look the same as a region that has no
             // blocks, which prints as `{}`.
             b.add_block(b.region(outer, 0));
             // The label `bb7` gives way to `^bb1`, as numbering runs on from the block in the
             // region before.
             b.add_block(b.region(outer, 1), {i32}, "bb7");
             // Its header is left out, yet it uses up number 2, so the block after it is `^bb3`.
             const auto entry = b.add_block(b.region(outer, 2));
             const auto empty = b.add_block(b.region(outer, 2), {i32});
             // `c` is created while this call's arguments are evaluated, after `outer`, so it
             // prints last, behind the use of its result. That result is still `%v0`, while the
             // block arguments, though created earlier, are `%v1` and `%v2`.
             b.append(
                 entry, "br",
                 OpParts().successor(empty, {b.result(b.root("c", OpParts().results({i32})))}));
           },
       .multiline =
           "\"outer\"() ({\n  ^bb0:\n}, {\n  ^bb1(%v1 : i32):\n}, {\n"
           "  \"br\"() [^bb3 : (%v0 : i32)] : () -> ()\n  ^bb3(%v2 : i32):\n}) : () -> ()\n"
           "%v0 = \"c\"() : () -> i32\n",
       .compact = "\"outer\"() ({ ^bb0: }, { ^bb1(%v1 : i32): }, { \"br\"() [^bb3 : (%v0 : i32)]"
                  " : () -> () ^bb3(%v2 : i32): }) : () -> () %v0 = \"c\"() : () -> i32"},
      {.name = "later blocks get headers and deeper operations",
       .build =
           [](DocumentBuilder& b) {
             const auto i1 = b.integer_type(1);
             const auto outer = b.root("outer", OpParts().regions(1));
             const auto entry = b.add_block(b.region(outer));
             const auto second = b.add_block(b.region(outer), {i1, i1});
             const auto cond = b.append(entry, "c", OpParts().results({i1}));
             // Names the same target twice, and each mention keeps its own list of values. The
             // function type `(i1) -> ()` covers the one operand only, not the values passed to
             // the successors.
             b.append(entry, "cf.cond_br",
                      OpParts()
                          .operands({b.result(cond)})
                          .successor(second, {b.result(cond), b.result(cond)})
                          .successor(second, {b.result(cond), b.result(cond)}));
             // Stands under a header, so at four spaces. The entry block of its own region has no
             // header and adds a single level, which puts `leaf` at six.
             const auto inner = b.append(second, "inner", OpParts().regions(1));
             // Argument 1 prints as `%v2`, because the result of `c` takes `%v0` and argument 0
             // takes `%v1`.
             b.append(b.add_block(b.region(inner)), "leaf",
                      OpParts().operands({b.argument(second, 1)}));
           },
       .multiline = "\"outer\"() ({\n"
                    "  %v0 = \"c\"() : () -> i1\n"
                    "  \"cf.cond_br\"(%v0) [^bb1 : (%v0 : i1, %v0 : i1), ^bb1 : (%v0 : i1, %v0 : "
                    "i1)] : (i1) -> ()\n"
                    "  ^bb1(%v1 : i1, %v2 : i1):\n"
                    "    \"inner\"() ({\n"
                    "      \"leaf\"(%v2) : (i1) -> ()\n"
                    "    }) : () -> ()\n"
                    "}) : () -> ()\n",
       .compact = "\"outer\"() ({ %v0 = \"c\"() : () -> i1 \"cf.cond_br\"(%v0) [^bb1 : (%v0 : i1, "
                  "%v0 : i1), ^bb1 : (%v0 : i1, %v0 : i1)] : (i1) -> () ^bb1(%v1 : i1, %v2 : i1):"
                  " \"inner\"() ({ \"leaf\"(%v2) : (i1) -> () }) : () -> () }) : () -> ()"},
      {.name = "a region without blocks",
       .build = [](DocumentBuilder& b) { b.root("r", OpParts().regions(1)); },
       .multiline = "\"r\"() ({}) : () -> ()\n",
       .compact = "\"r\"() ({}) : () -> ()"},
      {.name = "operation names are quoted",
       .build =
           [](DocumentBuilder& b) {
             // Quote and backslash get a backslash, line break and tab become `\n` and `\t`, and
             // the byte 01 becomes `\01`. The last two bytes are escaped one by one, as `\C2\85`.
             // The blank before `f` ends the C++ hex escape, which would otherwise take `f` as
             // another digit.
             b.root("a\"b\\c\nd\te\x01 f\xC2\x85");
             b.root("");
           },
       .multiline = "\"a\\\"b\\\\c\\nd\\te\\01 f\\C2\\85\"() : () -> ()\n\"\"() : () -> ()\n",
       .compact = "\"a\\\"b\\\\c\\nd\\te\\01 f\\C2\\85\"() : () -> () \"\"() : () -> ()"},
      {.name = "an unparsed operation prints from its parts",
       .build =
           [](DocumentBuilder& b) {
             // The text given as unparsed is not printed: `junk` is gone and the result is named
             // `%v0`, not `%0`. The opaque type is written just as it is given here.
             const auto t = b.opaque_type("!kavrel.unparsed<>");
             b.root("foo.bar", OpParts().results({t}).unparsed_text("%0 = foo.bar junk"));
           },
       .multiline = "%v0 = \"foo.bar\"() : () -> !kavrel.unparsed<>\n",
       .compact = "%v0 = \"foo.bar\"() : () -> !kavrel.unparsed<>"},
  };
  return cases;
}

TEST(OperationPrintingTest, CanonicalLayouts) {
  for (const LayoutCase& c : layout_cases()) {
    SCOPED_TRACE(c.name);
    DocumentBuilder builder;
    c.build(builder);
    const semantic::Document document = std::move(builder).finish();
    EXPECT_EQ(canonical_text(document, true), c.multiline);
    EXPECT_EQ(canonical_text(document, false), c.compact);
  }
}

TEST(OperationPrintingTest, CanonicalOutputReadsBackCleanly) {
  for (const LayoutCase& c : layout_cases()) {
    SCOPED_TRACE(c.name);
    // Reads the expected text, not fresh output. This speaks for the printer only as long as
    // CanonicalLayouts passes and holds the two equal.
    EXPECT_EQ(parse_findings(c.multiline), "");
    EXPECT_EQ(parse_findings(c.compact), "");
  }
}

TEST(OperationPrintingTest, MetadataSectionsFollowTheOperationsUnchanged) {
  // Has line breaks and indentation of its own, which the compact output must keep too: the layout
  // decides what stands between sections, not what is inside them.
  const std::string resources =
      "{-# dialect_resources: {\n    builtin: {\n      blob: \"0x0400000001\"\n    }\n  }\n#-}";
  const std::string external = "{-# external_resources: {} #-}";
  struct Case {
    const char* name;
    // Without an operation the first section opens the output, with no blank or line break before
    // it.
    bool with_operation;
    std::string multiline;
    std::string compact;
  };
  const Case cases[] = {
      {.name = "after operations",
       .with_operation = true,
       .multiline = "\"x\"() : () -> ()\n" + resources + "\n" + external + "\n",
       .compact = "\"x\"() : () -> () " + resources + " " + external},
      {.name = "alone",
       .with_operation = false,
       .multiline = resources + "\n" + external + "\n",
       .compact = resources + " " + external},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentBuilder builder;
    if (c.with_operation) {
      builder.root("x");
    }
    semantic::Document document = std::move(builder).finish();
    // Set on the finished document, each section with its `{-#` and `#-}` marks. The sections
    // print in the order of this list.
    document.file_metadata = {semantic::SharedBytes(resources), semantic::SharedBytes(external)};
    EXPECT_EQ(canonical_text(document, true), c.multiline);
    EXPECT_EQ(canonical_text(document, false), c.compact);
    EXPECT_EQ(parse_findings(c.multiline), "");
  }
}

TEST(OperationPrintingTest, NewlineRule) {
  struct Case {
    bool multiline;
    // Each level is two spaces: depth 3 gives six and depth 100 gives 200. Without line breaks the
    // depth has no effect and one blank is written.
    std::uint64_t depth;
    std::string text;
  };
  const Case cases[] = {
      {true, 0, "\n"},
      {true, 3, "\n      "},
      {false, 3, " "},
      {true, 100, "\n" + std::string(200, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    std::string text;
    {
      // The inner block ends the sink's life before the string is compared.
      printer::StringSink sink(text);
      EXPECT_TRUE(printer::Printer::newline(sink, c.multiline, c.depth).has_value());
    }
    EXPECT_EQ(text, c.text);
  }
}

TEST(OperationPrintingTest, OneOperationOrRegionAtADepth) {
  DocumentBuilder builder;
  const auto outer = builder.root("outer", OpParts().regions(1));
  const auto entry = builder.add_block(builder.region(outer));
  const auto inner = builder.append(entry, "inner");
  // Asked for before the builder is given up to `finish`.
  const auto region = builder.region(outer);
  const semantic::Document document = std::move(builder).finish();

  // `inner` lies in a region but prints like a root operation: the depth comes from the caller,
  // not from where the operation stands.
  EXPECT_EQ(with_printer(document, [&](auto& p) { return p.operation(inner, 0); }),
            ok("\"inner\"() : () -> ()"));
  // Depth 2 puts the nested operation at level three, six spaces, and the closing brace at four.
  // The first line gets no indent of its own.
  EXPECT_EQ(with_printer(document, [&](auto& p) { return p.operation(outer, 2); }),
            ok("\"outer\"() ({\n      \"inner\"() : () -> ()\n    }) : () -> ()"));
  // A region at depth 1 puts its operation at four spaces and its closing brace at two, without
  // the parentheses that the enclosing operation writes around it.
  EXPECT_EQ(with_printer(document, [&](auto& p) { return p.region(region, 1, false); }),
            ok("{\n    \"inner\"() : () -> ()\n  }"));
}

}  // namespace
}  // namespace kavrel::testing
