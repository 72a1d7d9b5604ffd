/*
 * Provides one shared random source, created on first use, that fills a caller's buffer from the
 * operating system through QRandomGenerator.
 */
#include "client/app/api/corvane_random_source.h"

#include <QRandomGenerator>

namespace corvane::api {
namespace {

class SystemRandomSource final : public CorvaneRandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    // QRandomGenerator::system() reads the operating system's secure source.
    for (std::uint8_t &byte : out) {
      // The bound is exclusive, so values run from 0 to 255 and the cast loses nothing.
      byte = static_cast<std::uint8_t>(QRandomGenerator::system()->bounded(256));
    }
  }
};

}  // namespace

std::shared_ptr<CorvaneRandomSource> CorvaneRandomSource::system() {
  static const std::shared_ptr<CorvaneRandomSource> source = std::make_shared<SystemRandomSource>();
  return source;
}

}  // namespace corvane::api
