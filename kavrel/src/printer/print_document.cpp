/*
 * Runs a Printer over a whole document into a byte array, a string or a file, and turns its bare
 * success or failure into a PrintError. Byte and file output pass through an IoAdapter, whose kept
 * error decides between Io and Format, while string output goes straight to its sink. File output
 * is collected in a FileReplacement, which is committed after printing and flushing have both
 * succeeded.
 */
#include "printer/print_document.hpp"

#include "printer/file_replacement.hpp"
#include "printer/io_adapter.hpp"
#include "printer/preflight.hpp"
#include "printer/printer.hpp"
#include "printer/text_sink.hpp"

namespace kavrel::printer {

namespace {

// What printing through an adapter ends with: the adapter's I/O error
// rather than the formatting failure it caused.
std::expected<void, PrintError> adapter_outcome(const IoAdapter& adapter, const Printer& printer,
                                                PrintStatus printed) {
  // Tested before `printed`, because a refused write makes the printer fail as well; in the other
  // order the error code would be lost behind a Format error.
  if (adapter.error()) {
    return std::unexpected(PrintError{PrintError::Io{*adapter.error()}});
  }
  if (!printed) {
    return std::unexpected(PrintError{PrintError::Format{printer.stack_refused()}});
  }
  return {};
}

}  // namespace

std::expected<void, PrintError> print_io(const semantic::Document& document,
                                         std::vector<std::uint8_t>& bytes, bool multiline) {
  if (auto ready = preflight_print(document); !ready) {
    return ready;
  }
  ByteArraySink byte_sink(bytes);
  IoAdapter adapter(byte_sink);
  Printer printer(document, adapter, multiline, false, dialect::DialectRegistry::empty());
  PrintStatus printed = printer.document();
  // Text printed before a failure is handed on too.
  const PrintStatus flushed = adapter.flush();
  // and_then reaches `flushed` only when printing succeeded, so a good flush cannot hide a
  // formatting failure.
  return adapter_outcome(adapter, printer, printed.and_then([&] { return flushed; }));
}

std::expected<void, PrintError> print_with_registry(const semantic::Document& document,
                                                    std::string& text, bool multiline, bool custom,
                                                    const dialect::DialectRegistry& registry,
                                                    const ProgramPrinter& programs) {
  if (auto ready = preflight_print(document); !ready) {
    return ready;
  }
  StringSink sink(text);
  Printer printer(document, sink, multiline, custom, registry, programs);
  if (!printer.document()) {
    return std::unexpected(PrintError{PrintError::Format{printer.stack_refused()}});
  }
  return {};
}

std::expected<void, PrintError> print_to_file(const semantic::Document& document,
                                              const std::filesystem::path& path, bool multiline,
                                              const support::InterruptCheck& interrupted) {
  if (auto ready = preflight_print(document); !ready) {
    return ready;
  }
  // The callee opens the file without looking at the document's validity, so the preflight has to
  // come before this call.
  return print_with_registry_to_preflighted_file(document, path, multiline, false,
                                                 dialect::DialectRegistry::empty(),
                                                 builtin_program_printer(), interrupted);
}

std::expected<void, PrintError> print_with_registry_to_preflighted_file(
    const semantic::Document& document, const std::filesystem::path& path, bool multiline,
    bool custom, const dialect::DialectRegistry& registry, const ProgramPrinter& programs,
    const support::InterruptCheck& interrupted) {
  FileReplacement file(interrupted);
  if (auto opened = file.open(path); !opened) {
    return std::unexpected(PrintError{PrintError::Io{opened.error()}});
  }
  {
    // This scope destroys the printer and the adapter before the file is committed.
    IoAdapter adapter(file);
    Printer printer(document, adapter, multiline, custom, registry, programs);
    const PrintStatus printed = printer.document();
    auto outcome = adapter_outcome(adapter, printer, printed);
    // Flushing is worthwhile only after a complete print. Its status is dropped because the second
    // adapter_outcome call reads the error from the adapter; with `{}` as the print status, that
    // call can yield only Io or success.
    if (outcome) {
      (void)adapter.flush();
      outcome = adapter_outcome(adapter, printer, {});
    }
    if (!outcome) {
      // The adapter must not hand on more bytes once the file is dropped.
      file.abandon();
      return outcome;
    }
  }
  // Printing has succeeded by now, but the commit can still fail, and that is reported as Io too.
  if (auto committed = file.commit(); !committed) {
    return std::unexpected(PrintError{PrintError::Io{committed.error()}});
  }
  return {};
}

}  // namespace kavrel::printer
