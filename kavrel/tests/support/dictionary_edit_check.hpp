#pragma once
// The check that an attribute edit keeps the layout of the dictionary it
// rewrites, for the tests and the fuzz target. A dictionary is made from
// bytes: entries in any order (sorted or not), with blanks, line breaks,
// blank lines and comments before, between and after them (on lines of
// their own, after an entry, before a comma), and a comma after the last
// entry or not; it is written on one of several operations (generic, a
// function's and a module's `attributes`, an arith form, a branch).
// Entries are removed, one is set anew, one added, and one set to the
// value it holds as the bytes choose; the source-preserving output must
// keep every comment in order and every blank line, read back into the
// edited document, and be the source where no edit changed a value.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "edit/document_editor.hpp"
#include "lexer/lexer.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "semantic/document.hpp"
#include "support/preserving_edit_check.hpp"
#include "support/preset_registries.hpp"

namespace kavrel::testing {

struct DictionaryEditCase {
  std::string text;
  // The operation that writes the dictionary.
  std::string operation;
  // The names the dictionary writes, in order.
  std::vector<std::string> written;
  std::vector<std::string> removed;
  // Names set to a string, written or not.
  std::vector<std::string> set;
  // Names set to the string they hold: (name, the string).
  std::vector<std::pair<std::string, std::string>> kept;
};

// The bytes in order, then zeros.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint8_t next() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

inline constexpr std::string_view DICTIONARY_ENTRY_NAMES[] = {"t.a", "t.b", "t.c", "t.d",
                                                              "t.e", "t.f", "t.g"};
// Names no dictionary writes: before, among and after the written ones.
inline constexpr std::string_view DICTIONARY_NEW_NAMES[] = {"t.0", "t.cc", "t.z"};

// The text between two entries, or between an entry and a brace: blanks,
// line breaks, blank lines and comments as `pick` chooses, with the comma
// between two entries. The comments are numbered from `comment` on.
inline std::string dictionary_gap(std::uint8_t pick, bool comma, int& comment) {
  const auto line_comment = [&comment] { return "// c" + std::to_string(comment++) + "\n"; };
  std::string gap;
  if (comma) {
    switch ((pick >> 3) % 4) {
      case 0:
        break;
      case 1:
        gap += " ";
        break;
      case 2:
        gap += " " + line_comment() + "  ";
        break;
      default:
        gap += "\n  ";
        break;
    }
    gap += ",";
  }
  switch (pick % 8) {
    case 0:
      break;
    case 1:
      gap += " ";
      break;
    case 2:
      gap += "\n  ";
      break;
    case 3:
      gap += " " + line_comment() + "  ";
      break;
    case 4:
      gap += "\n\n  ";
      break;
    case 5:
      gap += "\n  " + line_comment() + "  ";
      break;
    case 6:
      gap += " " + line_comment() + "  ";
      gap += line_comment() + "  ";
      break;
    default:
      gap += "\n  " + line_comment() + "\n  ";
      break;
  }
  return gap;
}

// The dictionary `{...}` the bytes make, of `1 + shape % 6` entries, with
// the names it writes in order.
inline std::string dictionary_from_bytes(ByteReader& read, std::uint8_t shape,
                                         std::vector<std::string>& written) {
  const std::size_t count = 1 + shape % 6;
  std::vector<std::string_view> names(std::begin(DICTIONARY_ENTRY_NAMES),
                                      std::end(DICTIONARY_ENTRY_NAMES));
  std::string dictionary = "{";
  int comment = 0;
  for (std::size_t i = 0; i < count; ++i) {
    dictionary += dictionary_gap(read.next(), i > 0, comment);
    const std::size_t pick = read.next() % names.size();
    written.emplace_back(names[pick]);
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(pick));
    dictionary += written.back() + (i % 2 == 0 ? " = \"v" + std::to_string(i) + "\""
                                               : " = " + std::to_string(i) + " : i32");
  }
  // A comma after the last entry, where bit 5 of the pick is set.
  const std::uint8_t last = read.next();
  return dictionary + dictionary_gap(last, ((last >> 5) & 1) != 0, comment) + "}";
}

// The edits the bytes choose of the dictionary that writes `written`.
inline void dictionary_edits_from_bytes(ByteReader& read, const std::vector<std::string>& written,
                                        DictionaryEditCase& result) {
  const std::size_t count = written.size();
  const std::uint8_t removed = read.next();
  for (std::size_t i = 0; i < count; ++i) {
    if ((removed >> i) & 1) {
      result.removed.push_back(written[i]);
    }
  }
  const std::uint8_t set = read.next();
  if (set & 1) {
    result.set.push_back(written[(set >> 1) % count]);
  }
  // The entries written with a string value are the even ones.
  if (const std::size_t kept = 2 * ((set >> 4) % ((count + 1) / 2)); set & 2) {
    result.kept.emplace_back(written[kept], "v" + std::to_string(kept));
  }
  if (const std::uint8_t added = read.next(); added & 1) {
    result.set.emplace_back(DICTIONARY_NEW_NAMES[(added >> 1) % 3]);
  }
}

// The program of the dictionary the bytes make, on the operation they
// choose, and the edits they choose.
inline DictionaryEditCase dictionary_edit_case(std::span<const std::uint8_t> bytes) {
  ByteReader read(bytes);
  const std::uint8_t shape = read.next();
  std::vector<std::string> written;
  const std::string dictionary = dictionary_from_bytes(read, shape, written);
  DictionaryEditCase result;
  switch ((shape >> 4) % 5) {
    case 0:
      result.operation = "t.op";
      result.text = "func.func @f(%a: i32) {\n  \"t.op\"(%a) " + dictionary +
                    " : (i32) -> ()\n  return\n}\n";
      break;
    case 1:
      result.operation = "func.func";
      result.text = "func.func @f(%a: i32) attributes " + dictionary + " {\n  return\n}\n";
      break;
    case 2:
      result.operation = "builtin.module";
      result.text = "module attributes " + dictionary + " {\n}\n";
      break;
    case 3:
      result.operation = "arith.addi";
      result.text = "func.func @f(%a: i32) -> i32 {\n  %r = arith.addi %a, %a " + dictionary +
                    " : i32\n  return %r : i32\n}\n";
      break;
    default:
      result.operation = "cf.br";
      result.text = "func.func @f() {\n  cf.br ^b " + dictionary + "\n^b:\n  return\n}\n";
      break;
  }
  dictionary_edits_from_bytes(read, written, result);
  result.written = std::move(written);
  return result;
}

// The same dictionary as the property dictionary `<{...}>` of a generic
// form, with a comment between its operands and the dictionary where bit
// 7 of the first byte is set, and the same edits of its properties.
inline DictionaryEditCase property_dictionary_edit_case(std::span<const std::uint8_t> bytes) {
  ByteReader read(bytes);
  const std::uint8_t shape = read.next();
  std::vector<std::string> written;
  const std::string dictionary = dictionary_from_bytes(read, shape, written);
  DictionaryEditCase result;
  result.operation = "t.op";
  result.text = "func.func @f(%a: i32) {\n  \"t.op\"(%a) " +
                std::string((shape >> 7) != 0 ? "// before\n    " : "") + "<" + dictionary +
                "> {t.x = 1 : i32} : (i32) -> ()\n  return\n}\n";
  dictionary_edits_from_bytes(read, written, result);
  result.written = std::move(written);
  return result;
}

inline std::size_t blank_lines(std::string_view text) {
  std::size_t count = 0;
  bool empty = true;
  for (const char c : text) {
    if (c == '\n') {
      count += empty ? 1 : 0;
      empty = true;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      empty = false;
    }
  }
  return count;
}

// Why the output of a case whose property dictionary ends up empty is
// wrong. The dictionary goes whole (MLIR reads `<{}>` as other than none),
// and a comment in it would go with it: such output is refused. Where the
// dictionary starts its line, the line keeps its indentation.
inline std::optional<std::string> emptied_property_failure(
    const DictionaryEditCase& c,
    const std::expected<std::vector<std::uint8_t>, printer::PreserveError>& output) {
  const std::size_t open = c.text.find("<{");
  const std::size_t close = c.text.find("}>") + 2;
  if (!output) {
    return "no output: " + printer::to_string(output.error()) + "\n" + c.text;
  }
  // One a comment stands in stays, emptied, with its comments.
  if (c.text.substr(open, close - open).find("//") != std::string::npos) {
    const std::string written(output->begin(), output->end());
    if (line_comment_texts(written) != line_comment_texts(c.text)) {
      return "an emptied dictionary's comments are lost:\n" + c.text + "output:\n" + written;
    }
    if (written.find("<{") == std::string::npos) {
      return "an emptied dictionary with comments goes:\n" + c.text + "output:\n" + written;
    }
    return std::nullopt;
  }
  std::size_t from = open;
  while (c.text[from - 1] == ' ') {
    --from;
  }
  std::size_t to = close;
  if (c.text[from - 1] == '\n') {
    from = open;
    while (c.text[to] == ' ') {
      ++to;
    }
  }
  const std::string expected = c.text.substr(0, from) + c.text.substr(to);
  const std::string written(output->begin(), output->end());
  if (written != expected) {
    return "the emptied dictionary does not go:\n" + c.text + "output:\n" + written;
  }
  return std::nullopt;
}

// Why the edits of a case fail to keep its layout; none when they keep
// it. The edits set and remove attributes, or properties where `property`
// is set.
inline std::optional<std::string> dictionary_case_failure(const DictionaryEditCase& c,
                                                          bool property, bool multiline) {
  using semantic::RetentionMode;
  static const dialect::DialectRegistry registry = presets_registry({"func", "arith", "cf"});
  auto document = strictly_lowered(c.text, registry, RetentionMode::Hybrid);
  if (!document) {
    return "the text does not lower strictly:\n" + c.text;
  }
  const auto operations = document->live_operations();
  const auto host = std::ranges::find_if(operations, [&](const semantic::OperationId& id) {
    return document->operation_name(id) == c.operation;
  });
  auto editor = semantic::edit::DocumentEditor::open(*document, registry);
  if (host == operations.end() || !editor) {
    return "no operation " + c.operation + " to edit in:\n" + c.text;
  }
  const auto set = [&](const std::string& name, std::string_view value) {
    const semantic::AttributeSpec spec = semantic::AttributeSpec::string(name, value);
    return property ? editor->set_property(*host, spec).has_value()
                    : editor->set_attribute(*host, spec).has_value();
  };
  for (const auto& [name, value] : c.kept) {
    if (!set(name, value)) {
      return "setting " + name + " to its value fails:\n" + c.text;
    }
  }
  for (const std::string& name : c.set) {
    if (!set(name, "s")) {
      return "setting " + name + " fails:\n" + c.text;
    }
  }
  for (const std::string& name : c.removed) {
    if (!(property ? editor->remove_property(*host, name)
                   : editor->remove_attribute(*host, name))) {
      return "removing " + name + " fails:\n" + c.text;
    }
  }
  if (!std::move(*editor).commit()) {
    return "the edits do not commit:\n" + c.text;
  }
  const auto output = printer::preserving_bytes(*document, multiline);
  // The removals come last: a dictionary whose entries are all removed,
  // those set included, ends up empty.
  const auto removed = [&](const std::string& name) {
    return std::ranges::find(c.removed, name) != c.removed.end();
  };
  if (property && std::ranges::all_of(c.written, removed) && std::ranges::all_of(c.set, removed)) {
    return emptied_property_failure(c, output);
  }
  if (!output) {
    return "no output: " + printer::to_string(output.error()) + "\n" + c.text;
  }
  const std::string written(output->begin(), output->end());
  const std::string both = "\nsource:\n" + c.text + "output:\n" + written;
  if (line_comment_texts(written) != line_comment_texts(c.text)) {
    return "a comment is lost or moved:" + both;
  }
  if (blank_lines(written) != blank_lines(c.text)) {
    return "a blank line is lost or added:" + both;
  }
  if (c.set.empty() && c.removed.empty() && written != c.text) {
    return "no value changed, yet the text did:" + both;
  }
  const auto again = strictly_lowered(written, registry, RetentionMode::Semantic);
  if (!again || !printer::compare::structurally_eq(*document, *again)) {
    return "the output does not read back as the edited document:" + both;
  }
  return std::nullopt;
}

// Why the check fails for the case the bytes make; none when it holds.
inline std::optional<std::string> dictionary_edit_failure(std::span<const std::uint8_t> bytes,
                                                          bool multiline) {
  return dictionary_case_failure(dictionary_edit_case(bytes), false, multiline);
}

// The same for the property dictionary the bytes make.
inline std::optional<std::string> property_dictionary_edit_failure(
    std::span<const std::uint8_t> bytes, bool multiline) {
  return dictionary_case_failure(property_dictionary_edit_case(bytes), true, multiline);
}

}  // namespace kavrel::testing
