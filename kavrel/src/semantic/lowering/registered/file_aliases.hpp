#pragma once
// The alias definitions of a parsed file (`!t = i32`, `#map = ...`), read
// from its AliasDefinition nodes into the two tables that value lowering
// expands: type aliases (names beginning with `!`) and attribute aliases.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "representation/syntax_tree.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/lowering/values/source_text.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::lowering {

// A later definition of a name defined before; it replaced the earlier one.
struct RedefinedAlias {
  std::string name;
  source::TextRange range;
};

struct AliasDefinitions {
  values::AliasTable type_aliases;
  values::AliasTable attribute_aliases;
  // In the order found.
  std::vector<RedefinedAlias> redefinitions;
};

// Defines what one definition's text `written` (found at `range`) names:
// name and value are the trimmed texts around the first `=` (a value's
// leading `type` keyword dropped, so `!t = type i32` defines what
// `!t = i32` does), a name with `!` goes to the type aliases, any other to
// the attribute aliases. A text without `=` defines nothing. A name
// defined before gets the new value and is appended to `redefinitions`.
void define_alias(std::string_view written, source::TextRange range,
                  values::AliasTable& type_aliases, values::AliasTable& attribute_aliases,
                  std::vector<RedefinedAlias>& redefinitions);

// Every AliasDefinition node in node order, through define_alias; text
// is read without comments, bytes that are not UTF-8 are escaped, and the
// last definition of a name wins.
AliasDefinitions read_alias_definitions(const representation::SyntaxTree& tree,
                                        const values::SourceText& source);
// The same over the source the tree was parsed from.
AliasDefinitions read_alias_definitions(const representation::SyntaxTree& tree,
                                        std::span<const std::uint8_t> source);

// The alias tables of one file for the registered lowerings: given by the
// caller, or read from the tree the first time they are asked for.
class FileAliases {
 public:
  // No aliases at all.
  FileAliases() = default;
  // Read from the tree on first use; both must outlive this object.
  FileAliases(const representation::SyntaxTree& tree, const values::SourceText& source)
      : tree_(&tree), source_(&source) {}
  // Tables owned by the caller, which must outlive this object.
  FileAliases(const values::AliasTable& type_aliases, const values::AliasTable& attribute_aliases)
      : type_aliases_(&type_aliases), attribute_aliases_(&attribute_aliases) {}
  // The tables point into the object itself once read.
  FileAliases(const FileAliases&) = delete;
  FileAliases& operator=(const FileAliases&) = delete;

  const values::AliasTable& type_aliases() { return *tables().first; }
  const values::AliasTable& attribute_aliases() { return *tables().second; }

 private:
  std::pair<const values::AliasTable*, const values::AliasTable*> tables();

  const representation::SyntaxTree* tree_ = nullptr;
  const values::SourceText* source_ = nullptr;
  const values::AliasTable* type_aliases_ = nullptr;
  const values::AliasTable* attribute_aliases_ = nullptr;
  std::optional<AliasDefinitions> read_;
};

}  // namespace kavrel::semantic::lowering
