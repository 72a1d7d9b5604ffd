#pragma once

// A backend for protocol tests: the demo catalogue with one location whose servers offer
// three protocol families (WireGuard, sing-box VLESS, Xray), issue answers for the protocol
// each request pins, an address service that sees the tunnel's exit server (or, for the one
// protocol told to fail, the machine's own address), and a speed-test download that can be
// slowed or held for one protocol.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/testing/fake_backend.h"

namespace corvane::ui::testing {

inline constexpr std::int64_t kTestedServerId = 301;
inline constexpr const char *kTestedCity = "New York";

class ProtocolTestBackend {
 public:
  // Installs its answers on the backend (over the demo's).
  explicit ProtocolTestBackend(api::testing::FakeBackend &backend);

  // The protocol (by slug) whose exit the address service does not see as the server's.
  void setFailingExit(std::string slug);
  // Downloads through this protocol's tunnel wait this long before answering.
  void setSlowDownload(std::string slug, std::chrono::milliseconds delay);
  // Downloads are held (answered only after `limit`) while set: a run stays mid-probe.
  void holdDownloads(bool hold) { hold_ = hold; }
  // No tunnel is up any more: the address service sees the machine's own address again.
  void tunnelDown();
  // The slug of the last profile issued.
  std::string currentSlug() const;
  int issuedCount() const { return issued_; }
  // The profile id the last issue answered with.
  std::string currentProfileId() const;

  static std::string issueFor(const std::string &slug, int serial);

 private:
  api::testing::FakeResponse visitor() const;
  api::testing::FakeResponse download(const api::testing::RecordedRequest &request) const;

  mutable std::mutex mutex_;
  std::string current_;
  std::string currentProfile_;
  std::string failingExit_;
  std::string slow_;
  std::chrono::milliseconds slowBy_{0};
  std::atomic<bool> hold_{false};
  std::atomic<int> issued_{0};
};

}  // namespace corvane::ui::testing
