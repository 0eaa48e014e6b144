#pragma once
// The error of a source-preserving output request.

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

#include "semantic/validation_error.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

struct PreserveError {
  // Fixed positions, one per kind.
  enum class Kind : std::uint8_t {
    NotHybrid,
    IncompleteDocument,
    InvalidDocument,
    MissingSourceRange,
    UnknownCustomSyntax,
    Format,
    Io,
    UnwritableOperation,
    DroppedComments,
  };

  // The document keeps no source to preserve (it was lowered without hybrid
  // retention, or an edit inserted or erased an operation).
  struct NotHybrid {
    friend bool operator==(const NotHybrid&, const NotHybrid&) = default;
  };
  // Changes were marked in a document that holds lowering or editing
  // diagnostics.
  struct IncompleteDocument {
    friend bool operator==(const IncompleteDocument&, const IncompleteDocument&) = default;
  };
  // The document failed structural validation.
  struct InvalidDocument {
    semantic::ValidationError error;
    friend bool operator==(const InvalidDocument&, const InvalidDocument&) = default;
  };
  // A changed operation or block whose text cannot be found in the source.
  struct MissingSourceRange {
    friend bool operator==(const MissingSourceRange&, const MissingSourceRange&) = default;
  };
  // A changed part of the source holds a custom operation that was kept as
  // text, which cannot be printed again; the range is that operation's.
  struct UnknownCustomSyntax {
    source::TextRange range;
    friend bool operator==(const UnknownCustomSyntax&, const UnknownCustomSyntax&) = default;
  };
  // A replacement could not be printed; `stack_exhausted` as in
  // PrintError::Format.
  struct Format {
    bool stack_exhausted = false;
    friend bool operator==(const Format&, const Format&) = default;
  };
  // The output file could not be created, written or put in place.
  struct Io {
    std::error_code error;
    friend bool operator==(const Io&, const Io&) = default;
  };

  // A changed operation whose generic form, which the output would have to
  // write, does not say what its text says: it would write the placeholder
  // type where the text writes or implies a type, leave out a region or
  // terminator that its custom form implies, or leave out the inherent
  // attributes or the region order that its custom form implies.
  // `operation` is its name, `line` the line (from 1) where its text starts.
  struct UnwritableOperation {
    enum class Reason : std::uint8_t { PlaceholderType, ImpliedStructure, ImpliedAttributes };
    std::string operation;
    std::uint32_t line = 0;
    Reason reason = Reason::PlaceholderType;
    friend bool operator==(const UnwritableOperation&, const UnwritableOperation&) = default;
  };

  // A changed operation whose text is written anew where the text it
  // replaces holds a comment that the new text would not write again (in
  // a function's argument list, in a dictionary of a form written in
  // generic form). `operation` and `line` as in UnwritableOperation.
  struct DroppedComments {
    std::string operation;
    std::uint32_t line = 0;
    friend bool operator==(const DroppedComments&, const DroppedComments&) = default;
  };

  using Variant =
      std::variant<NotHybrid, IncompleteDocument, InvalidDocument, MissingSourceRange,
                   UnknownCustomSyntax, Format, Io, UnwritableOperation, DroppedComments>;
  Variant value;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  friend bool operator==(const PreserveError&, const PreserveError&) = default;
};

// "source-preserving output requires a hybrid document", "cannot regenerate
// an incomplete semantic document", "cannot preserve invalid document: "
// with the validation error's text, "dirty semantic syntax has no retained
// source range", "dirty replacement at 3..9 contains unknown custom
// syntax", "an error occurred when formatting an argument", the I/O
// error's own description, or "cannot preserve `scf.for` at line 3: its
// generic form would write the placeholder type `!kavrel.unparsed<>` for a
// type the source gives" ("...: its generic form would leave out a region
// or terminator that its custom form implies", "...: its generic form would
// leave out attributes or a region order that its custom form implies"), or
// "cannot preserve `func.func` at line 1: its new text would drop the
// comments written in it".
std::string to_string(const PreserveError& error);

}  // namespace kavrel::printer
