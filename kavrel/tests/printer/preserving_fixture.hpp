#pragma once
// A hybrid document for the source-preserving output tests: a text with
// comments, named and grouped results, labelled blocks, a successor, nested
// regions, an unlabelled entry block whose argument its operation's own
// syntax would define, an unknown custom operation and an empty block, and
// the document that lowering would make of it, built by hand with the
// text's syntax attached.

#include <string>
#include <string_view>

#include "printer/preserving_support.hpp"
#include "semantic/document.hpp"
#include "support/document_builder.hpp"
#include "verify/retained_syntax_fixture.hpp"

namespace kavrel::testing {

inline constexpr std::string_view PRESERVED_TEXT = R"(// A module kept as written.
"builtin.module"() ({
  %a, %b:2 = "test.def"() : () -> (i32, i32, i32)
  %v0 = "test.add"(%a, %b#1) {k = 1 : i32} : (i32, i32) -> i32  // the sum
  "test.br"(%v0) [^next : (%a : i32)] : (i32) -> ()
^next(%x: i32):  // the loop
  "test.loop"(%x) ({
    "test.inner"(%x, %v0) : (i32, i32) -> ()
  }) : (i32) -> ()
  "test.ret"(%x) : (i32) -> ()
^bb0:
  "test.fn"() ({
    "test.use"(%arg0) : (i32) -> ()
  }) : () -> ()
  test.custom %a
  "test.end"() : () -> ()
}) : () -> ()
"test.tail"() : () -> ()  // after
"test.hollow"() ({
^empty:
}) : () -> ()
)";

struct PreservedHandles {
  semantic::TypeId i32;
  semantic::OperationId module, def, add, br, loop, inner, ret, fn, use, custom, end, tail, hollow;
  // entry: the module's first block; next: `^next`; bb0: `^bb0`; loop_body:
  // the block of test.loop; fn_body: the block of test.fn; empty: `^empty`.
  semantic::BlockId entry, next, bb0, loop_body, fn_body, empty;
};

struct PreservedDocument : PreservedHandles {
  semantic::Document document;
};

// The document of PRESERVED_TEXT, complete, with no change marked.
inline PreservedDocument preserved_document() {
  DocumentBuilder b;
  PreservedHandles d{};
  d.i32 = b.integer_type(32);
  const semantic::TypeId i32 = d.i32;
  // Operations in the order the text gives them.
  d.module = b.root("builtin.module", OpParts().regions(1));
  d.entry = b.add_block(b.region(d.module));
  d.next = b.add_block(b.region(d.module), {i32}, "next");
  d.bb0 = b.add_block(b.region(d.module), {}, "bb0");
  d.def = b.append(d.entry, "test.def", OpParts().results({i32, i32, i32}));
  d.add = b.append(
      d.entry, "test.add",
      OpParts()
          .operands({b.result(d.def, 0), b.result(d.def, 2)})
          .results({i32})
          .attribute("k", b.attribute(semantic::AttributeValue::Integer{"1 : i32"}, "1 : i32")));
  d.br = b.append(d.entry, "test.br",
                  OpParts().operands({b.result(d.add)}).successor(d.next, {b.result(d.def, 0)}));
  d.loop = b.append(d.next, "test.loop", OpParts().operands({b.argument(d.next)}).regions(1));
  d.loop_body = b.add_block(b.region(d.loop));
  d.inner = b.append(d.loop_body, "test.inner",
                     OpParts().operands({b.argument(d.next), b.result(d.add)}));
  d.ret = b.append(d.next, "test.ret", OpParts().operands({b.argument(d.next)}));
  d.fn = b.append(d.bb0, "test.fn", OpParts().regions(1));
  d.fn_body = b.add_block(b.region(d.fn), {i32});
  d.use = b.append(d.fn_body, "test.use", OpParts().operands({b.argument(d.fn_body)}));
  d.custom = b.append(d.bb0, "test.custom", OpParts().unparsed_text("test.custom %a"));
  d.end = b.append(d.bb0, "test.end");
  d.tail = b.root("test.tail");
  d.hollow = b.root("test.hollow", OpParts().regions(1));
  d.empty = b.add_block(b.region(d.hollow), {}, "empty");
  PreservedDocument preserved{d, std::move(b).finish()};
  name_arguments(preserved.document, d.next, {"x"});
  name_arguments(preserved.document, d.fn_body, {"arg0"});
  retain_syntax(preserved.document, PRESERVED_TEXT, semantic::RetentionMode::Hybrid);
  return preserved;
}

// PRESERVED_TEXT with its one occurrence of `from` replaced by `to`.
inline std::string preserved_text_with(std::string_view from, std::string_view to) {
  std::string text(PRESERVED_TEXT);
  const std::size_t at = text.find(from);
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) {
    throw std::runtime_error("the text to replace is not in the fixture once");
  }
  return text.replace(at, from.size(), to);
}

}  // namespace kavrel::testing
