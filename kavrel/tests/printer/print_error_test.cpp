// The display texts of the printing error.

#include "printer/print_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace kavrel::printer {
namespace {

// Pairs PrintError alternatives with the kind and display text they must report, and checks how a
// flag becomes a print status. The expected texts are exact, because callers show them to the user
// after a prefix such as `error: `.
struct ErrorCase {
  PrintError error;
  PrintError::Kind kind;
  std::string text;
};

TEST(PrintErrorTest, EveryVariantHasItsText) {
  // The Io text is whatever this code's message() gives, so the table compares with that, and the
  // last check pins the actual wording.
  const std::error_code missing(ENOENT, std::generic_category());
  const std::vector<ErrorCase> cases = {
      {{PrintError::IncompleteDocument{}},
       PrintError::Kind::IncompleteDocument,
       "cannot print an incomplete semantic document"},
      {{PrintError::InvalidDocument{{semantic::ValidationError::ParentMismatch{}}}},
       PrintError::Kind::InvalidDocument,
       "cannot print invalid document: invalid semantic document: parent and child references "
       "disagree"},
      {{PrintError::Format{}},
       PrintError::Kind::Format,
       "an error occurred when formatting an argument"},
      {{PrintError::Io{missing}}, PrintError::Kind::Io, missing.message()},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(to_string(c.error), c.text);
  }
  EXPECT_EQ(to_string(PrintError{PrintError::Io{missing}}), "No such file or directory");
}

TEST(PrintErrorTest, StatusFromAFlag) {
  // Success carries no value; false becomes an error.
  EXPECT_TRUE(print_status(true).has_value());
  EXPECT_FALSE(print_status(false).has_value());
}

}  // namespace
}  // namespace kavrel::printer
