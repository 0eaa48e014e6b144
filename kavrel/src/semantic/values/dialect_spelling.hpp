#pragma once
// The spelling of a dialect type or attribute (`!quant.uniform<...>`,
// `#llvm.tbaa_root<...>`, and an attribute's `: type` after it) as MLIR
// tells two of them apart. A dialect that mlir-opt registers reads the body
// with its own parser, token by token, so white space between two tokens
// makes no difference there: `<i8:f32, {1.0:1,2.0:2}>` and
// `<i8 : f32, {1.0:1, 2.0:2}>` are one value. The body of any other dialect
// is kept as written, so one byte of difference makes two values, as it
// does in mlir-opt with `--allow-unregistered-dialect`; the `: type` after
// it is read token by token all the same.

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/values/value_hash.hpp"

namespace kavrel::semantic::values {

// Whether two spellings of opaque values name one value: the same text once
// white space is taken out wherever it separates nothing, outside the name
// and body of a dialect that mlir-opt does not register. White space stays, as one space,
// where the tokens on its two sides would join without it (`a b`, `1 2`,
// `- >`, `!a.b <`), and inside string literals nothing changes.
bool same_dialect_spelling(std::string_view a, std::string_view b);

// Adds to `hasher` what same_dialect_spelling compares, so that two
// spellings it finds equal hash equally.
void add_dialect_spelling(ValueHasher& hasher, std::string_view text);

// Whether mlir-opt registers the dialect of the value named `name`
// (`!quant.uniform`, `quant.uniform`, the sigil optional), whose body it
// reads token by token.
bool registered_dialect_name(std::string_view name);

// The `//` comments inside the body of the dialect value named `name`
// (`!quant.uniform`, `quant.uniform`, the sigil optional), as offsets into
// `body`, each to the end of its line: MLIR's lexer reads a registered
// dialect's body and skips them as it skips them anywhere else. None in the
// body of a dialect mlir-opt does not register, which it keeps as written,
// nor inside string literals or the bodies of such dialects nested in a
// registered one.
std::vector<std::pair<std::size_t, std::size_t>> dialect_body_comments(std::string_view name,
                                                                       std::string_view body);

}  // namespace kavrel::semantic::values
