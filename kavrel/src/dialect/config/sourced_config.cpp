/*
 * Renders a configuration's origin as one string: its source path, then the text of its import
 * chain.
 */
#include "dialect/config/sourced_config.hpp"

#include "dialect/config/path_text.hpp"
#include "dialect/config/registry_config_error.hpp"

namespace kavrel::dialect::config {

std::string source_description(const SourcedConfig& sourced) {
  return path_text(sourced.source) + display_chain(sourced.chain.paths());
}

}  // namespace kavrel::dialect::config
