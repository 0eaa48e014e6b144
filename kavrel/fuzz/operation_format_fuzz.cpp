// Compiles arbitrary bytes as a declarative operation format and aborts when
// a compiled format breaks what the custom-form parser relies on: every Open
// closed by a Close of the same kind, one type capture per Types step, the
// text kept as given; or when a refusal has no message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "dialect/format/operation_format.hpp"

namespace {

using kavrel::dialect::format::FormatStep;
using kavrel::dialect::format::OperationFormat;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void check_compiled(const OperationFormat& format, std::string_view text) {
  require(format.text() == text);
  require(!format.steps().empty());
  std::vector<kavrel::representation::SyntaxKind> open;
  std::size_t types = 0;
  for (const FormatStep& step : format.steps()) {
    if (const auto* o = std::get_if<FormatStep::Open>(&step.value)) {
      open.push_back(o->kind);
    } else if (const auto* c = std::get_if<FormatStep::Close>(&step.value)) {
      require(!open.empty() && open.back() == c->kind);
      open.pop_back();
    } else if (const auto* t = std::get_if<FormatStep::Types>(&step.value)) {
      require(types < format.type_captures().size() && format.type_captures()[types] == t->capture);
      ++types;
    }
  }
  require(open.empty());
  require(types == format.type_captures().size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto format = OperationFormat::parse(text);
  if (format) {
    check_compiled(*format, text);
  } else {
    require(!format.error().message.empty());
  }
  return 0;
}
