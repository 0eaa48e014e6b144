#pragma once
// Source-preserving output: a document lowered with hybrid retention written
// back as the exact bytes of its source, except that every operation and
// block that an edit changed (the document's dirty sets) is cut out and
// replaced by its freshly printed generic form. An operation written in
// generic form keeps the text of its regions (only the text before and
// after them is printed anew); a change inside them is cut out on its own.
// Comments, blank lines, custom syntax and the source's own value names
// around the changes come out byte for byte, and the replacements name
// values and blocks as the source does (SourceNames), so the output reads
// back as the edited document. A replacement that needs a name the source
// does not write (a result or block the source leaves unnamed) also cuts
// out the text that defines it, so that the fresh name is defined.
//
// A document without changes gives its source at the cost of one copy, even
// when it is incomplete or invalid. With changes, the document must be
// complete and pass structural validation; a request then costs the
// validation, a binary search per changed operation and block, and the
// printing of the replacements (again for each round of definitions that
// fresh names call for, rarely more than one).
//
// `multiline` only shapes the replacement texts (one operation per line,
// each line after the first indented like the source line where the cut
// starts, plus two spaces per level of nesting; or all on one line); the
// rest is the source's.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "printer/preserving/preserve_error.hpp"
#include "printer/preserving/preserving_replacement.hpp"
#include "printer/preserving/source_ranges.hpp"
#include "semantic/document.hpp"
#include "support/interrupt_check.hpp"

namespace kavrel::printer {

// The splices, sorted by start, disjoint, none inside another: a changed
// operation or block inside a changed one is carried by the outer one's
// text. Every replacement has been printed once to prove that it prints.
std::expected<std::vector<PreservingReplacement>, PreserveError> preserving_plan(
    const semantic::Document& document, bool multiline);

// The source with the plan's splices made.
std::expected<std::vector<std::uint8_t>, PreserveError> preserving_bytes(
    const semantic::Document& document, bool multiline);

// preserving_bytes written to the file at `path`, which is replaced whole
// once everything was written (FileReplacement): after any failure an
// existing file is untouched and no other file is left. `interrupted`
// decides whether a system call that a signal interrupted is tried again.
std::expected<void, PreserveError> write_preserving_to_file(
    const semantic::Document& document, const std::filesystem::path& path, bool multiline,
    const support::InterruptCheck& interrupted = {});

// The text that replaces one splice's cut. Fresh names (for values and
// blocks the source does not name) are chosen for this text alone; within
// preserving_bytes they also differ between the texts of one request.
std::expected<std::string, PreserveError> render_replacement(
    const semantic::Document& document, const PreservingReplacement& replacement, bool multiline);

}  // namespace kavrel::printer
