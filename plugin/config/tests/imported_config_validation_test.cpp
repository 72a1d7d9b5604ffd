/*
 * Runs imported OpenVPN and WireGuard texts through their validators and compares the exact
 * sentence that comes back. Both validators take a ConnectProfile, answer with a bool and write
 * either a summary or an error. A table row holds the text, the expected answer and the expected
 * sentence; ExpectValidation makes the call and checks which string was written. Since whole
 * sentences are compared, a changed message in a validator has to be changed here too. Two further
 * tests look at the fields a profile scan records and at the name lookups.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugin/config/openvpn_profile_scan.h"
#include "plugin/config/wireguard_ini_scan.h"

namespace corvane::plugin {
namespace {

struct ValidationCase {
  const char *label;
  std::string config;
  bool ok;
  // The summary on success, the error on failure.
  std::string text;
};

// Any callable that takes the profile, summary and error and returns a bool fits, which lets the
// OpenVPN and WireGuard tables share these checks.
template <typename Validate>
void ExpectValidation(const ValidationCase &c, Validate validate) {
  ConnectProfile profile;
  profile.rawConfig = c.config;
  // Both outputs start with fillers instead of empty, so a validator that clears or writes the
  // string it should leave alone is caught, as is one that appends instead of replacing.
  std::string summary = "summary untouched";
  std::string error = "error untouched";
  EXPECT_EQ(validate(profile, summary, error), c.ok) << c.label;
  EXPECT_EQ(c.ok ? summary : error, c.text) << c.label;
  EXPECT_EQ(c.ok ? error : summary, c.ok ? "error untouched" : "summary untouched") << c.label;
}

// The missing items are named in a fixed order, whatever the file looks like: a profile with only
// client ends in "remote, dev tun".
const char kOpenVpnMissingAll[] = "Imported OpenVPN config is missing client, remote, dev tun.";
const char kOpenVpnTap[] =
    "Imported OpenVPN config uses TAP/layer-2 mode. CorvaneVPN only supports TUN/layer-3 OpenVPN "
    "profiles.";
const char kOpenVpnAskpass[] =
    "Imported OpenVPN config requires an encrypted private-key password. That credential flow is "
    "not wired yet.";
const char kOpenVpnPrompt[] =
    "Imported OpenVPN config asks for username/password from an external file or prompt. Embed "
    "credentials with <auth-user-pass> for now.";

// The list names the directives in file order and in the file's own letter case, so CA and a later
// ca both appear.
std::string OpenVpnFiles(const std::string &list) {
  return "Imported OpenVPN config references external certificate/key files (" + list +
         "). Import a self-contained .ovpn with inline blocks instead.";
}

// Ends in a newline so that a row can append directives, each starting on a line of its own.
const std::string kClient = "client\nremote vpn.example.net 1194\ndev tun\n";

// Several rows fix which complaint wins when more than one applies. Missing basics come before the
// TAP error: with only dev tap0 the answer is a missing dev tun. File references come before
// askpass, and askpass before the credentials prompt. Reordering the validator's checks would
// change these answers.
TEST(OpenVpnConfigValidationTest, AcceptsOnlySelfContainedTunClientProfiles) {
  // A file directive is listed only if its argument is a file and not an inline marker: from CA
  // ca.crt, cert [inline], key inline, a bare ca, tls-crypt ta.key and ca again.crt, the list is
  // CA, tls-crypt, ca. For auth-user-pass the order matters: a later inline block satisfies an
  // earlier directive, but a directive after the block asks for a prompt again. The reported
  // protocol comes from the first remote line if it names one, else from the last proto line, else
  // it is udp.
  const ValidationCase cases[] = {
      {"minimal", kClient, true,
       "OpenVPN config validated: remote=vpn.example.net:1194; proto=udp; auth=profile/autologin; "
       "dev=tun."},
      {"empty", "", false, kOpenVpnMissingAll},
      {"only whitespace", " \r\n\t\n", false, kOpenVpnMissingAll},
      // A line of white space other than blanks and tabs holds no directive.
      {"vertical tab and form feed lines",
       "client\ndev tun\nremote vpn.example.net 1194\n\v\n\f\n \v\t\f \n\v# note\n", true,
       "OpenVPN config validated: remote=vpn.example.net:1194; proto=udp; "
       "auth=profile/autologin; dev=tun."},
      {"first remote wins, port optional, last proto wins",
       "client\r\nremote a.example\r\nremote b.example 443\r\nproto tcp\r\nproto tcp-client\r\n"
       "dev tun0\r\n",
       true,
       "OpenVPN config validated: remote=a.example; proto=tcp-client; auth=profile/autologin; "
       "dev=tun."},
      {"remote without host", "client\nremote\ndev tun\n", false,
       "Imported OpenVPN config is missing remote."},
      {"dev-type tun0 is no tun", "client\nremote h 1\ndev-type tun0\n", false,
       "Imported OpenVPN config is missing dev tun."},
      {"dev-type tun counts", "client\nremote h 1\ndev mydev\ndev-type TUN\n", true,
       "OpenVPN config validated: remote=h:1; proto=udp; auth=profile/autologin; dev=tun."},
      {"tap device only", "client\nremote h 1\ndev tap0\n", false,
       "Imported OpenVPN config is missing dev tun."},
      {"tun and tap", "client\nremote h 1\ndev tun\ndev-type tap\n", false, kOpenVpnTap},
      {"file references listed in order, as written",
       "client\nremote h 1\ndev tun\nCA ca.crt\ncert [inline]\nkey inline\nca\n"
       "tls-crypt ta.key\nca again.crt\n",
       false, OpenVpnFiles("CA, tls-crypt, ca")},
      {"comments cut before tokens",
       "client # comment\nremote h 1 ; comment\ndev tun#x\n# ca file.crt\nca ; file.crt\n", true,
       "OpenVPN config validated: remote=h:1; proto=udp; auth=profile/autologin; dev=tun."},
      {"inline blocks hide their contents, closing tag in any case",
       "client\nremote h 1\ndev tun\n<CA>\nca file-inside.crt\naskpass\n</ca>\n<Tls-Crypt >\n"
       "x\n</TLS-CRYPT>\n",
       true, "OpenVPN config validated: remote=h:1; proto=udp; auth=profile/autologin; dev=tun."},
      {"unclosed block hides the rest", "client\n<key>\nremote h 1\ndev tun\n", false,
       "Imported OpenVPN config is missing remote, dev tun."},
      {"other tags and stray closing tags are ignored",
       "<connection>\nclient\n</ca>\nremote h 1\n<broken\ndev tun\n", true,
       "OpenVPN config validated: remote=h:1; proto=udp; auth=profile/autologin; dev=tun."},
      {"askpass", kClient + "askpass\nauth-user-pass\n", false, kOpenVpnAskpass},
      {"file references come before askpass", kClient + "askpass\nsecret s.key\n", false,
       OpenVpnFiles("secret")},
      {"credentials from a prompt", kClient + "auth-user-pass\n", false, kOpenVpnPrompt},
      {"credentials from a file", kClient + "auth-user-pass creds.txt\n", false, kOpenVpnPrompt},
      {"directive then inline block",
       kClient + "auth-user-pass\n<auth-user-pass>\nuser\npass\n</auth-user-pass>\n", true,
       "OpenVPN config validated: remote=vpn.example.net:1194; proto=udp; "
       "auth=embedded-user-pass; dev=tun."},
      {"inline block then directive",
       kClient + "<auth-user-pass>\nuser\npass\n</auth-user-pass>\nauth-user-pass\n", false,
       kOpenVpnPrompt},
      {"protocol on the remote line wins over proto",
       "client\ndev tun\nproto udp\nremote vpn.example.net 1194 tcp\nremote b.example 443 udp\n",
       true,
       "OpenVPN config validated: remote=vpn.example.net:1194; proto=tcp; auth=profile/autologin; "
       "dev=tun."},
      {"protocol on the remote line without proto",
       "client\ndev tun\nremote vpn.example.net 1194 tcp-client\n", true,
       "OpenVPN config validated: remote=vpn.example.net:1194; proto=tcp-client; "
       "auth=profile/autologin; dev=tun."},
      {"byte-order mark and CR LF, as Windows editors save",
       "\xEF\xBB\xBF"
       "client\r\ndev tun\r\nremote vpn.example.net 1194\r\n<ca>\r\nX\r\n</ca>\r\n",
       true,
       "OpenVPN config validated: remote=vpn.example.net:1194; proto=udp; auth=profile/autologin; "
       "dev=tun."},
  };
  for (const auto &c : cases) ExpectValidation(c, ValidateImportedOpenVpnConfig);
}

// Looks at the raw findings without a verdict: the validator would refuse this profile for lack of
// a tun device, yet the scan still records what it holds.
TEST(OpenVpnConfigValidationTest, ScanRecordsWhatItSaw) {
  const OpenVpnProfileScan scan = ScanOpenVpnProfile(
      "Client\nREMOTE Host.Example 1194 udp\ndev TAP\nKey k.pem\npkcs12 p.p12\ntls-auth\n"
      "<auth-user-pass>\n</auth-user-pass>\n");
  EXPECT_TRUE(scan.hasClient);
  EXPECT_TRUE(scan.hasRemote);
  EXPECT_EQ(scan.remoteHost, "Host.Example");
  EXPECT_EQ(scan.remotePort, "1194");
  EXPECT_FALSE(scan.devTun);
  EXPECT_TRUE(scan.devTap);
  EXPECT_TRUE(scan.authUserPassInline);
  EXPECT_FALSE(scan.authUserPassRequested);
  EXPECT_TRUE(scan.referencesExternalFiles);
  // tls-auth is not listed because its line names no file.
  EXPECT_EQ(scan.externalFileDirectives, (std::vector<std::string>{"Key", "pkcs12"}));
  EXPECT_EQ(scan.proto, "udp");
  EXPECT_EQ(scan.remoteProto, "udp");
}

// Both lookups ignore letter case but need the whole name. A file directive is also a block tag,
// since its contents can be embedded between tags of that name.
TEST(OpenVpnConfigValidationTest, RecognisesTheFileAndBlockNames) {
  for (const char *name :
       {"ca", "CERT", "key", "tls-auth", "tls-crypt", "tls-crypt-v2", "secret", "Pkcs12"}) {
    EXPECT_TRUE(IsExternalFileDirective(name)) << name;
    EXPECT_TRUE(IsInlineBlockTag(name)) << name;
  }
  // A block tag only: a credentials file is reported by its own error and not listed among
  // certificate and key files.
  EXPECT_FALSE(IsExternalFileDirective("auth-user-pass"));
  EXPECT_TRUE(IsInlineBlockTag("Auth-User-Pass"));
  // tls-crypt-v3 would slip through if names were matched by their beginning, as tls-crypt is a
  // known name.
  for (const char *name : {"", "crl-verify", "extra-certs", "connection", "tls-crypt-v3"}) {
    EXPECT_FALSE(IsExternalFileDirective(name)) << name;
    EXPECT_FALSE(IsInlineBlockTag(name)) << name;
  }
}

// The value pubA= ends in an equals sign, so a line must be split at its first one; splitting at
// the last would give a key of "PublicKey = pubA", which matches nothing.
const std::string kPeerA =
    "[Peer]\nPublicKey = pubA=\nEndpoint = a.example:51820\nAllowedIPs = 0.0.0.0/0\n";

TEST(WireGuardConfigValidationTest, AcceptsAnInterfaceWithOneCompletePeer) {
  const std::string interface = "[Interface]\nPrivateKey = priv=\nAddress = 10.0.0.2/32\n";
  // In the row with keys in the wrong sections, [Interface] counts by its header alone, but [Peer]
  // is reported missing because none of its lines is a peer key. In the row with the unclosed
  // header, the lines after it still belong to the Interface section and so count for no peer.
  // Values such as x for AllowedIPs pass, so acceptance here shows presence, not a well-formed
  // value.
  const ValidationCase cases[] = {
      {"minimal", interface + kPeerA, true,
       "WireGuard config validated: address=10.0.0.2/32; endpoint=a.example:51820."},
      {"empty", "", false,
       "Imported WireGuard config is missing [Interface], Interface PrivateKey, Interface "
       "Address, [Peer], Peer PublicKey, Endpoint, and AllowedIPs."},
      {"any letter case, CR LF, comments and blanks",
       "[ INTERFACE ]\r\nprivatekey=priv= # mine\r\n\r\nADDRESS = 10.0.0.2/32\r\n[peer]\r\n"
       "publickey = p\r\nENDPOINT = e:1\r\nallowedips = ::/0\r\n",
       true, "WireGuard config validated: address=10.0.0.2/32; endpoint=e:1."},
      {"peer lacking AllowedIPs", interface + "[Peer]\nPublicKey = p\nEndpoint = e:1\n", false,
       "Imported WireGuard config is missing Peer PublicKey, Endpoint, and AllowedIPs."},
      {"two complete peers: the first one's endpoint",
       interface + "[Peer]\nPublicKey = p\nEndpoint = first:1\nAllowedIPs = 0.0.0.0/0\n"
                   "[Peer]\nPublicKey = q\nEndpoint = second:2\nAllowedIPs = 0.0.0.0/0\n",
       true, "WireGuard config validated: address=10.0.0.2/32; endpoint=first:1."},
      {"an incomplete peer then a complete one",
       interface + "[Peer]\nEndpoint = incomplete:1\n" + kPeerA, true,
       "WireGuard config validated: address=10.0.0.2/32; endpoint=a.example:51820."},
      {"later Endpoint of one peer replaces the earlier",
       interface + "[Peer]\nEndpoint = old:1\nPublicKey = p\nEndpoint = new:2\nAllowedIPs = x\n",
       true, "WireGuard config validated: address=10.0.0.2/32; endpoint=new:2."},
      {"two Address lines and an empty one",
       "[Interface]\nAddress =\nPrivateKey = k\nAddress = 10.1.0.1/24\nAddress = 10.2.0.1/24\n" +
           kPeerA,
       true, "WireGuard config validated: address=10.1.0.1/24; endpoint=a.example:51820."},
      {"keys count only in their own section",
       "PrivateKey = early\n[Interface]\nPublicKey = x\nEndpoint = y\nAllowedIPs = z\n"
       "[Peer]\nPrivateKey = p\nAddress = 10.0.0.1/32\n[Other]\nPublicKey = q\n",
       false,
       "Imported WireGuard config is missing Interface PrivateKey, Interface Address, [Peer], "
       "Peer PublicKey, Endpoint, and AllowedIPs."},
      {"a ';' line is no comment but matches nothing; a ';' in a value stays",
       "[Interface]\n;PrivateKey = hidden\nPrivateKey = k\nAddress = 10.0.0.2/32 ; note\n" + kPeerA,
       true, "WireGuard config validated: address=10.0.0.2/32 ; note; endpoint=a.example:51820."},
      {"a header without its bracket is skipped",
       interface + "[Peer\nPublicKey = p\nEndpoint = e:1\nAllowedIPs = x\n", false,
       "Imported WireGuard config is missing [Peer], Peer PublicKey, Endpoint, and AllowedIPs."},
      {"byte-order mark, CR LF and notes after the headers, as wg-quick files have them",
       "\xEF\xBB\xBF[Interface] # laptop\r\nPrivateKey = priv=\r\nAddress = 10.200.100.8/24\r\n"
       "\r\n[Peer] # gateway\r\nPublicKey = pub=\r\nAllowedIPs = 0.0.0.0/0\r\n"
       "Endpoint = demo.example.net:51820\r\n",
       true,
       "WireGuard config validated: address=10.200.100.8/24; endpoint=demo.example.net:51820."},
      {"commented keys do not count",
       interface + "[Peer]\n# PublicKey = p\nEndpoint = e:1\nAllowedIPs = x\n", false,
       "Imported WireGuard config is missing Peer PublicKey, Endpoint, and AllowedIPs."},
  };
  for (const auto &c : cases) ExpectValidation(c, ValidateImportedWireGuardConfig);
}

}  // namespace
}  // namespace corvane::plugin
