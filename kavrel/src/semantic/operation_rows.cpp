#include "semantic/operation_rows.hpp"

#include "semantic/analysis/flat_hash_map.hpp"
#include "semantic/document.hpp"

namespace kavrel::semantic {
namespace {

// Root membership by slot: a root id marks its slot only while it names the
// slot's current operation, which is what comparing it with a row's id (that
// carries the current generation) would answer.
std::vector<std::uint8_t> root_slots(const Document& document) {
  std::vector<std::uint8_t> roots(document.operations.size(), 0);
  for (const OperationId& id : document.root_operations()) {
    if (document.is_current(id)) {
      roots[id.index.value()] = 1;
    }
  }
  return roots;
}

}  // namespace

OperationRows collect_operation_rows(const Document& document,
                                     std::optional<std::string_view> name) {
  OperationRows rows;
  std::optional<StringIndex> wanted;
  if (name) {
    wanted = document.existing_string_index(*name);
    if (!wanted) {
      rows.name_offsets.push_back(0);
      return rows;
    }
  }
  // Name index -> code. Names are few; a flat vector indexed by string
  // index would be as large as the string table, so a map it is.
  FlatHashMap<std::uint32_t, std::uint32_t, KeyedHash<std::uint32_t>> codes;
  std::vector<StringIndex> distinct;
  const std::vector<std::uint8_t> roots = root_slots(document);
  const std::size_t slots = document.operations.size();
  for (std::size_t slot = 0; slot < slots; ++slot) {
    if (document.operation_live[slot] == 0) {
      continue;
    }
    const Operation& record = document.operations[slot];
    if (wanted && record.name != *wanted) {
      continue;
    }
    const std::uint32_t index = record.name.value();
    std::uint32_t code = 0;
    if (const std::uint32_t* known = codes.find(index)) {
      code = *known;
    } else {
      code = static_cast<std::uint32_t>(distinct.size());
      codes[index] = code;
      distinct.push_back(record.name);
    }
    rows.operations.push_back(OperationId{document.identity_value,
                                          OperationIndex(static_cast<std::uint32_t>(slot)),
                                          document.operation_generations[slot]});
    rows.name_codes.push_back(code);
    const source::TextRange range = record.source_range;
    const bool absent = range.start == 0 && range.end == 0;
    rows.source_starts.push_back(absent ? NO_SOURCE_OFFSET : range.start);
    rows.source_ends.push_back(absent ? NO_SOURCE_OFFSET : range.end);
    rows.root_flags.push_back(roots[slot]);
  }
  rows.name_offsets.reserve(distinct.size() + 1);
  rows.name_offsets.push_back(0);
  std::uint32_t offset = 0;
  for (StringIndex index : distinct) {
    const std::string_view text = document.string(index).value_or(std::string_view{});
    rows.name_bytes.append(text);
    offset += static_cast<std::uint32_t>(text.size());  // wraps, as the column does
    rows.name_offsets.push_back(offset);
  }
  return rows;
}

}  // namespace kavrel::semantic
