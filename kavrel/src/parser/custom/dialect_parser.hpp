#pragma once
// The built-in assembly programs: the fixed custom forms of builtin.module,
// func.func, func.call, cf.cond_br, arith.constant, func.return and cf.br.
// A program never gives up: it records a Syntax diagnostic for each missing
// piece and completes the operation node, flagged when anything was wrong.

#include <cstdint>

#include "dialect/operation_descriptor.hpp"
#include "parser/custom/form_primitives.hpp"

namespace kavrel::parser::custom {

// A short-lived view for reading one operation through its descriptor: the
// parser, the descriptor and the still open operation node, whose name is
// the current token.
class DialectParser {
 public:
  DialectParser(Parser& parser, const dialect::OperationDescriptor& descriptor, Marker operation)
      : parser_(parser), descriptor_(descriptor), operation_(operation) {}

  Parser& parser() { return parser_; }
  const dialect::OperationDescriptor& descriptor() const { return descriptor_; }
  Marker operation() const { return operation_; }

  // Reads the custom form of the descriptor's program and completes the
  // operation node. The descriptor must have a program.
  Status parse_assembly_program();

  // An optional trailing location, then the operation node completed with
  // the descriptor's syntax kind, flagged unless `clean`.
  Status complete_operation(bool clean);
  // successor ::= `^label` successor-arguments?  as a Successor node.
  // Result: clean.
  Result<bool> parse_successor();
  // The types after the colon of func.return. Result: the number of types
  // that parsed cleanly.
  Result<std::uint32_t> parse_return_type_list();
  // arith.constant: constant attr-dict? `:` type, or a bare number.
  Status parse_zero_operand_constant();
  // Whether the tokens [from, to) hold a `:` outside any delimiters: an
  // attribute that spelled out its own type.
  bool carries_type(std::uint32_t from, std::uint32_t to) const;
  // Whether the tokens [from, to) are one number literal, after a `-` if
  // any: a value whose type may be left out.
  bool is_bare_number(std::uint32_t from, std::uint32_t to) const;

 private:
  Status parse_module();
  Status parse_function();
  bool braces_are_empty() const;
  Status parse_call();
  Status parse_conditional_branch();
  Status parse_optional_operands();
  Status parse_branch();
  // Every program starts at the operation name. Result: its flag.
  Result<bool> parse_name();

  Parser& parser_;
  const dialect::OperationDescriptor& descriptor_;
  Marker operation_;
};

}  // namespace kavrel::parser::custom
