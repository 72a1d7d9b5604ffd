#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace corvane::api {

// Random bytes, injected so tests can fix them.
class CorvaneRandomSource {
 public:
  virtual ~CorvaneRandomSource() = default;
  virtual void fill(std::span<std::uint8_t> out) = 0;

  // The operating system's cryptographically secure source.
  static std::shared_ptr<CorvaneRandomSource> system();
};

}  // namespace corvane::api
