#pragma once
// Counts and sizes of one document, computed on demand.

#include <cstddef>

namespace kavrel::semantic {

// The byte counters measure this implementation's own records (their
// sizes are not fixed numbers); the index counters count the analysis
// indexes cached so far, as they stand, without building any.
struct DocumentStatistics {
  // Operation slots, live and erased.
  std::size_t operations = 0;
  std::size_t regions = 0;
  std::size_t blocks = 0;
  // The entries of the seven list pools.
  std::size_t pooled_list_entries = 0;
  std::size_t local_strings = 0;
  std::size_t local_types = 0;
  std::size_t local_attributes = 0;
  // Distinct table entries that live operations use.
  std::size_t live_strings = 0;
  std::size_t live_types = 0;
  std::size_t live_attributes = 0;
  std::size_t interned_strings = 0;
  std::size_t interned_types = 0;
  std::size_t interned_attributes = 0;
  std::size_t affine_expressions = 0;
  std::size_t affine_maps = 0;
  std::size_t integer_sets = 0;
  std::size_t retained_source_bytes = 0;
  std::size_t retained_cst_nodes = 0;
  std::size_t syntax_map_entries = 0;
  // The reserved storage of the document's own arrays and strings.
  std::size_t direct_owned_bytes = 0;
  // The syntax maps and the use index's lists.
  std::size_t document_index_bytes = 0;
  // The retained tree's nodes, tokens and operation-id cache.
  std::size_t retained_cst_bytes = 0;
  // Elements literals, wide numbers and opaque attributes and types: their
  // payload or text bytes, once per table entry.
  std::size_t payload_blob_bytes = 0;
  std::size_t payload_blobs = 0;
  std::size_t use_index_entries = 0;
  std::size_t symbol_index_entries = 0;
  std::size_t dominance_index_entries = 0;
  // The retained source buffer, or the retained tree, has other holders.
  bool source_storage_shared = false;
  bool cst_storage_shared = false;
};

}  // namespace kavrel::semantic
