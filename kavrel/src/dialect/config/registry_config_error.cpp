/*
 * Builds loading errors and renders them as one message. The factory functions pick the chained or
 * the plain alternative by the length of the import chain, and rendering visits whichever
 * alternative is held. Errors made from a bare message are shown verbatim, so their callers must
 * put any chain text into the message themselves.
 */
#include "dialect/config/registry_config_error.hpp"

#include <format>
#include <utility>

#include "dialect/config/path_text.hpp"

namespace kavrel::dialect::config {
namespace {

// Merges several lambdas into one callable whose overloads are chosen by argument type.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

}  // namespace

std::string join_chain_paths(std::span<const std::filesystem::path> paths) {
  std::string joined;
  for (const std::filesystem::path& entry : paths) {
    if (!joined.empty()) {
      joined.append(" -> ");
    }
    joined.append(path_text(entry));
  }
  return joined;
}

std::string display_chain(std::span<const std::filesystem::path> chain) {
  // A chain of one entry is a root file reached without any import, so there is no route to show.
  // Two entries a and b give " (import chain: a -> b)".
  if (chain.size() < 2) {
    return {};
  }
  return std::format(" (import chain: {})", join_chain_paths(chain));
}

// There is no catch-all lambda, so a new alternative in `Variant` fails to compile until it gets
// its text here.
std::string to_string(const RegistryConfigError& error) {
  return std::visit(
      Overloaded{
          [](const RegistryConfigError::Io& e) {
            return std::format("{}: {}", path_text(e.source), e.failure.text);
          },
          [](const RegistryConfigError::Json& e) {
            return std::format("{}: {}", path_text(e.source), json::to_string(e.failure));
          },
          [](const RegistryConfigError::ChainedIo& e) {
            return std::format("{}: {}{}", path_text(e.source), e.failure.text,
                               display_chain(e.chain));
          },
          [](const RegistryConfigError::ChainedJson& e) {
            return std::format("{}: {}{}", path_text(e.source), json::to_string(e.failure),
                               display_chain(e.chain));
          },
          [](const RegistryConfigError::Declarative& e) { return dialect::to_string(e.error); },
          [](const RegistryConfigError::Invalid& e) { return e.message; },
          [](const RegistryConfigError::Limit& e) { return e.message; },
      },
      error.value);
}

RegistryConfigError io_error(std::filesystem::path source, IoFailure failure,
                             std::vector<std::filesystem::path> chain) {
  // The threshold matches `display_chain`: with a chain of two the text has a chain suffix, with
  // one the chain is dropped and `Io` is used.
  if (chain.size() >= 2) {
    return {
        RegistryConfigError::ChainedIo{std::move(source), std::move(failure), std::move(chain)}};
  }
  return {RegistryConfigError::Io{std::move(source), std::move(failure)}};
}

RegistryConfigError json_error(std::filesystem::path source, JsonFailure failure,
                               std::vector<std::filesystem::path> chain) {
  // Same threshold as in `io_error`; it upholds the rule that a chained alternative holds two or
  // more entries.
  if (chain.size() >= 2) {
    return {
        RegistryConfigError::ChainedJson{std::move(source), std::move(failure), std::move(chain)}};
  }
  return {RegistryConfigError::Json{std::move(source), std::move(failure)}};
}

RegistryConfigError invalid_error(std::string message) {
  return {RegistryConfigError::Invalid{std::move(message)}};
}

RegistryConfigError limit_error(std::string message) {
  return {RegistryConfigError::Limit{std::move(message)}};
}

}  // namespace kavrel::dialect::config
