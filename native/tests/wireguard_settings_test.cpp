/*
 * Tests the path from a WireGuard configuration text to a running tunnel's control protocol. Keys
 * are turned from base64 into hex, the text is parsed into settings, endpoints are resolved to
 * literal addresses, and a set request is built from both. The replies are then searched for an
 * error number and a handshake. Most tests run a table of cases, printing the failing one.
 */
#include "native/wireguard_settings.h"

#include <gtest/gtest.h>

#include "native/posix/wireguard_go_tunnel.h"

namespace corvane::native {
namespace {

// wg genkey output, and the same 32 bytes in hex as base64 -d shows them.
constexpr char kKey[] = "IAZBkiLmcAUIxZu4RoH+NFAX2KGSma9KCs1k+0Bb6U8=";
constexpr char kKeyHex[] = "2006419222e6700508c59bb84681fe345017d8a19299af4a0acd64fb405be94f";
constexpr char kPeer[] = "AVdNnxnd/PL2fjqX6miJih2XqhMtHbh1NL9MMXPcpDA=";

// 32 bytes are 256 bits, written as 43 base64 characters of 6 bits and one '='. That makes 258
// bits, so the last two must be zero: '8' has the value 60, binary 111100, and passes, while '9'
// is 61, binary 111101, and is refused.
TEST(WireGuardKeyToHexTest, TakesOnlyThirtyTwoBytesOfStandardBase64) {
  EXPECT_EQ(WireGuardKeyToHex(kKey), kKeyHex);
  struct Case {
    const char *what;
    std::string text;
  };
  // Apart from the empty text and the one cut short, the refused keys have the full 44 characters,
  // so a check of the length alone would let them through.
  const Case refused[] = {
      {"empty", ""},
      {"no padding", std::string(kKey).substr(0, 43) + "A"},
      {"one short", std::string(kKey).substr(1)},
      {"URL alphabet", "IAZBkiLmcAUIxZu4RoH-NFAX2KGSma9KCs1k-0Bb6U8="},
      {"bits past the 32 bytes", "IAZBkiLmcAUIxZu4RoH+NFAX2KGSma9KCs1k+0Bb6U9="},
      {"a blank inside", "IAZBkiLmcAUIxZu4RoH NFAX2KGSma9KCs1k+0Bb6U8="},
  };
  for (const auto &item : refused) EXPECT_FALSE(WireGuardKeyToHex(item.text)) << item.what;
}

TEST(ParseWireGuardSettingsTest, ReadsInterfaceAndPeersInAnyCaseAndIgnoresScripts) {
  // Mixes what real profiles contain: lower-case names, comments on their own line and after a
  // value, a script line, a repeated AllowedIPs and a Windows line end.
  const std::string text = std::string("# exported profile\n[interface]\nprivatekey = ") + kKey +
                           "\nListenPort=51000\nAddress = 10.8.0.2/32, fd00::2/128\nDNS = "
                           "10.8.0.1, corp.example\nMTU = 1380\nPostUp = rm -rf /\n\n[Peer]\n"
                           "PublicKey = " +
                           kPeer +
                           "  # the server\nEndpoint = vpn.example:51820\nAllowedIPs = "
                           "0.0.0.0/0\nAllowedIPs = ::/0\nPersistentKeepalive = 25\n"
                           "[Peer]\nPublicKey = " +
                           kKey + "\nAllowedIPs = 10.9.0.0/24\r\n";
  WireGuardSettings settings;
  std::string error;
  ASSERT_TRUE(ParseWireGuardSettings(text, settings, error)) << error;
  EXPECT_EQ(settings.privateKeyHex, kKeyHex);
  EXPECT_EQ(settings.listenPort, 51000);
  EXPECT_EQ(settings.addresses, (std::vector<std::string>{"10.8.0.2/32", "fd00::2/128"}));
  EXPECT_EQ(settings.dnsServers, (std::vector<std::string>{"10.8.0.1", "corp.example"}));
  EXPECT_EQ(settings.mtu, 1380);
  // Ends the test when the count is wrong, as the peers are indexed below.
  ASSERT_EQ(settings.peers.size(), 2u);
  EXPECT_EQ(settings.peers[0].endpoint, "vpn.example:51820");
  // The two AllowedIPs lines of one peer add up; the second does not replace the first.
  EXPECT_EQ(settings.peers[0].allowedIps, (std::vector<std::string>{"0.0.0.0/0", "::/0"}));
  EXPECT_EQ(settings.peers[0].persistentKeepalive, 25);
  // An endpoint is optional, and a peer without one keeps the empty text.
  EXPECT_EQ(settings.peers[1].endpoint, "");
  // The carriage return at the end of the line must not become part of the prefix.
  EXPECT_EQ(settings.peers[1].allowedIps, std::vector<std::string>{"10.9.0.0/24"});
}

TEST(ParseWireGuardSettingsTest, NamesTheFaultWithoutQuotingAKey) {
  const std::string peer =
      std::string("[Peer]\nPublicKey = ") + kPeer + "\nAllowedIPs = 0.0.0.0/0\n";
  const std::string head = std::string("[Interface]\nPrivateKey = ") + kKey + "\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"[Interface]\nAddress = 10.0.0.2/32\n" + peer, "Line 0: the interface has no private key."},
      {"[Interface]\nPrivateKey = secret-not-a-key\n" + peer,
       "Line 2: the private key is not a WireGuard key."},
      {head, "Line 0: the configuration has no peer."},
      {head + "[Peer]\nAllowedIPs = 0.0.0.0/0\n", "Line 0: a peer has no public key."},
      {head + "Address = 10.0.0.300/32\n" + peer, "Line 3: an address is not an IP address."},
      {head + "MTU = 100\n" + peer, "Line 3: the MTU is out of range."},
      {head + "ListenPort = 70000\n" + peer, "Line 3: the listen port is not a port."},
      {head + peer + "AllowedIPs = 10.0.0.0/33\n",
       "Line 6: an allowed IP is not an address prefix."},
      {head + "just words\n" + peer, "Line 3: a line without '='."},
  };
  for (const auto &item : cases) {
    WireGuardSettings settings;
    std::string error;
    EXPECT_FALSE(ParseWireGuardSettings(item.text, settings, error)) << item.text;
    EXPECT_EQ(error, item.error) << item.text;
    // The bad key in the second case contains this word, so a message that quoted the key would be
    // caught here.
    EXPECT_EQ(error.find("secret"), std::string::npos);
  }
}

TEST(BuildUapiSetRequestTest, ReplacesPeersAndStartsTheFirstHandshakeAtOnce) {
  WireGuardSettings settings;
  // Short texts in place of keys are enough, as the builder copies them unchecked into the
  // request.
  settings.privateKeyHex = "aa";
  settings.listenPort = 51000;
  WireGuardPeerSettings withEndpoint;
  withEndpoint.publicKeyHex = "bb";
  withEndpoint.presharedKeyHex = "cc";
  withEndpoint.endpoint = "vpn.example:51820";
  withEndpoint.allowedIps = {"0.0.0.0/0", "::/0"};
  WireGuardPeerSettings listening;
  listening.publicKeyHex = "dd";
  listening.allowedIps = {"10.9.0.0/24"};
  settings.peers = {withEndpoint, listening};
  // The second argument holds one resolved endpoint per peer, in the order of the peers, and
  // replaces the host name from the settings. The interval of 25 goes to the peer with an
  // endpoint, which sets none itself; the listening peer gets neither line. An empty preshared key
  // is left out as well, and a blank line ends the request.
  EXPECT_EQ(BuildUapiSetRequest(settings, {"192.0.2.1:51820", ""}, 25),
            "set=1\nprivate_key=aa\nlisten_port=51000\nreplace_peers=true\n"
            "public_key=bb\npreshared_key=cc\nendpoint=192.0.2.1:51820\n"
            "persistent_keepalive_interval=25\nreplace_allowed_ips=true\n"
            "allowed_ip=0.0.0.0/0\nallowed_ip=::/0\n"
            "public_key=dd\nreplace_allowed_ips=true\nallowed_ip=10.9.0.0/24\n\n");
}

TEST(ResolveWireGuardEndpointTest, KeepsLiteralsAndRefusesBadPorts) {
  struct Case {
    const char *endpoint;
    std::optional<std::string> resolved;
  };
  // Literals come back unchanged, with the brackets of IPv6 kept. A host name is looked up, so
  // "localhost" relies on the machine's resolver. Ports run from 1 to 65535, and a missing host,
  // port or colon gives no result.
  const Case cases[] = {
      {"192.0.2.1:51820", "192.0.2.1:51820"}, {"[::1]:51820", "[::1]:51820"},
      {"localhost:7", "127.0.0.1:7"},         {"192.0.2.1", std::nullopt},
      {"192.0.2.1:0", std::nullopt},          {"192.0.2.1:65536", std::nullopt},
      {"[::1]51820", std::nullopt},           {":51820", std::nullopt},
  };
  for (const auto &item : cases) {
    EXPECT_EQ(ResolveWireGuardEndpoint(item.endpoint), item.resolved) << item.endpoint;
  }
}

TEST(UapiReplyTest, ReadsErrnoAndHandshakeTimes) {
  const std::string fresh =
      "private_key=aa\npublic_key=bb\nlast_handshake_time_sec=0\nlast_handshake_time_nsec=0\n"
      "errno=0\n\n";
  // The first peer has no handshake and the second has one: a non-zero time at any peer is enough.
  const std::string shook =
      "public_key=bb\nlast_handshake_time_sec=0\npublic_key=cc\nlast_handshake_time_sec="
      "1798344159\nerrno=0\n\n";
  EXPECT_EQ(UapiErrno(fresh), 0);
  EXPECT_EQ(UapiErrno("errno=22\n\n"), 22);
  // A reply without an errno line gives -1, which keeps it apart from the 0 of success.
  EXPECT_EQ(UapiErrno("no answer"), -1);
  EXPECT_FALSE(UapiReplyHasHandshake(fresh));
  EXPECT_TRUE(UapiReplyHasHandshake(shook));
}

TEST(IsInterfaceNameTest, TakesWhatIpAndWireGuardGoTakeAsOneWord) {
  struct Case {
    const char *name;
    bool usable;
  };
  // Linux allows 15 characters, as the 16 bytes of a name include the terminator. A leading '-'
  // would be read as an option by a command, and blanks would split the word.
  const Case cases[] = {
      {"CorvaneVPN", true},
      {"wg0", true},
      {"a.b_c-d", true},
      {"fifteen-chars-x", true},
      {"sixteen-chars-xx", false},
      {"", false},
      {"-f", false},
      {"has space", false},
      {"../x", false},
      {"..", false},
      {"tab\tname", false},
  };
  for (const auto &item : cases) EXPECT_EQ(IsInterfaceName(item.name), item.usable) << item.name;
}

}  // namespace
}  // namespace corvane::native
