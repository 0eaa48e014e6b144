// Counting and sizing a document, and the private copy an edit works on.

#include "semantic/document_statistics.hpp"

#include <unordered_map>
#include <unordered_set>

#include "semantic/document.hpp"

namespace kavrel::semantic {
namespace {

// Measures a document by walking its tables, and makes the copy an edit works on. Overloads of
// reserved_bytes size each kind of container by what it has reserved, direct_owned_bytes sums them
// over the document's own arrays, and payload_blobs tallies shared buffers apart from that sum.
// statistics() joins these with table sizes, the set of entries in live use and whatever analysis
// indexes are already cached. Nothing here changes the document, and an absent source, tree, map
// or index counts as zero.
template <typename T>
std::size_t reserved_bytes(const std::vector<T>& array) {
  // Capacity rather than size: a vector holding 3 elements of 8 bytes with room for 4 counts 32
  // bytes.
  return array.capacity() * sizeof(T);
}

template <typename T>
std::size_t reserved_bytes(const ListPool<T>& pool) {
  return pool.capacity() * sizeof(T);
}

// The array and the characters each string reserved.
std::size_t reserved_bytes_with_texts(const std::vector<std::string>& texts) {
  // The first term covers the string objects with the array's spare slots; the loop adds the
  // character capacity of the strings that exist.
  std::size_t bytes = reserved_bytes(texts);
  for (const std::string& text : texts) {
    bytes += text.capacity();
  }
  return bytes;
}

// Entries plus free slots; a set that never grew has none.
template <typename T>
std::size_t reserved_bytes(const std::unordered_set<T>& set) {
  // An empty container may still report one bucket without having reserved anything, so that case
  // is taken as zero slots.
  const std::size_t slots = set.empty() && set.bucket_count() <= 1 ? 0 : set.bucket_count();
  // Buckets stand in for slots: 5 entries of 4 bytes in 13 buckets count 52 bytes. The larger
  // number wins, so the result never drops below the entries themselves.
  return std::max(slots, set.size()) * sizeof(T);
}

// Entries plus free slots, and the lists the entries hold.
template <typename K, typename T>
std::size_t reserved_bytes(const std::unordered_map<K, std::vector<T>>& map) {
  const std::size_t slots = map.empty() && map.bucket_count() <= 1 ? 0 : map.bucket_count();
  // The pair already includes each vector object, so the loop below adds only the elements those
  // vectors have reserved.
  std::size_t bytes = std::max(slots, map.size()) * sizeof(std::pair<const K, std::vector<T>>);
  for (const auto& [key, list] : map) {
    bytes += reserved_bytes(list);
  }
  return bytes;
}

struct PayloadBlobs {
  std::size_t count = 0;
  std::size_t bytes = 0;

  // Adds the buffer's length without looking at who else holds it, so a buffer reached from two
  // table entries counts twice.
  void add(const SharedBytes& blob) {
    ++count;
    bytes += blob.size();
  }
};

PayloadBlobs payload_blobs(const Document& document) {
  PayloadBlobs blobs;
  // Walks table entries, not uses: a literal named by ten operations through one entry is counted
  // once, and an entry no live operation uses still counts.
  for (const AttributeValue& value : document.attribute_table.values()) {
    if (const auto* elements = value.get_if<AttributeValue::ElementsLiteral>()) {
      blobs.add(elements->payload);
    } else if (const auto* wide = value.get_if<AttributeValue::WideNumber>()) {
      blobs.add(wide->text);
    } else if (const auto* opaque = value.get_if<AttributeValue::Opaque>()) {
      blobs.add(opaque->text);
    }
  }
  for (const TypeValue& value : document.type_table.values()) {
    if (const auto* opaque = value.get_if<TypeValue::Opaque>()) {
      blobs.add(opaque->text);
    }
  }
  return blobs;
}

// Payload buffers, retained source, the syntax tree and the analysis indexes stay out of this sum;
// statistics() reports them in separate fields.
std::size_t direct_owned_bytes(const Document& d) {
  std::size_t bytes = reserved_bytes(d.operations) + reserved_bytes(d.operation_generations) +
                      reserved_bytes(d.operation_live) + reserved_bytes(d.regions) +
                      reserved_bytes(d.location_table) + reserved_bytes(d.blocks);
  bytes += reserved_bytes(d.affine_expressions.values()) + reserved_bytes(d.affine_maps.values()) +
           reserved_bytes(d.integer_sets.values());
  bytes += reserved_bytes(d.value_reference_pool) + reserved_bytes(d.type_id_pool) +
           reserved_bytes(d.named_entry_pool) + reserved_bytes(d.successor_pool) +
           reserved_bytes(d.region_id_pool) + reserved_bytes(d.block_id_pool) +
           reserved_bytes(d.operation_id_pool);
  bytes += reserved_bytes(d.dirty_operations) + reserved_bytes(d.dirty_blocks) +
           reserved_bytes(d.renamed_operations) + reserved_bytes(d.reannotated_operations) +
           reserved_bytes(d.reproperty_operations);
  bytes += reserved_bytes(d.type_table.values()) + reserved_bytes(d.type_generations) +
           reserved_bytes(d.attribute_table.values()) + reserved_bytes(d.attribute_generations);
  bytes += reserved_bytes_with_texts(d.string_table.values()) +
           reserved_bytes_with_texts(d.type_spellings) +
           reserved_bytes_with_texts(d.attribute_spellings) +
           reserved_bytes_with_texts(d.location_spellings);
  bytes += reserved_bytes(d.diagnostics);
  // Goes through erased slots as well as live ones, and adds the text's length, not a capacity.
  for (const Operation& record : d.operations) {
    bytes += record.unparsed_text ? record.unparsed_text->size() : 0;
  }
  return bytes;
}

std::size_t pooled_list_entries(const Document& d) {
  // Sizes, not capacities, so this counts entries in the pools whatever each entry's width, unlike
  // the byte sum above.
  return d.value_reference_pool.size() + d.type_id_pool.size() + d.named_entry_pool.size() +
         d.successor_pool.size() + d.region_id_pool.size() + d.block_id_pool.size() +
         d.operation_id_pool.size();
}

}  // namespace

DocumentStatistics Document::statistics() const {
  const LiveInternedIds live = live_interned_value_ids();
  const PayloadBlobs blobs = payload_blobs(*this);
  // The borrow must stay in scope as long as caches is read, which is down to the dominance count
  // below.
  const auto read = analysis.borrow();
  const AnalysisCaches& caches = read.caches();
  DocumentStatistics s;
  s.operations = operations.size();
  s.regions = regions.size();
  s.blocks = blocks.size();
  s.pooled_list_entries = pooled_list_entries(*this);
  s.local_strings = s.interned_strings = string_table.size();
  s.local_types = s.interned_types = type_table.size();
  s.local_attributes = s.interned_attributes = attribute_table.size();
  s.live_strings = live.strings.size();
  s.live_types = live.types.size();
  s.live_attributes = live.attributes.size();
  s.affine_expressions = affine_expressions.size();
  s.affine_maps = affine_maps.size();
  s.integer_sets = integer_sets.size();
  s.retained_source_bytes = retained_source ? retained_source->length() : 0;
  s.retained_cst_nodes = syntax_tree ? syntax_tree->node_count() : 0;
  s.syntax_map_entries = operation_syntax ? operation_syntax->size() : 0;
  s.direct_owned_bytes = direct_owned_bytes(*this);
  s.retained_cst_bytes =
      syntax_tree ? syntax_tree->memory_bytes() + syntax_tree->operation_id_cache_bytes() : 0;
  s.document_index_bytes =
      (operation_syntax ? operation_syntax->size() * sizeof(OperationSyntax) : 0) +
      (payload_ranges ? payload_ranges->size() * sizeof(source::TextRange) : 0);
  // An index that has not been built leaves its counter at the default zero; asking for statistics
  // does not build it.
  if (caches.uses) {
    s.document_index_bytes += caches.uses->list_bytes();
    s.use_index_entries = caches.uses->entry_count();
  }
  s.payload_blob_bytes = blobs.bytes;
  s.payload_blobs = blobs.count;
  s.symbol_index_entries = caches.symbols ? caches.symbols->entry_count() : 0;
  s.dominance_index_entries = caches.dominance ? caches.dominance->entry_count() : 0;
  // This document is itself one holder, so a count of 1 means unshared. An edit copy made by
  // edit_snapshot raises it to 2 and sets the flag.
  s.source_storage_shared = retained_source && retained_source->holders() > 1;
  s.cst_storage_shared = syntax_tree && syntax_tree.use_count() > 1;
  return s;
}

// Since the copy shares the identity and copies the generations, handles taken from this document
// pass the owner and generation checks in the copy until an edit there replaces their slots.
Document Document::edit_snapshot() const {
  // The copy constructor shares what is immutable or family-wide (the
  // identity, the stamp allocator, retained syntax, payload buffers) and
  // copies the rest; the analysis store copies its indexes under this
  // document's cache lock and gets locks of its own.
  return Document(*this);
}

}  // namespace kavrel::semantic
