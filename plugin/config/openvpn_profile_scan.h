#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plugin/config/connect_profile.h"

namespace corvane::plugin {

// What the line scanner learnt of an imported OpenVPN profile.
struct OpenVpnProfileScan {
  bool hasClient = false;
  bool hasRemote = false;
  bool devTun = false;
  bool devTap = false;
  // Credentials would come from a file or a prompt, which nobody answers.
  bool authUserPassRequested = false;
  bool authUserPassInline = false;
  bool referencesExternalFiles = false;
  bool askpass = false;
  std::string remoteHost;
  std::string remotePort;
  // Named on that remote line, empty when it names none; it wins over `proto`.
  std::string remoteProto;
  std::string proto = "udp";
  // Directive names as written, in order, repeats kept.
  std::vector<std::string> externalFileDirectives;
};

// Certificate, key and secret directives that may name a file.
bool IsExternalFileDirective(std::string_view directive);
// Tags of the inline blocks whose contents are never parsed.
bool IsInlineBlockTag(std::string_view tag);

// Never fails: whatever it cannot read it skips.
OpenVpnProfileScan ScanOpenVpnProfile(std::string_view text);

// Accepts a self-contained TUN client profile: every certificate, key and
// credential inline, nothing that waits for a file or a prompt. On success sets
// `summary`; on failure sets `error` to a sentence the user can act on.
bool ValidateImportedOpenVpnConfig(const ConnectProfile &profile, std::string &summary,
                                   std::string &error);

}  // namespace corvane::plugin
