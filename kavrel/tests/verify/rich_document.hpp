/*
 * Builds one fixed document through `DocumentBuilder` and returns it with the ids of its parts, so
 * that a test can go straight to the part it wants to damage. Construction runs from leaves to
 * users: affine storage, then types, attributes and locations, and last the operations with their
 * regions and blocks, because later stages name ids that earlier ones returned. The ids are
 * meaningful only for the document made in the same call. Each call builds afresh, so damage done
 * in one test does not reach another.
 */
#pragma once
// A complete, valid document that uses every part structural validation
// reads: nested regions, labelled blocks with arguments, successors with
// arguments, attributes, properties, a callee attribute, locations of every
// kind, shaped types with encodings, layouts and memory spaces, and affine
// maps and integer sets. Tests corrupt one part of it at a time.
//
//   builtin.module {                                   (root 0)
//     func.func {                                      (entry, exit)
//     ^entry(%a: i32, %b: i32):
//       arith.addi(%a, %b) -> i32     loc(...)
//       func.call() {callee}          callee attribute, properties
//       scf.execute_region -> i32 { ^inner: scf.yield(%a) }
//       cf.br ^exit(%sum)
//     ^exit(%x: i32):
//       func.return(%x)
//     }
//   }
//   test.unparsed                                      (root 1)

#include <string>
#include <utility>
#include <vector>

#include "semantic/document.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {

// Kept apart from the document so that the ids can be collected while the builder still owns it.
struct RichHandles {
  semantic::OperationId module, func, add, call, region_op, yield, branch, ret, unparsed;
  semantic::RegionId module_body, func_body, inner_region;
  semantic::BlockId body, entry, inner, exit;
  semantic::TypeId i32, tensor, memref;
  semantic::AttributeId name, callee, map_attribute, set_attribute;
  semantic::LocationId location;
};

// Inherits the ids so that a test can write `rich.add` next to `rich.document`. The return
// statement below fills it as an aggregate, base first and document second, so a new member or
// constructor has to be matched there.
struct RichDocument : RichHandles {
  semantic::Document document;
};

inline RichDocument make_rich_document() {
  using namespace semantic;
  DocumentBuilder b;
  RichHandles r;
  // Affine interning goes to the document directly, the rest through the builder. The reference
  // belongs to `b` and must not be used once `finish()` has taken the document out.
  Document& d = b.document();

  // Affine storage: d0 + s0, and d0 >= 0.
  const AffineExprId d0 = *d.intern_affine_expression(AffineExprValue::Dimension{0});
  const AffineExprId s0 = *d.intern_affine_expression(AffineExprValue::Symbol{0});
  const AffineExprId zero = *d.intern_affine_expression(AffineExprValue::Constant{0});
  const AffineExprId sum =
      *d.intern_affine_expression(AffineExprValue::Arithmetic{AffineOperator::Add, d0, s0});
  // One dimension and one symbol are declared because the expression uses `d0` and `s0`; a smaller
  // count would leave one of them out of range.
  const AffineMapId map = *d.intern_affine_map(AffineMapValue{{sum}, 1, 1});
  const IntegerSetId set = *d.intern_integer_set(
      IntegerSetValue{{{ConstraintRelation::greater_equal(), d0, zero}}, 1, 0});

  r.i32 = b.integer_type(32);
  const TypeId f32 = b.float_type("f32");
  // The id is dropped here and for some types below: interning alone puts them in the document's
  // type storage, though no operation uses them.
  b.type(TypeValue::Complex{TypeValue::Float{"f64"}}, "complex<f64>");
  b.type(TypeValue::Tuple{{TypeValue::Index{}, TypeValue::Integer{1, Signedness::Signless}}},
         "tuple<index, i1>");
  r.tensor =
      b.type(TypeValue::Tensor{{{4, false, std::nullopt}, {std::nullopt, false, std::nullopt}},
                               TypeValue::Float{"f32"},
                               AttributeValue::Opaque{SharedBytes("#enc")},
                               false},
             "tensor<4x?xf32, #enc>");
  r.memref = b.type(TypeValue::MemRef{{{8, false, std::nullopt}},
                                      TypeValue::Float{"f32"},
                                      MemRefLayout::AffineMap{map},
                                      AttributeValue::Integer{"1"},
                                      false},
                    "memref<8xf32, affine_map<(d0)[s0] -> (d0 + s0)>, 1>");
  // A strided layout carries attribute values beside its text, here the integer 3, so this type
  // has an attribute nested in its layout. The null after it means no memory space.
  b.type(TypeValue::MemRef{{{8, false, std::nullopt}},
                           TypeValue::Float{"f32"},
                           MemRefLayout::Strided{"strided<[1],offset:#o>",
                                                 {AttributeValue::Integer{"3"}}},
                           nullptr,
                           false},
         "memref<8xf32, strided<[1], offset: #o>>");
  b.type(TypeValue::MemRef{{{8, false, std::nullopt}},
                           TypeValue::Float{"f32"},
                           MemRefLayout::Attribute{AttributeValue::Opaque{SharedBytes("#l")}},
                           nullptr,
                           false},
         "memref<8xf32, #l>");
  b.type(TypeValue::Vector{{{4, true, std::nullopt}}, TypeValue::Float{"f32"}, {true}},
         "vector<[4]xf32>");
  b.opaque_type("!test.thing<1>");

  r.name = b.string_attribute("f");
  r.callee = b.symbol_attribute({"g"});
  r.map_attribute =
      b.attribute(AttributeValue::AffineMap{map}, "affine_map<(d0)[s0] -> (d0 + s0)>");
  r.set_attribute = b.attribute(AttributeValue::IntegerSet{set}, "affine_set<(d0) : (d0 >= 0)>");
  const AttributeId array =
      b.attribute(AttributeValue::Array{{AttributeValue::Boolean{true},
                                         AttributeValue::Type{TypeValue::Index{}}}},
                  "[true, index]");
  const AttributeId dictionary = b.attribute(
      AttributeValue::Dictionary{{{"k", AttributeValue::String{"\"v\""}}}}, "{k = \"v\"}");
  const AttributeId dense_array = b.attribute(
      AttributeValue::DenseArray{"i32",
                                 {AttributeValue::Integer{"1"}, AttributeValue::Integer{"2"}}},
      "array<i32: 1, 2>");
  const AttributeId location_attribute =
      b.attribute(AttributeValue::Location{LocationValue::Unknown{}}, "loc(unknown)");

  // One value serves three times below: as a direct child of the fused location, inside the name
  // and inside the call site.
  const LocationValue file = LocationValue::FileLineColumn{"\"a.mlir\"", 1, 2};
  r.location =
      b.location(LocationValue::Fused{std::nullopt,
                                      {file, LocationValue::Name{"\"n\"", file, std::nullopt},
                                       LocationValue::CallSite{file, LocationValue::Unknown{}}}},
                 "loc(fused[...])");

  r.module = b.root("builtin.module", OpParts().regions(1));
  r.module_body = b.region(r.module);
  r.body = b.add_block(r.module_body);
  r.func =
      b.append(r.body, "func.func",
               OpParts()
                   .attribute("sym_name", r.name)
                   .attribute("arg_attrs", array)
                   .property("function_type", b.type_attribute(b.function_type({r.i32, r.i32}, {})))
                   .regions(1));
  r.func_body = b.region(r.func);
  r.entry = b.add_block(r.func_body, {r.i32, r.i32});
  // Created before the branch, since `successor()` needs its id. Its one i32 argument receives the
  // i32 sum.
  r.exit = b.add_block(r.func_body, {r.i32}, "exit");
  r.add = b.append(r.entry, "arith.addi",
                   OpParts()
                       .operands({b.argument(r.entry, 0), b.argument(r.entry, 1)})
                       .results({r.i32})
                       .attribute("layout", r.map_attribute)
                       .location(r.location));
  // Nothing consumes the two results; they put the tensor and memref types, with their encoding
  // and layout map, on a live operation.
  r.call = b.append(r.entry, "func.call",
                    OpParts()
                        .attribute("callee", r.callee)
                        .attribute("dict", dictionary)
                        .property("set", r.set_attribute)
                        .property("values", dense_array)
                        .callee_attribute("callee")
                        .results({r.tensor, r.memref})
                        .location(b.location(LocationValue::Unknown{}, "loc(unknown)")));
  r.region_op =
      b.append(r.entry, "scf.execute_region",
               OpParts().results({r.i32}).attribute("where", location_attribute).regions(1));
  r.inner_region = b.region(r.region_op);
  r.inner = b.add_block(r.inner_region);
  // Uses an argument of the function's entry block from inside the nested region, so an operand
  // crosses a region boundary.
  r.yield = b.append(r.inner, "scf.yield", OpParts().operands({b.argument(r.entry, 0)}));
  r.branch = b.append(r.entry, "cf.br", OpParts().successor(r.exit, {b.result(r.add)}));
  r.ret = b.append(
      r.exit, "func.return",
      OpParts().operands({b.argument(r.exit)}).function_type(b.function_type({r.i32}, {})));
  // Added as a second root, so the root list has more than one entry and one operation lies
  // outside the module.
  r.unparsed = b.root("test.unparsed", OpParts().unparsed_text("test.unparsed").results({f32}));
  return RichDocument{r, std::move(b).finish()};
}

}  // namespace kavrel::testing
