/*
 * Checks the shape of an Xray JSON document by looking up single members.
 * ValidateXrayServiceConfig trims the text, takes out the inbounds and outbounds arrays with
 * FindArray, compares the inbound protocol with "tun" and gathers a one-line summary from the
 * outbounds. The first check that fails sets `error` and returns; `config` and `summary` are
 * written only after all checks have passed.
 */
#include "plugin/config/xray_service_config.h"

#include "plugin/config/ascii_text.h"
#include "plugin/config/json_scan.h"

namespace corvane::plugin {
namespace {

constexpr char kNotIssuedJson[] =
    "Windows Xray expects full JSON generated from /connection-profiles.";
constexpr char kNoInbounds[] = "Generated Xray config must include an inbounds array.";
constexpr char kNoOutbounds[] = "Generated Xray config must include an outbounds array.";
constexpr char kNoTunFirst[] =
    "Generated Xray config must include a TUN inbound as the first inbound.";

// The array member, or the error text that refuses the document.
const char *FindArray(const std::string &document, const char *name, const char *missing,
                      std::string &array) {
  switch (FindJsonMember(document, name, array)) {
    case JsonScan::kMalformed:
      return kNotIssuedJson;
    case JsonScan::kAbsent:
      return missing;
    case JsonScan::kFound:
      break;
  }
  // A member of another kind, such as an object or a string, is reported like a missing one.
  return array.starts_with("[") ? nullptr : missing;
}

}  // namespace

bool ValidateXrayServiceConfig(const ConnectProfile &profile, std::string &config,
                               std::string &summary, std::string &error) {
  std::string document = TrimWhitespace(profile.rawConfig);
  if (document.empty() || document.front() != '{') {
    error = kNotIssuedJson;
    return false;
  }
  std::string inbounds;
  std::string outbounds;
  // The first refusal stands: a document without either array is told about the inbounds.
  const char *refusal = FindArray(document, "inbounds", kNoInbounds, inbounds);
  if (!refusal) refusal = FindArray(document, "outbounds", kNoOutbounds, outbounds);
  if (refusal) {
    error = refusal;
    return false;
  }

  // Members of the inbounds themselves: a "protocol" inside an inbound's
  // settings says nothing about the inbound.
  std::string inboundProtocol;
  // Only kMalformed is refused here; an absent protocol goes on to the comparison below.
  if (ExtractJsonField(inbounds, "protocol", inboundProtocol, 2) == JsonScan::kMalformed) {
    error = kNotIssuedJson;
    return false;
  }
  if (ToLower(inboundProtocol) != "tun") {
    error = kNoTunFirst;
    return false;
  }

  std::string protocol;
  std::string network;
  std::string address;
  // These values feed the summary alone. An absent one is accepted, and an empty text shows as
  // "unknown", but malformed JSON still refuses the document.
  const JsonScan scans[] = {
      ExtractJsonField(outbounds, "protocol", protocol, 2),
      ExtractJsonField(outbounds, "network", network),
      ExtractJsonField(outbounds, "address", address),
  };
  for (const JsonScan scan : scans) {
    if (scan == JsonScan::kMalformed) {
      error = kNotIssuedJson;
      return false;
    }
  }
  const auto orUnknown = [](const std::string &value) {
    return value.empty() ? std::string("unknown") : value;
  };
  summary = "Validated Windows Xray config: inbound=tun; outbound=" + orUnknown(protocol) +
            "; transport=" + orUnknown(network) + "; server=" + orUnknown(address) + ".";
  // Moved last, after the final use of `document`.
  config = std::move(document);
  return true;
}

}  // namespace corvane::plugin
