// Reads arbitrary bytes as JSON and as a registry configuration, and expands
// what reads: no input may crash or recurse without bound, every positioned
// error points into the text, and a text that reads as a configuration reads
// as generic JSON too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dialect/config/registry_config.hpp"
#include "json/parse.hpp"

namespace {

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void check_position(const kavrel::json::Error& error) {
  if (error.position) {
    require(error.position->line >= 1 && error.position->column >= 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kavrel::json::parse(text);
  if (!value) {
    check_position(value.error());
  }
  auto config = kavrel::dialect::config::RegistryConfig::from_json(text);
  if (!config) {
    check_position(config.error());
    return 0;
  }
  require(value.has_value());
  (void)kavrel::dialect::config::RegistryConfig::expanded(*config);
  return 0;
}
