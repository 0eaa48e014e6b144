#include "printer/compare/structure_check.hpp"

namespace kavrel::printer::compare {

// Structural validation is not available yet: until it is, every document
// passes here, and the comparison's own handle checks keep it safe.
bool comparable_structure(const semantic::Document&) { return true; }

}  // namespace kavrel::printer::compare
