#pragma once
// The structural check that comparison runs on both documents first.

#include "semantic/document.hpp"

namespace kavrel::printer::compare {

// Whether `document` passes structural validation; a document that fails
// compares unequal to every document, itself included.
bool comparable_structure(const semantic::Document& document);

}  // namespace kavrel::printer::compare
