#pragma once
// Which registry a file, document or registry object uses: one of the three
// process-wide registries, or a custom one shared by reference count.

#include <cstdint>
#include <memory>

#include "dialect/registry.hpp"

namespace kavrel::python {

struct RegistryKind {
  enum class Tag : std::uint8_t { Empty, Core, Baseline, Custom };

  Tag tag = Tag::Empty;
  // Set only for Custom; copying the kind shares the registry.
  std::shared_ptr<const dialect::DialectRegistry> custom;

  static RegistryKind make_custom(dialect::DialectRegistry registry) {
    return {Tag::Custom, std::make_shared<const dialect::DialectRegistry>(std::move(registry))};
  }

  // The registry the kind names; valid while the kind is held. The baseline
  // registry is built on first use, which may happen without the
  // interpreter lock.
  const dialect::DialectRegistry& registry() const {
    switch (tag) {
      case Tag::Core:
        return dialect::DialectRegistry::core();
      case Tag::Baseline:
        return dialect::DialectRegistry::baseline();
      case Tag::Custom:
        return *custom;
      case Tag::Empty:
        break;
    }
    return dialect::DialectRegistry::empty();
  }
};

}  // namespace kavrel::python
