// The print entry points: the preflight refusals, formatting and I/O
// failures, and files that are replaced whole or not at all.

#include "printer/print_document.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "printer/document_print_support.hpp"
#include "printer/file_replacement.hpp"
#include "support/document_builder.hpp"
#include "support/temp_directory.hpp"

namespace kavrel::testing {
namespace {

namespace fs = std::filesystem;

// Builds small semantic documents, passes them to the print entry points and compares what comes
// back: the error, the string or byte buffer, or the file on disk. The makers below supply a
// document that prints, one that fails midway through its text, and ones that preflight turns away
// as incomplete, invalid or both. The FileReplacement tests drive the lower layer directly: open,
// then write_bytes, then commit, watching the target and the temporary file beside it. Buffers
// keep what was written before a failure, whereas a regular file has to show either its old
// content or the whole new text.
const std::string OLD_CONTENT = "old content\n";

// Prints as `%v0 = "x"() : () -> i32`, a text that several tests compare literally, so a change of
// name or result type here has to be carried into them.
semantic::Document complete_document() {
  DocumentBuilder builder;
  builder.root("x", OpParts().results({builder.integer_type(32)}));
  return std::move(builder).finish();
}

// Complete, but a value the printer cannot write: a wide number whose
// stored text is not UTF-8, in the second operation.
semantic::Document unprintable_document() {
  DocumentBuilder builder;
  // Gives the printer something it can write, so that text is already out when the second
  // operation fails.
  builder.root("first");
  // The byte 0x80 is a UTF-8 continuation byte with no lead byte before it, which makes the text
  // malformed.
  const semantic::AttributeId wide =
      builder.attribute(semantic::AttributeValue::WideNumber{semantic::SharedBytes("0x\x80")},
                        "0x\x80");
  // As an attribute value, the number is reached only after `"second"() {v = ` has been written.
  builder.root("second", OpParts().attribute("v", wide));
  return std::move(builder).finish();
}

// One operand stands for a value that was never defined and points to the diagnostic that says so.
// The two makers below start from this document and change one field each.
semantic::Document incomplete_document() {
  DocumentBuilder builder;
  builder.root("x", OpParts().operands({semantic::ValueReference::unresolved(
                        builder.diagnostic("use of undefined value"))}));
  return std::move(builder).finish();
}

// Complete, but holding an unresolved operand.
semantic::Document invalid_document() {
  semantic::Document document = incomplete_document();
  // The flag now contradicts the unresolved operand. Preflight gets past the completeness check
  // and validation reports the operand as an invalid sentinel.
  document.semantically_complete = true;
  return document;
}

// Incomplete and structurally broken as well: a root list beyond its pool.
semantic::Document incomplete_and_invalid_document() {
  semantic::Document document = incomplete_document();
  // The document has a single root, so a range starting at 1000 lies outside the pool. The
  // completeness flag stays as it was, which lets a test see which of the two checks answers
  // first.
  document.root_operation_range = {1000, 1};
  return document;
}

struct RefusalCase {
  const char* name;
  std::function<semantic::Document()> make;
  // The file name, relative to the test's directory.
  std::string path;
  // The whole text, including the `error: ` that text_or_error puts before the error's own display
  // text.
  std::string error;
};

TEST(PrintDocumentTest, RefusalsLeaveAnExistingFileUntouched) {
  // The first three cases are stopped by preflight, the fourth while formatting, and the last two
  // by the file system. The third expects the plain incomplete text, which fixes the order:
  // completeness is looked at before validity.
  const RefusalCase cases[] = {
      {.name = "incomplete",
       .make = incomplete_document,
       .path = "out.mlir",
       .error = "error: cannot print an incomplete semantic document"},
      {.name = "invalid",
       .make = invalid_document,
       .path = "out.mlir",
       .error = "error: cannot print invalid document: invalid semantic document: an invalid "
                "sentinel appears in a complete document"},
      {.name = "incomplete and invalid",
       .make = incomplete_and_invalid_document,
       .path = "out.mlir",
       .error = "error: cannot print an incomplete semantic document"},
      {.name = "a formatting failure",
       .make = unprintable_document,
       .path = "out.mlir",
       .error = "error: an error occurred when formatting an argument"},
      {.name = "a path in a missing directory",
       .make = complete_document,
       .path = "missing/out.mlir",
       .error = "error: No such file or directory"},
      {.name = "a directory",
       .make = complete_document,
       .path = "existing",
       .error = "error: Is a directory"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so a file damaged by one case cannot affect the next.
    const RefusedWriteDirectory directory(OLD_CONTENT);
    const semantic::Document document = c.make();

    EXPECT_EQ(text_or_error(printer::print_to_file(document, directory.path(c.path), true), ""),
              c.error);
    directory.expect_untouched();
    // Printing must not create missing parent directories; the case with `missing/out.mlir` is the
    // one that could.
    EXPECT_FALSE(fs::exists(directory.path("missing")));
  }
}

TEST(PrintDocumentTest, PreflightRefusesEveryEntryPointAlike) {
  const semantic::Document document = incomplete_document();
  EXPECT_EQ(printer::preflight_print(document),
            std::unexpected(printer::PrintError{printer::PrintError::IncompleteDocument{}}));
  // Starting from a filled buffer shows a refusal that clears the text as well as one that adds to
  // it.
  std::string text = "kept";
  EXPECT_EQ(text_or_error(printer::print_with_registry(document, text, true, true,
                                                       dialect::DialectRegistry::baseline()),
                          ""),
            "error: cannot print an incomplete semantic document");
  EXPECT_EQ(text, "kept");
  std::vector<std::uint8_t> bytes{'k'};
  EXPECT_EQ(text_or_error(printer::print_io(document, bytes, false), ""),
            "error: cannot print an incomplete semantic document");
  EXPECT_EQ(bytes, std::vector<std::uint8_t>{'k'});
  EXPECT_TRUE(printer::preflight_print(complete_document()).has_value());
  const auto invalid = printer::preflight_print(invalid_document());
  ASSERT_FALSE(invalid.has_value());
  // Has to be an ASSERT: std::get on the next line throws if the error holds another alternative.
  ASSERT_EQ(invalid.error().kind(), printer::PrintError::Kind::InvalidDocument);
  EXPECT_EQ(std::get<printer::PrintError::InvalidDocument>(invalid.error().value).error.kind(),
            semantic::ValidationError::Kind::InvalidSentinel);
  std::string invalid_text;
  // Compares the whole result with that of preflight_print, so the validation error inside has to
  // match too, not just the kind.
  EXPECT_EQ(printer::print_with_registry(invalid_document(), invalid_text, true, true,
                                         dialect::DialectRegistry::baseline()),
            invalid);
  std::vector<std::uint8_t> invalid_bytes;
  EXPECT_EQ(printer::print_io(invalid_document(), invalid_bytes, true), invalid);
  EXPECT_TRUE(invalid_text.empty());
  EXPECT_TRUE(invalid_bytes.empty());
}

// The in-memory entry points write straight into the caller's buffer and do not roll back. A
// caller that sees an error has to discard the partial text itself.
TEST(PrintDocumentTest, TextBeforeAFormattingFailureStaysInMemory) {
  const semantic::Document document = unprintable_document();
  std::string text;
  EXPECT_EQ(
      printer::print_with_registry(document, text, true, false, dialect::DialectRegistry::empty()),
      std::unexpected(printer::PrintError{printer::PrintError::Format{}}));
  // The value that cannot be printed writes nothing of itself.
  EXPECT_EQ(text, "\"first\"() : () -> ()\n\"second\"() {v = ");
  std::vector<std::uint8_t> bytes;
  // The byte version must deliver the same prefix as the string version, so nothing written before
  // the failure may be lost on the way to the buffer.
  EXPECT_FALSE(printer::print_io(document, bytes, true).has_value());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

// Neither entry point clears its buffer first. With `false` as the layout flag no newline follows
// the operation either, so the old text and the new stand directly side by side.
TEST(PrintDocumentTest, OutputIsAppended) {
  const semantic::Document document = complete_document();
  std::string text = "before\n";
  ASSERT_TRUE(printer::print_with_registry(document, text, false, false,
                                           dialect::DialectRegistry::empty()));
  EXPECT_EQ(text, "before\n%v0 = \"x\"() : () -> i32");
  std::vector<std::uint8_t> bytes{'>'};
  ASSERT_TRUE(printer::print_io(document, bytes, false));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ">%v0 = \"x\"() : () -> i32");
}

TEST(PrintDocumentTest, AnExistingFileIsReplacedAndKeepsItsMode) {
  TempDirectory directory;
  const fs::path path = directory.write("out.mlir", OLD_CONTENT);
  // This is mode 0640. A file newly created under the common mask 022 would get 0644, so the mode
  // has to be carried over from the old file.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(printer::print_to_file(complete_document(), path, true));
  EXPECT_EQ(read_file(path), "%v0 = \"x\"() : () -> i32\n");
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A single entry means that no temporary file is left next to the target.
  EXPECT_EQ(directory.listing(), std::vector<std::string>{"out.mlir"});
}

TEST(PrintDocumentTest, ANewFileTakesTheCreationMask) {
  TempDirectory directory;
  const mode_t mask = ::umask(022);
  // The mask belongs to the whole process, so it is put back right after the print and before the
  // first ASSERT, which would leave the test early. Read and write for everyone, 0666, less 022
  // gives the 0644 expected below.
  const auto printed =
      printer::print_to_file(complete_document(), directory.path() / "new.mlir", false);
  ::umask(mask);
  ASSERT_TRUE(printed);
  EXPECT_EQ(read_file(directory.path() / "new.mlir"), "%v0 = \"x\"() : () -> i32");
  EXPECT_EQ(fs::status(directory.path() / "new.mlir").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST(PrintDocumentTest, ALinkKeepsPointingAtTheReplacedFile) {
  TempDirectory directory;
  // The target lives in another directory than the link, so a temporary file left beside it would
  // show in the listing at the end.
  const fs::path target = directory.write("real/target.mlir", OLD_CONTENT);
  const fs::path link = directory.path() / "link.mlir";
  fs::create_symlink(target, link);
  ASSERT_TRUE(printer::print_to_file(complete_document(), link, true));
  // A rename onto the link's own path would replace the link with a regular file and leave the
  // target old; the link has to be followed first.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), "%v0 = \"x\"() : () -> i32\n");
  EXPECT_EQ(directory_listing(target.parent_path()), std::vector<std::string>{"target.mlir"});
}

TEST(PrintDocumentTest, AFailedWriteIsTheIoError) {
  // On Linux, each write to this device fails for lack of space; other systems may not have it.
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  // Large enough to pass the adapter's buffer on before the end.
  DocumentBuilder builder;
  // The names alone come to 2000 times 26, or 52,000 bytes.
  for (int i = 0; i < 2000; ++i) {
    builder.root("operation.with.a.long.name");
  }
  const semantic::Document document = std::move(builder).finish();
  EXPECT_EQ(text_or_error(printer::print_to_file(document, "/dev/full", true), ""),
            "error: No space left on device");
  // The 24 bytes of this document can wait in the buffer until the end, so here the error has to
  // come out of the final flush.
  EXPECT_EQ(text_or_error(printer::print_to_file(complete_document(), "/dev/full", true), ""),
            "error: No space left on device");
}

TEST(PrintDocumentTest, ThePreflightedFileWriterLeavesTheCheckToItsCaller) {
  TempDirectory directory;
  DocumentBuilder builder;
  builder.root("x");
  // A diagnostic alone makes the document incomplete for preflight, even with no unresolved value
  // in it.
  builder.diagnostic("a finding that leaves nothing unresolved");
  const semantic::Document document = std::move(builder).finish();
  const fs::path path = directory.path() / "out.mlir";
  EXPECT_FALSE(printer::print_to_file(document, path, true).has_value());
  EXPECT_FALSE(fs::exists(path));
  // Prints the very document that was just refused: this entry point runs no preflight, so its
  // caller must have done so.
  ASSERT_TRUE(printer::print_with_registry_to_preflighted_file(
      document, path, true, true, dialect::DialectRegistry::baseline()));
  EXPECT_EQ(read_file(path), "\"x\"() : () -> ()\n");
}

TEST(FileReplacementTest, NothingChangesUntilTheCommit) {
  TempDirectory directory;
  const fs::path path = directory.write("out.mlir", OLD_CONTENT);
  printer::FileReplacement replacement;
  ASSERT_TRUE(replacement.open(path));
  const std::string temporary = replacement.temporary_path();
  // Being in the target's own directory keeps both on one file system, where a rename swaps the
  // file in a single step; across file systems it would fail.
  EXPECT_EQ(fs::path(temporary).parent_path(), directory.path());
  const std::string_view text = "new";
  ASSERT_TRUE(replacement.write_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  EXPECT_EQ(read_file(path), OLD_CONTENT);
  // The bytes can be read from the file before the commit, so write_bytes does not hold them back.
  EXPECT_EQ(read_file(temporary), "new");
  ASSERT_TRUE(replacement.commit());
  EXPECT_EQ(read_file(path), "new");
  EXPECT_FALSE(fs::exists(temporary));
}

TEST(FileReplacementTest, DroppingOrFailingRemovesTheTemporaryFile) {
  TempDirectory directory;
  const fs::path path = directory.write("out.mlir", OLD_CONTENT);
  {
    // Leaves the scope without a commit, so its destructor has to remove the temporary file.
    printer::FileReplacement dropped;
    ASSERT_TRUE(dropped.open(path));
  }
  EXPECT_EQ(directory.listing(), std::vector<std::string>{"out.mlir"});

  // The rename fails when a directory took the target's place meanwhile.
  const fs::path later = directory.path() / "later.mlir";
  printer::FileReplacement replacement;
  ASSERT_TRUE(replacement.open(later));
  fs::create_directory(later);
  // The entry inside shows afterwards that the failed commit did not clear the directory away.
  fs::create_directory(later / "inside");
  EXPECT_FALSE(replacement.commit().has_value());
  // The replacement is still alive here, so the failed commit itself removed the temporary file,
  // not the destructor.
  EXPECT_EQ(directory.listing(), (std::vector<std::string>{"later.mlir", "out.mlir"}));
  EXPECT_TRUE(fs::is_directory(later / "inside"));
  EXPECT_EQ(read_file(path), OLD_CONTENT);
}

TEST(FileReplacementTest, LongNamesStayWithinTheNameLimit) {
  TempDirectory directory;
  // A name of 250 bytes is allowed, but leaves only 5 before the usual limit of 255. A temporary
  // name made by adding a longer suffix would not open.
  const fs::path path = directory.path() / std::string(250, 'n');
  printer::FileReplacement replacement;
  ASSERT_TRUE(replacement.open(path));
  EXPECT_LE(fs::path(replacement.temporary_path()).filename().string().size(), 255u);
  ASSERT_TRUE(replacement.commit());
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace kavrel::testing
