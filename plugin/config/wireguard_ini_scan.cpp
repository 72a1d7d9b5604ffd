/*
 * Scans WireGuard INI text line by line and reports which required parts it holds.
 * ParseWireGuardIni tracks the current section and gathers each peer in a PeerInProgress, which
 * FinishPeer folds into the result when the next header or the end of the text is reached.
 * ValidateImportedWireGuardConfig turns that result into either a summary or one error naming all
 * the gaps.
 */
#include "plugin/config/wireguard_ini_scan.h"

#include <vector>

#include "plugin/config/ascii_text.h"
#include "plugin/config/json_scan.h"

namespace corvane::plugin {
namespace {

// Kept per peer so that a key in one [Peer] and an endpoint in another do not add up to a complete
// one.
struct PeerInProgress {
  bool publicKey = false;
  bool endpoint = false;
  bool allowedIps = false;
  std::string endpointText;
};

// A [Peer] header with none of the three values does not count as a peer. The endpoint kept is
// that of the first complete peer, and the reset stops values leaking into the next.
void FinishPeer(PeerInProgress &peer, WireGuardIniScan &scan) {
  if (peer.publicKey || peer.endpoint || peer.allowedIps) scan.hasPeer = true;
  if (peer.publicKey && peer.endpoint && peer.allowedIps) {
    scan.hasCompletePeer = true;
    if (scan.endpoint.empty()) scan.endpoint = peer.endpointText;
  }
  peer = PeerInProgress{};
}

}  // namespace

WireGuardIniScan ParseWireGuardIni(std::string_view text) {
  WireGuardIniScan scan;
  std::string section;
  bool inPeer = false;
  PeerInProgress peer;
  for (const std::string_view rawLine : SplitLines(text)) {
    // Only "#" starts a comment here: a ";" may be part of a value.
    const std::string line = TrimWhitespace(rawLine.substr(0, rawLine.find('#')));
    if (line.empty()) continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // A header without "]" is skipped, so the lines after it still belong to the previous
      // section.
      if (close == std::string::npos) continue;
      if (inPeer) FinishPeer(peer, scan);
      section = ToLower(TrimWhitespace(std::string_view(line).substr(1, close - 1)));
      inPeer = section == "peer";
      if (section == "interface") scan.hasInterfaceSection = true;
      continue;
    }
    // Splitting at the first "=" keeps Base64 padding in the value: "PublicKey = abc=" gives
    // "abc=".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = ToLower(TrimWhitespace(std::string_view(line).substr(0, equals)));
    const std::string value = TrimWhitespace(std::string_view(line).substr(equals + 1));
    // A key with nothing after "=" counts as missing.
    if (value.empty()) continue;
    if (section == "interface") {
      if (key == "privatekey") scan.hasPrivateKey = true;
      if (key == "address") {
        scan.hasAddress = true;
        // The first address is kept, while a repeated Endpoint within one peer replaces the
        // earlier one.
        if (scan.address.empty()) scan.address = value;
      }
    } else if (section == "peer") {
      if (key == "publickey") peer.publicKey = true;
      if (key == "endpoint") {
        peer.endpoint = true;
        peer.endpointText = value;
      }
      if (key == "allowedips") peer.allowedIps = true;
    }
  }
  // The last peer has no header after it to close it, so without this call a config ending in its
  // only peer would report none.
  if (inPeer) FinishPeer(peer, scan);
  return scan;
}

// Writes only one of the two strings: error on failure, summary on success. Empty text fails with
// all five parts listed.
bool ValidateImportedWireGuardConfig(const ConnectProfile &profile, std::string &summary,
                                     std::string &error) {
  const WireGuardIniScan scan = ParseWireGuardIni(profile.rawConfig);
  std::vector<std::string> missing;
  if (!scan.hasInterfaceSection) missing.emplace_back("[Interface]");
  if (!scan.hasPrivateKey) missing.emplace_back("Interface PrivateKey");
  if (!scan.hasAddress) missing.emplace_back("Interface Address");
  if (!scan.hasPeer) missing.emplace_back("[Peer]");
  if (!scan.hasCompletePeer) missing.emplace_back("Peer PublicKey, Endpoint, and AllowedIPs");
  if (!missing.empty()) {
    error = "Imported WireGuard config is missing " + JoinWithSeparator(missing) + ".";
    return false;
  }
  summary =
      "WireGuard config validated: address=" + scan.address + "; endpoint=" + scan.endpoint + ".";
  return true;
}

}  // namespace corvane::plugin
