#pragma once
// The file metadata sections (`{-# dialect_resources: {...} #-}`) that the
// printer writes after the operations: the resource blobs that
// `dense_resource<...>` attributes name are part of the program.

#include <string>
#include <string_view>

#include "semantic/document.hpp"

namespace kavrel::printer::compare {

// The section's text without its layout: comments dropped, and white space
// outside strings kept only as one space between two words it separates.
std::string without_layout(std::string_view text);

// Whether both documents hold the same sections in the same order, each
// equal up to layout and comments.
bool equal_file_metadata(const semantic::Document& first, const semantic::Document& second);

}  // namespace kavrel::printer::compare
