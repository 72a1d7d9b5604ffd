/*
 * Plays the server side of a protocol test, with answers that follow the last profile issued. The
 * catalogue is built once in the constructor; an issue request then records its protocol and
 * profile id, and the address and download handlers read that record to choose their answers.
 * Tests and handlers share this state: the strings and the slow-down delay under one mutex, the
 * counter and the hold flag as atomics. The handlers capture `this`, so the object has to live
 * while requests can still arrive.
 */
#include "client/ui/testing/protocol_test_fixture.h"

#include "client/app/api/testing/demo_backend/demo_catalog.h"
#include "client/ui/testing/issued_profiles.h"
#include "client/ui/testing/running_app.h"

namespace corvane::ui::testing {
namespace {

using api::Json;
using api::testing::FakeResponse;
using api::testing::RecordedRequest;

// `slug` doubles as the protocol type and `id` as the preference rank, so New York's three
// protocols rank 1, 4 and 8.
Json protocolObject(int id, const char *slug, const char *name, const char *format) {
  return {{"id", id},
          {"slug", slug},
          {"name", name},
          {"protocol_type", slug},
          {"config_format", format},
          {"category", "standard"},
          {"preference", {{"rank", id}}},
          {"access", {{"can_connect", true}, {"guest_allowed", true}, {"reason", nullptr}}}};
}

// New York's servers offer WireGuard, VLESS and Xray.
Json summary() {
  Json document = api::demo::demoAccessSummary();
  Json &data = document["data"];
  const Json xray = protocolObject(8, "xray", "Xray VLESS", "xray");
  // Xray joins the document's own protocol list as well as New York's servers, so both hold the
  // same object.
  data["protocols"].push_back(xray);
  for (Json &server : data["servers"]) {
    if (server["region"]["slug"] != "us-nyc") continue;
    server["protocols"] = Json::array({protocolObject(1, "wireguard", "WireGuard", "wireguard"),
                                       protocolObject(4, "vless", "VLESS Reality", "json"), xray});
  }
  return document;
}

// The first value of `key` anywhere in the document.
std::optional<Json> find(const Json &value, const std::string &key) {
  if (value.is_object()) {
    // A key at this level wins over a nested one: looking for "k" in {"a": {"k": 1}, "k": 2} gives
    // 2.
    if (value.contains(key)) return value[key];
    for (const auto &[name, item] : value.items()) {
      if (auto found = find(item, key)) return found;
    }
  } else if (value.is_array()) {
    for (const Json &item : value) {
      if (auto found = find(item, key)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

ProtocolTestBackend::ProtocolTestBackend(api::testing::FakeBackend &backend) {
  backend.on("GET", "/api/v1/access/summary", FakeResponse::json(200, summary().dump()));
  backend.onRequest("POST", kIssuePath, [this](const RecordedRequest &request) {
    // With exceptions off, a malformed body parses to a discarded value, in which find() finds
    // nothing, so the answer falls back to WireGuard.
    const Json body = Json::parse(request.body, nullptr, false);
    const std::optional<Json> slug = find(body, "protocol_slug");
    const std::string chosen =
        slug && slug->is_string() ? slug->get<std::string>() : std::string("wireguard");
    const int serial = ++issued_;
    const std::string answer = issueFor(chosen, serial);
    {
      std::lock_guard lock(mutex_);
      current_ = chosen;
      // Read back from the finished answer, so the stored id includes the serial suffix.
      currentProfile_ = Json::parse(answer)["data"]["profile_id"].get<std::string>();
    }
    return FakeResponse::json(201, answer);
  });
  backend.onRequest("GET", "/api/v1/network/visitor",
                    [this](const RecordedRequest &) { return visitor(); });
  backend.onRequest("GET", "/__down",
                    [this](const RecordedRequest &request) { return download(request); });
}

void ProtocolTestBackend::setFailingExit(std::string slug) {
  std::lock_guard lock(mutex_);
  failingExit_ = std::move(slug);
}

void ProtocolTestBackend::setSlowDownload(std::string slug, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  slow_ = std::move(slug);
  slowBy_ = delay;
}

void ProtocolTestBackend::tunnelDown() {
  std::lock_guard lock(mutex_);
  // Only the slug is cleared: currentProfileId() still gives the last issued id.
  current_.clear();
}

std::string ProtocolTestBackend::currentSlug() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::string ProtocolTestBackend::currentProfileId() const {
  std::lock_guard lock(mutex_);
  return currentProfile_;
}

FakeResponse ProtocolTestBackend::visitor() const {
  std::lock_guard lock(mutex_);
  // With "vless" set to fail, a current "xray" gets the VPN address, while "vless" or no tunnel
  // gets the machine's own.
  const bool own = current_.empty() || current_ == failingExit_;
  Json data = {
      {"visitor_ip", (own ? RunningApp::ownAddress() : RunningApp::vpnAddress()).toStdString()},
      {"is_behind_corvane", !own}};
  if (!own) data["matched_server"] = {{"id", kTestedServerId}, {"slug", "us-nyc-1"}};
  return FakeResponse::json(200, Json{{"data", data}}.dump());
}

FakeResponse ProtocolTestBackend::download(const RecordedRequest &request) const {
  FakeResponse answer = RunningApp::speedTestAnswer(request);
  std::lock_guard lock(mutex_);
  // The hold sets the delay and the slow-down adds to it: held and slowed by 500 ms makes 20.5 s.
  if (hold_) answer.delayBeforeHeaders = std::chrono::seconds(20);
  // Without the empty check, an unset `slow_` would match the empty slug left by tunnelDown().
  if (!slow_.empty() && current_ == slow_) answer.delayBeforeHeaders += slowBy_;
  return answer;
}

std::string ProtocolTestBackend::issueFor(const std::string &slug, int serial) {
  const Json server = {{"id", kTestedServerId}, {"slug", "us-nyc-1"}, {"name", "New York 1"}};
  Json answer;
  if (slug == "vless") {
    answer = Json::parse(singBoxIssue());
  } else if (slug == "xray") {
    const Json config = {
        {"outbounds",
         {{{"protocol", "vless"},
           {"tag", "proxy"},
           {"settings",
            {{"vnext",
              {{{"address", "127.0.0.1"},
                {"port", 8443},
                {"users", {{{"id", "8a6f0c3e-6a55-4e8e-9a43-2f6d1f0c9a11"}}}}}}}}}}}},
        // The stand-in engine brings up the adapter the service waits for.
        {"standIn", {{"adapter", {{"name", "corvane-xray0"}}}}}};
    answer = {{"data",
               {{"profile_id", "prof-xray"},
                {"protocol",
                 {{"id", 8},
                  {"slug", "xray"},
                  {"name", "Xray VLESS"},
                  {"protocol_type", "xray"},
                  {"config_format", "xray"}}},
                {"client_config", config.dump()}}}};
  } else {
    // Any other slug, even an unknown one, gets a WireGuard profile.
    answer = Json::parse(wireGuardIssue());
  }
  answer["data"]["server"] = server;
  // The serial keeps ids of repeated issues apart: the third issue, if for Xray, is "prof-xray-3".
  answer["data"]["profile_id"] =
      answer["data"]["profile_id"].get<std::string>() + "-" + std::to_string(serial);
  return answer.dump();
}

}  // namespace corvane::ui::testing
