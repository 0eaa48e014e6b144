#pragma once
// The error of a printing request, and the one failure inside the printer.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "semantic/validation_error.hpp"

namespace kavrel::printer {

// A value, name or reference the printer cannot write, or a write that the
// sink refused. It carries nothing: the request that met it reports
// PrintError::Format, or PrintError::Io when an IoAdapter kept the cause.
struct FormatFailure {
  friend constexpr bool operator==(const FormatFailure&, const FormatFailure&) = default;
};

// Success or a formatting failure: what every printing operation returns.
using PrintStatus = std::expected<void, FormatFailure>;

// `ok` as a status, for chains of writes joined with `&&`.
inline PrintStatus print_status(bool ok) {
  if (ok) {
    return {};
  }
  return std::unexpected(FormatFailure{});
}

// The text of a Format error whose printing stopped because the printing
// thread's stack had no room for the next level of a nested value.
inline constexpr std::string_view PRINT_STACK_EXHAUSTED_MESSAGE =
    "value nests too deep to print on the thread's stack";

struct PrintError {
  // Fixed positions, one per kind.
  enum class Kind : std::uint8_t { IncompleteDocument, InvalidDocument, Format, Io };

  // The document holds lowering or editing diagnostics.
  struct IncompleteDocument {
    friend bool operator==(const IncompleteDocument&, const IncompleteDocument&) = default;
  };
  // The document failed structural validation.
  struct InvalidDocument {
    semantic::ValidationError error;
    friend bool operator==(const InvalidDocument&, const InvalidDocument&) = default;
  };
  // Printing met something it cannot write, or (`stack_exhausted`) a value
  // nested deeper than the thread's stack lets it print.
  struct Format {
    bool stack_exhausted = false;
    friend bool operator==(const Format&, const Format&) = default;
  };
  // The output file could not be opened, written or flushed.
  struct Io {
    std::error_code error;
    friend bool operator==(const Io&, const Io&) = default;
  };

  using Variant = std::variant<IncompleteDocument, InvalidDocument, Format, Io>;
  Variant value;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  friend bool operator==(const PrintError&, const PrintError&) = default;
};

// "cannot print an incomplete semantic document", "cannot print invalid
// document: " with the validation error's text, "an error occurred when
// formatting an argument" (PRINT_STACK_EXHAUSTED_MESSAGE when the stack
// stopped it), or the I/O error's own description.
std::string to_string(const PrintError& error);

}  // namespace kavrel::printer
