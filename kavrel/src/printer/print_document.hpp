#pragma once
// Whole-document output: into a byte array, a string or a file, in
// canonical form (every operation generic) or in custom form (operations
// that the registry describes in their custom syntax).
//
// Each entry point but the preflighted file writer runs preflight_print
// first and prints nothing when it refuses. `multiline` chooses one
// operation per line with indentation and a final line feed, or everything
// on one line. A formatting failure is PrintError::Format; a refused write
// of a file is PrintError::Io.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "dialect/registry.hpp"
#include "printer/preflight.hpp"
#include "printer/print_error.hpp"
#include "printer/program_printer.hpp"
#include "semantic/document.hpp"
#include "support/interrupt_check.hpp"

namespace kavrel::printer {

// Appends the canonical form to `bytes`; text written before a formatting
// failure stays.
std::expected<void, PrintError> print_io(const semantic::Document& document,
                                         std::vector<std::uint8_t>& bytes, bool multiline);

// Appends the custom form under `registry` (custom set) or the canonical
// form to `text`; text written before a formatting failure stays.
std::expected<void, PrintError> print_with_registry(
    const semantic::Document& document, std::string& text, bool multiline, bool custom,
    const dialect::DialectRegistry& registry,
    const ProgramPrinter& programs = builtin_program_printer());

// Writes the canonical form to the file at `path`. The file is replaced
// whole once everything was printed (FileReplacement): after any failure
// (refusal, formatting, I/O) an existing file is untouched and no other
// file is left. `interrupted` decides whether a system call that a signal
// interrupted is tried again.
std::expected<void, PrintError> print_to_file(const semantic::Document& document,
                                              const std::filesystem::path& path, bool multiline,
                                              const support::InterruptCheck& interrupted = {});

// print_to_file with a form and registry of the caller's choice and
// without the preflight, which the caller has run.
std::expected<void, PrintError> print_with_registry_to_preflighted_file(
    const semantic::Document& document, const std::filesystem::path& path, bool multiline,
    bool custom, const dialect::DialectRegistry& registry,
    const ProgramPrinter& programs = builtin_program_printer(),
    const support::InterruptCheck& interrupted = {});

}  // namespace kavrel::printer
