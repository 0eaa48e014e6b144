// Source-preserving output of any parsed text, kept as a flat hybrid
// document (one operation per operation node, with results for the result
// groups it writes, each using an earlier result), with operations marked
// changed by the input's last bytes. No request may crash. Without changes
// the output is the source; with changes it is the source with each planned
// range, sorted, disjoint and inside the source, replaced by that range's
// replacement text, which reads back with no diagnostic, as does the text
// of each replacement rendered alone.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "parser/parsed_file.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "printer/preserving/preserving_plan.hpp"
#include "semantic/document.hpp"
#include "support/flat_hybrid_document.hpp"
#include "support/parses_cleanly.hpp"

namespace {

namespace printer = kavrel::printer;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // Integers come from the end of the input, the text is the rest.
  const std::uint64_t marks = provider.ConsumeIntegral<std::uint64_t>();
  const bool multiline = provider.ConsumeBool();
  const std::vector<std::uint8_t> text = provider.ConsumeRemainingBytes<std::uint8_t>();
  const auto parsed = kavrel::parser::ParsedFile::parse(text);
  if (!parsed) {
    return 0;
  }
  auto made = kavrel::testing::flat_hybrid_document(*parsed, true);
  if (!made) {
    return 0;
  }
  kavrel::semantic::Document& document = *made;
  const std::string source(document.retained_source->text());

  const auto unchanged = printer::preserving_bytes(document, multiline);
  check(unchanged && std::string(unchanged->begin(), unchanged->end()) == source);

  for (std::size_t i = 0; i < document.operations.size(); ++i) {
    if ((marks >> (i % 64)) & 1) {
      document.dirty_operations.insert(document.operations[i].id);
    }
  }
  const auto plan = printer::preserving_plan(document, multiline);
  const auto bytes = printer::preserving_bytes(document, multiline);
  check(plan.has_value() == bytes.has_value());
  if (!plan) {
    check(plan.error() == bytes.error());
    return 0;
  }
  check(plan->empty() == document.dirty_operations.empty());
  // The texts of one request: fresh names agree across its replacements,
  // which texts rendered one by one need not.
  const auto rendered = printer::plan_and_render(document, multiline);
  check(rendered.has_value() && rendered->replacements == *plan);
  std::string expected;
  std::uint32_t cursor = 0;
  for (std::size_t i = 0; i < plan->size(); ++i) {
    const printer::PreservingReplacement& replacement = (*plan)[i];
    check(replacement.start >= cursor && replacement.start <= replacement.end &&
          replacement.end <= source.size());
    const std::string text_of(rendered->text(i));
    check(kavrel::testing::parses_cleanly(text_of));
    check(multiline || text_of.find('\n') == std::string::npos);
    const auto alone = printer::render_replacement(document, replacement, multiline);
    check(alone.has_value() && kavrel::testing::parses_cleanly(*alone));
    expected += source.substr(cursor, replacement.start - cursor) + text_of;
    cursor = replacement.end;
  }
  expected += source.substr(cursor);
  check(std::string(bytes->begin(), bytes->end()) == expected);
  return 0;
}
