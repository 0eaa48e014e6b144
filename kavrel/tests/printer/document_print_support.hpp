#pragma once
// Helpers of the document printing tests: printing a whole document through
// each entry point at once, and reading printed text back with the parser.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parsed_file.hpp"
#include "printer/print_document.hpp"
#include "printer/printer.hpp"
#include "printer/value_print_support.hpp"
#include "semantic/document.hpp"
#include "support/temp_directory.hpp"

namespace kavrel::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory for a write that must be refused: it holds the file
// `out.mlir` with `old_content` and the directory `existing`.
// `expect_untouched()` checks that the file still holds its old content and
// that no entry was added or removed.
class RefusedWriteDirectory {
 public:
  explicit RefusedWriteDirectory(std::string_view old_content)
      : old_content_(old_content), old_file_(directory_.write("out.mlir", old_content)) {
    std::filesystem::create_directory(directory_.path() / "existing");
    before_ = directory_.listing();
  }

  std::filesystem::path path(const std::filesystem::path& relative) const {
    return directory_.path() / relative;
  }

  void expect_untouched() const {
    EXPECT_EQ(read_file(old_file_), old_content_);
    EXPECT_EQ(directory_.listing(), before_);
  }

 private:
  TempDirectory directory_;
  std::string old_content_;
  std::filesystem::path old_file_;
  std::vector<std::string> before_;
};

// A print's text, or "error: " and the error's text.
inline std::string text_or_error(const std::expected<void, printer::PrintError>& printed,
                                 std::string text) {
  return printed ? text : "error: " + printer::to_string(printed.error());
}

// The canonical form of `document` through the string, byte-array and file
// entry points, which must agree on the bytes and the outcome; the string's
// text, or its error.
inline std::string canonical_text(const semantic::Document& document, bool multiline = true) {
  std::string text;
  const auto through_string = printer::print_with_registry(document, text, multiline, false,
                                                           dialect::DialectRegistry::empty());
  std::vector<std::uint8_t> bytes;
  const auto through_bytes = printer::print_io(document, bytes, multiline);
  EXPECT_EQ(through_bytes, through_string);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
  TempDirectory directory;
  const std::filesystem::path path = directory.path() / "out.mlir";
  const auto through_file = printer::print_to_file(document, path, multiline);
  EXPECT_EQ(through_file, through_string);
  if (through_file) {
    EXPECT_EQ(read_file(path), text);
  }
  return text_or_error(through_string, text);
}

// The custom form under `registry` through the string entry point.
inline std::string custom_text(
    const semantic::Document& document, const dialect::DialectRegistry& registry,
    const printer::ProgramPrinter& programs = printer::builtin_program_printer(),
    bool multiline = true) {
  std::string text;
  const auto printed =
      printer::print_with_registry(document, text, multiline, true, registry, programs);
  return text_or_error(printed, text);
}

// Runs `print(printer)` on a fresh multiline canonical printer over a
// string.
template <typename Print>
Printed with_printer(const semantic::Document& document, Print&& print, bool multiline = true) {
  Printed written;
  printer::StringSink sink(written.text);
  printer::Printer printer(document, sink, multiline, false, dialect::DialectRegistry::empty());
  written.ok = print(printer).has_value();
  sink.finish();
  return written;
}

// The parser's findings on `text`: lexer and parser diagnostics, one line
// each; empty when it reads cleanly.
inline std::string parse_findings(std::string_view text) {
  const auto parsed = parser::ParsedFile::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!parsed) {
    return "the file could not be parsed at all";
  }
  std::string findings;
  for (const auto& diagnostic : parsed->syntax.lexer_diagnostics) {
    findings += "lexer diagnostic at " + std::to_string(diagnostic.start) + "\n";
  }
  for (const auto& diagnostic : parsed->syntax.diagnostics) {
    findings += parser::debug_text(diagnostic.kind) + " at " +
                std::to_string(diagnostic.range.start) + ": " +
                std::string(text.substr(diagnostic.range.start, 40)) + "\n";
  }
  return findings;
}

}  // namespace kavrel::testing
