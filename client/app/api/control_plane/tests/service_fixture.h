#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/control_plane/tests/backend_fixture.h"

namespace corvane::api::testing {

// One server offering one protocol: enough for the catalogue to list a profile.
inline constexpr const char *kSummaryWithServer =
    R"({"data":{"servers":[{"slug":"fra-1","name":"Frankfurt 1","protocols":[{"id":1}]}],
        "security_policy":{"version":1}}})";

// A control-plane service over the fixture's backend (and any extra ones, as further base
// addresses) on the fake clock.
class ServiceFixture : public BackendFixture {
 public:
  std::shared_ptr<ControlPlaneService> makeService(std::vector<const FakeBackend *> extra = {}) {
    std::vector<const FakeBackend *> backends{&backend};
    backends.insert(backends.end(), extra.begin(), extra.end());
    // As the application starts: the build's addresses led by those the backend announced.
    auto store = makeStore();
    return ControlPlaneService::create(
        store->loadApiConfig(configFor(backends)), logs.callback(), testMetadata(), store,
        ControlPlaneService::Environment{clock, random, [] { return std::string("CET"); }});
  }

  void scriptGuest(const std::vector<std::string> &tokens) {
    std::vector<FakeResponse> answers;
    for (const auto &token : tokens) {
      answers.push_back(
          FakeResponse::json(200, R"({"data":{"credential":{"token":")" + token + R"("}}})"));
    }
    backend.on("POST", "/api/v1/guest/bootstrap", answers);
  }

  void storeAccount(const std::string &token, std::optional<int> userId) {
    AccountStore accounts(preferences, secure);
    Json user = Json::object();
    if (userId) user["id"] = *userId;
    accounts.saveAuthSession({token, user});
    accounts.saveRegisteredDevice(
        RegisteredDevice{StoredCredential{"device-" + token, std::nullopt}, Json::object()});
  }

  std::size_t count(const char *method, const char *path) const {
    return backend.requests(method, path).size();
  }
};

}  // namespace corvane::api::testing
