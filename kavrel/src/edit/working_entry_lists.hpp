#pragma once
// The attribute and property lists that set and remove change during one
// edit, held by the editor instead of the pool until something reads them.
//
// Copying an operation's whole list into the pool at every set or remove
// makes n edits of one n-entry dictionary cost n^2 time and pool entries.
// Here the first edit of a list copies it once; a set replaces its entry in
// place through a name index, a remove marks the entry dead, a new name is
// kept aside; and the final list is written into the pool once, new names
// merged into sorted place, when the edit commits or before anything reads
// the lists.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "semantic/document.hpp"
#include "edit/store_limit.hpp"

namespace kavrel::semantic::edit {

// One operation's attributes (or properties) as the edit's commands left
// them. A new name goes before the first entry whose name sorts after it,
// where lowering would put it: merged into place at the end, which is
// where one set after another puts it in a list in name order, as
// lowering and insert keep every list (MLIR keeps a dictionary sorted by
// name).
class WorkingEntryList {
 public:
  explicit WorkingEntryList(std::span<const NamedEntry> written);

  // The first live entry of `name`, whose value a set replaces in place;
  // null when the list holds none. Valid until the next add.
  NamedEntry* live_entry(StringIndex name);
  // Gives the list the entry `name` = `attribute`; only for a name that
  // live_entry does not find.
  void add(StringIndex name, AttributeId attribute);
  // Marks every entry of `name` dead: how many were live.
  std::size_t remove(StringIndex name);

  // How many entries the final list holds.
  std::size_t size() const { return live_; }
  // Whether a command changed the list: one that was only read (a set to
  // the value an entry holds) is not written back.
  bool changed() const { return changed_; }
  void mark_changed() { changed_ = true; }
  // The final list, in place of what `out` held: the live entries read
  // from the document in their order, each new name before the first of
  // them whose name sorts after it (by the bytes of the names in
  // `document`).
  void write_entries(const Document& document, std::vector<NamedEntry>& out) const;

 private:
  // Past this many entries names are found through an index; the few
  // entries most operations carry are scanned.
  static constexpr std::size_t INDEXED_ENTRIES = 16;
  static constexpr std::uint32_t NONE = 0xFFFFFFFF;

  struct Slot {
    NamedEntry entry;
    bool dead = false;
  };
  // Each name's first slot, and each slot's next slot of the same name (a
  // list may repeat a name).
  struct Index {
    std::unordered_map<StringIndex, std::uint32_t> first;
    std::vector<std::uint32_t> next_of_name;
  };

  // The first slot of `name`, dead or live; NONE without one.
  std::uint32_t first_of(StringIndex name);
  // The next slot of the name of slot `at`; NONE after the last.
  std::uint32_t next_of(std::uint32_t at) const;

  // The entries read from the document, then the new names.
  std::vector<Slot> slots_;
  std::unique_ptr<Index> index_;
  std::size_t written_ = 0;
  std::size_t live_ = 0;
  bool changed_ = false;
};

// The working lists of one edit, written into the pool in the order the
// edit first changed them. Counts the entries that writing them adds, so
// that a command is refused when the pool could not take its result, as
// it was when every command wrote its list at once.
class WorkingEntryLists {
 public:
  // The working list of the live operation's attributes, or properties,
  // read from `document` by its first use.
  WorkingEntryList& of(const Document& document, const OperationId& operation, bool property);

  // The changes of a list, each counted for the room the pool must have.
  void add(WorkingEntryList& list, StringIndex name, AttributeId attribute) {
    touch(list);
    list.add(name, attribute);
    ++pending_entries_;
  }
  void replace(WorkingEntryList& list, NamedEntry& entry, AttributeId attribute) {
    touch(list);
    entry.attribute = attribute;
  }
  // Whether the list held a live entry of `name`.
  bool remove(WorkingEntryList& list, StringIndex name) {
    if (list.live_entry(name) == nullptr) {
      return false;
    }
    touch(list);
    pending_entries_ -= list.remove(name);
    return true;
  }
  // The entries that changing `list` first adds to what writing the lists
  // adds to the pool.
  static std::uint64_t first_change(const WorkingEntryList& list) {
    return list.changed() ? 0 : list.size();
  }

  // The entries that writing the lists adds to the pool.
  std::uint64_t pending_entries() const { return pending_entries_; }
  // The pool's CapacityExceeded when it could not take the lists and
  // `more` entries besides.
  StoreResult<void> check_room(const Document& document, std::uint64_t more) const;

  // Writes the list of each live operation into the document's pool and
  // points its record at it; none is held afterwards. Refused, the pool
  // and the records unchanged, when the pool has no room for them all.
  StoreResult<void> write(Document& document);
  bool empty() const { return held_.empty(); }

 private:
  struct Held {
    OperationId operation;
    bool property = false;
    WorkingEntryList list;
  };

  // Where held_ keeps the list of the attributes (2 * slot) or properties
  // (2 * slot + 1) of the operation in a slot, plus one; 0 for none. An
  // operation erased and its slot taken anew has another generation: its
  // list is not the new operation's.
  std::uint32_t& held_at(const OperationId& operation, bool property);
  // Counts a list that a command changes for the first time.
  void touch(WorkingEntryList& list) {
    pending_entries_ += first_change(list);
    list.mark_changed();
  }

  std::vector<Held> held_;
  std::vector<std::uint32_t> held_at_;
  std::uint64_t pending_entries_ = 0;
};

}  // namespace kavrel::semantic::edit
