#pragma once
// The live operations of a document as rows of columns: a snapshot for bulk
// export (the Python module's operation table), read in one pass over the
// operation arena.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/document_reference.hpp"

namespace kavrel::semantic {

class Document;

// Written for a row without a source range, or with the empty range 0..0
// that operations inserted by edits carry.
inline constexpr std::uint32_t NO_SOURCE_OFFSET = 0xFFFFFFFFU;

struct OperationRows {
  // One entry per row, in arena order.
  std::vector<OperationId> operations;
  // The code of each row's name: its position among the distinct names,
  // numbered in order of first appearance.
  std::vector<std::uint32_t> name_codes;
  std::vector<std::uint32_t> source_starts;
  std::vector<std::uint32_t> source_ends;
  // 1 for a top-level operation of the document, else 0.
  std::vector<std::uint8_t> root_flags;
  // The distinct names concatenated in code order; name k is
  // name_bytes[name_offsets[k], name_offsets[k + 1]). The offsets are a
  // 32-bit wrapping running sum, as the packed column stores them.
  std::string name_bytes;
  std::vector<std::uint32_t> name_offsets;
};

// The rows of every live operation, or with `name` only of those with that
// name (none when the document's strings do not hold it).
OperationRows collect_operation_rows(const Document& document,
                                     std::optional<std::string_view> name);

}  // namespace kavrel::semantic
