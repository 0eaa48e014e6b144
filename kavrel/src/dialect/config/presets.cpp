/*
 * Answers queries on the preset table by linear scan: names come out in table order, and a lookup
 * needs an exact match or yields nullopt.
 */
#include "dialect/config/presets.hpp"

namespace kavrel::dialect::config {

std::array<std::string_view, PRESET_COUNT> preset_names() {
  std::array<std::string_view, PRESET_COUNT> names;
  for (std::size_t i = 0; i < PRESET_COUNT; ++i) {
    names[i] = PRESETS[i].name;
  }
  return names;
}

std::optional<std::string_view> preset_text(std::string_view name) {
  for (const Preset& preset : PRESETS) {
    if (preset.name == name) {
      return preset.text;
    }
  }
  return std::nullopt;
}

}  // namespace kavrel::dialect::config
