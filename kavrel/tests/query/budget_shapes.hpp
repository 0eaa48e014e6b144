#pragma once
// Documents on which one stage item can stand for much work: operations
// sharing one long string, operations each holding its own long string,
// an operation with many results, attributes,
// children or empty regions, long operation names, many branches to one
// block and many calls to one function. The charge tests and the query
// benchmark evaluate the same shapes.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/document_builder.hpp"

namespace kavrel::query::testing {

using kavrel::testing::DocumentBuilder;
using kavrel::testing::OpParts;

// `count` operations "t.s", each with the attribute `s` holding one shared
// string of `bytes` bytes (its literal is two bytes longer), as an
// attribute alias used everywhere makes them.
inline semantic::Document shared_string(std::size_t count, std::size_t bytes) {
  DocumentBuilder b;
  const semantic::AttributeId text = b.string_attribute(std::string(bytes, 'x'));
  for (std::size_t i = 0; i < count; ++i) {
    b.root("t.s", OpParts().attribute("s", text));
  }
  return std::move(b).finish();
}

// `count` operations "t.s", each with the attribute `s` holding a string
// of its own: `length` copies of the UTF-8 character `character`, then the
// operation's index in decimal, so that no two strings are equal.
inline semantic::Document long_strings(std::size_t count, std::size_t length,
                                       std::string_view character) {
  DocumentBuilder b;
  std::string text;
  text.reserve(length * character.size() + 20);
  for (std::size_t i = 0; i < length; ++i) {
    text += character;
  }
  const std::size_t prefix = text.size();
  for (std::size_t i = 0; i < count; ++i) {
    text.resize(prefix);
    text += std::to_string(i);
    b.root("t.s", OpParts().attribute("s", b.string_attribute(text)));
  }
  return std::move(b).finish();
}

// One operation "t.wide" with `width` results of type i32, `width` unit
// attributes named a0, a1, ... and one block of `width` operations
// "t.child", first in the arena, then its children.
inline semantic::Document wide_operation(std::size_t width) {
  DocumentBuilder b;
  const semantic::TypeId i32 = b.integer_type(32);
  const semantic::AttributeId unit = b.unit_attribute();
  OpParts parts = OpParts().results(std::vector<semantic::TypeId>(width, i32)).regions(1);
  for (std::size_t i = 0; i < width; ++i) {
    parts.attribute("a" + std::to_string(i), unit);
  }
  const semantic::OperationId wide = b.root("t.wide", std::move(parts));
  const semantic::BlockId body = b.add_block(b.region(wide));
  for (std::size_t i = 0; i < width; ++i) {
    b.append(body, "t.child");
  }
  return std::move(b).finish();
}

// `count` operations "t.hollow", each with `regions` regions that hold no
// block.
inline semantic::Document hollow_operations(std::size_t count, std::size_t regions) {
  DocumentBuilder b;
  for (std::size_t i = 0; i < count; ++i) {
    b.root("t.hollow", OpParts().regions(static_cast<std::uint32_t>(regions)));
  }
  return std::move(b).finish();
}

// `count` operations whose name is "t." followed by `length` - 2 letters.
inline semantic::Document long_names(std::size_t count, std::size_t length) {
  DocumentBuilder b;
  const std::string name = "t." + std::string(length - 2, 'n');
  for (std::size_t i = 0; i < count; ++i) {
    b.root(name);
  }
  return std::move(b).finish();
}

// A function whose body holds `branches` blocks of one `cf.br` each, all to
// a last block of `width` constants:
//
//   func.func @f() {
//     cf.br ^target      (in each of `branches` blocks)
//   ^target:
//     %k = arith.constant 0 : i32      (`width` times)
//   }
//
// The function comes first in the arena, then the branches, then the
// constants.
inline semantic::Document branches_to_one_block(std::size_t branches, std::size_t width) {
  DocumentBuilder b;
  const semantic::TypeId i32 = b.integer_type(32);
  const semantic::OperationId function =
      b.root("func.func", OpParts()
                              .attribute("sym_name", b.string_attribute("f"))
                              .attribute("function_type", b.type_attribute(b.function_type({}, {})))
                              .regions(1));
  std::vector<semantic::BlockId> sources;
  for (std::size_t i = 0; i < branches; ++i) {
    sources.push_back(b.add_block(b.region(function)));
  }
  const semantic::BlockId target = b.add_block(b.region(function));
  for (const semantic::BlockId source : sources) {
    b.append(source, "cf.br", OpParts().successor(target));
  }
  const semantic::AttributeId zero = b.integer_attribute(0, i32);
  for (std::size_t i = 0; i < width; ++i) {
    b.append(target, "arith.constant", OpParts().attribute("value", zero).results({i32}));
  }
  return std::move(b).finish();
}

// A module of @f, `width` constants, and @main, `calls` calls of @f:
//
//   builtin.module {
//     func.func @f() { %k = arith.constant 0 : i32 ... }
//     func.func @main() { func.call @f() : () -> () ... }
//   }
//
// In arena order: the module, @f, its constants, @main, its calls.
inline semantic::Document calls_to_one_function(std::size_t calls, std::size_t width) {
  DocumentBuilder b;
  const semantic::TypeId i32 = b.integer_type(32);
  const semantic::OperationId module = b.root("builtin.module", OpParts().regions(1));
  const semantic::BlockId body = b.add_block(b.region(module));
  const auto function = [&](const char* name) {
    const semantic::OperationId made =
        b.append(body, "func.func",
                 OpParts()
                     .attribute("sym_name", b.string_attribute(name))
                     .attribute("function_type", b.type_attribute(b.function_type({}, {})))
                     .regions(1));
    return b.add_block(b.region(made));
  };
  const semantic::BlockId callee = function("f");
  const semantic::AttributeId zero = b.integer_attribute(0, i32);
  for (std::size_t i = 0; i < width; ++i) {
    b.append(callee, "arith.constant", OpParts().attribute("value", zero).results({i32}));
  }
  const semantic::BlockId caller = function("main");
  const semantic::AttributeId target = b.symbol_attribute({"f"});
  for (std::size_t i = 0; i < calls; ++i) {
    b.append(caller, "func.call", OpParts().attribute("callee", target).callee_attribute("callee"));
  }
  return std::move(b).finish();
}

}  // namespace kavrel::query::testing
