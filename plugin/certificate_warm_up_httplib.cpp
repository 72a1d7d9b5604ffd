/*
 * Sends the warm-up request with cpp-httplib, choosing a TLS or a plain client by the scheme and
 * discarding the result.
 */
#include "plugin/certificate_warm_up.h"

#include <httplib.h>

namespace corvane::plugin {

void SendWarmUpRequest(const std::string &url) {
  const auto target = SplitWarmUpUrl(url);
  if (!target) return;
  const httplib::Headers headers = {{"User-Agent", kWarmUpUserAgent}};
  // SSLClient derives from ClientImpl, so one lambda serves both. Each limit covers its own phase,
  // so a slow server can hold the call for longer than 5 seconds in total.
  const auto send = [&](httplib::ClientImpl &client) {
    client.set_connection_timeout(kWarmUpTimeoutSeconds, 0);
    client.set_read_timeout(kWarmUpTimeoutSeconds, 0);
    client.set_write_timeout(kWarmUpTimeoutSeconds, 0);
    client.set_keep_alive(false);
    client.Head(target->path, headers);
  };
  try {
    if (target->secure) {
      httplib::SSLClient client(target->host, target->port);
      client.enable_server_certificate_verification(true);
      send(client);
    } else {
      httplib::ClientImpl client(target->host, target->port);
      send(client);
    }
  } catch (...) {
    // A warm-up never reports anything.
  }
}

}  // namespace corvane::plugin
