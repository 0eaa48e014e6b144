/*
 * Carries out source-preserving requests by weaving rendered replacement texts into the retained
 * source. The in-memory and the file output both call plan_and_render first and hand its plan to
 * the same splice loop, differing only in the sink that takes the pieces. The plan owns the
 * renderer that holds the texts, so it has to outlive the splice. A planning error returns before
 * any output is started.
 */
#include "printer/preserving/preserving_output.hpp"

#include <span>
#include <string_view>

#include "printer/file_replacement.hpp"
#include "printer/preserving/preserving_plan.hpp"

namespace kavrel::printer {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Hands the output to `write` piece by piece: the source up to each cut,
// the cut's replacement text, and the source after the last cut. Stops at
// the first piece `write` refuses.
template <typename Write>
auto splice(std::string_view source, const RenderedPlan& plan, Write&& write)
    -> decltype(write(std::string_view())) {
  // `cursor` is the first source byte not yet handled, which relies on the cuts being sorted and
  // disjoint. With source `abcdef` and the cut [2, 4) replaced by `XYZ`, the pieces are `ab`,
  // `XYZ` and `ef`.
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < plan.replacements.size(); ++i) {
    const PreservingReplacement& replacement = plan.replacements[i];
    if (auto written = write(source.substr(cursor, replacement.start - cursor)); !written) {
      return written;
    }
    if (auto written = write(plan.text(i)); !written) {
      return written;
    }
    cursor = replacement.end;
  }
  return write(source.substr(cursor));
}

}  // namespace

std::expected<std::vector<PreservingReplacement>, PreserveError> preserving_plan(
    const semantic::Document& document, bool multiline) {
  auto plan = plan_and_render(document, multiline);
  if (!plan) {
    return std::unexpected(plan.error());
  }
  return std::move(plan->replacements);
}

std::expected<std::vector<std::uint8_t>, PreserveError> preserving_bytes(
    const semantic::Document& document, bool multiline) {
  auto plan = plan_and_render(document, multiline);
  if (!plan) {
    return std::unexpected(plan.error());
  }
  // A successful plan implies a retained source, since plan_and_render fails with NotHybrid
  // without one.
  const std::string_view source = document.retained_source->text();
  std::size_t size = source.size();
  for (std::size_t i = 0; i < plan->replacements.size(); ++i) {
    const PreservingReplacement& replacement = plan->replacements[i];
    // The difference may wrap when a text is shorter than its cut, but the unsigned sum still
    // comes out right: 2 bytes for a cut of 5 shrink `size` by 3.
    size += plan->text(i).size() - (replacement.end - replacement.start);
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  (void)splice(source, *plan, [&](std::string_view piece) -> std::expected<void, PreserveError> {
    const auto piece_bytes = bytes_of(piece);
    bytes.insert(bytes.end(), piece_bytes.begin(), piece_bytes.end());
    return {};
  });
  return bytes;
}

std::expected<void, PreserveError> write_preserving_to_file(
    const semantic::Document& document, const std::filesystem::path& path, bool multiline,
    const support::InterruptCheck& interrupted) {
  auto plan = plan_and_render(document, multiline);
  if (!plan) {
    return std::unexpected(plan.error());
  }
  FileReplacement file(interrupted);
  if (auto opened = file.open(path); !opened) {
    return std::unexpected(PreserveError{PreserveError::Io{opened.error()}});
  }
  auto written = splice(document.retained_source->text(), *plan,
                        [&](std::string_view piece) { return file.write_bytes(bytes_of(piece)); });
  if (written) {
    // Committing only after the last piece succeeded keeps a partial output from replacing the
    // file; a failed commit also reaches the abandon below.
    written = file.commit();
  }
  if (!written) {
    file.abandon();
    return std::unexpected(PreserveError{PreserveError::Io{written.error()}});
  }
  return {};
}

std::expected<std::string, PreserveError> render_replacement(
    const semantic::Document& document, const PreservingReplacement& replacement, bool multiline) {
  ReplacementRenderer renderer(document, multiline);
  if (!renderer.render(replacement)) {
    return std::unexpected(PreserveError{PreserveError::Format{renderer.stack_refused()}});
  }
  // The new renderer has rendered one text, hence index 0; the copy outlives the local renderer.
  return std::string(renderer.text(0));
}

}  // namespace kavrel::printer
