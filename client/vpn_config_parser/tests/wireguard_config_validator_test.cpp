/*
 * Checks the WireGuard reader at three levels: recognition, which needs just an [Interface] and a
 * [Peer] section; validation, which names the first missing part; and the parsed sections
 * themselves. Two tables drive acceptance and refusal, and separate tests look at the settings
 * that were read. The parser relies on the split between the first two levels, because a text that
 * is recognised but incomplete should get a message about the missing setting.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/vpn_config_parser/tests/parser_test_cases.h"
#include "client/vpn_config_parser/wireguard_config_validator.h"

namespace corvane::parser {
namespace {

using test_support::kCaseName;
using test_support::RefusalCase;
using test_support::refusalOf;
using test_support::TextCase;

const WireGuardConfigValidator kValidator;

// A complete peer, so that a refusal in a case built on it comes from the interface part.
constexpr const char *kPeer =
    "[Peer]\n"
    "PublicKey = peerkey=\n"
    "Endpoint = 203.0.113.7:51820\n"
    "AllowedIPs = 0.0.0.0/0, ::/0\n";

// Joins the two texts without a separator. The interface text must therefore end with a line
// break, or the [Peer] header would run into its last line.
std::string withPeer(const std::string &interface) {
  return interface + kPeer;
}

class WireGuardAcceptsTest : public ::testing::TestWithParam<TextCase> {};

// Both calls have to accept the text, since the configuration parser asks for recognition first
// and validates only what was recognised.
TEST_P(WireGuardAcceptsTest, RecognisesAndValidates) {
  EXPECT_TRUE(kValidator.isWireGuardConfig(GetParam().text));
  EXPECT_NO_THROW(kValidator.validate(GetParam().text));
}

// Repeated [Interface] headers add to one section: PrivateKey comes from the first and Address
// from the second, and together they are complete. For a repeated key the later value replaces the
// earlier one, so an empty "Address =" followed by a filled one is not missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireGuardAcceptsTest,
    ::testing::Values(
        TextCase{"Plain", withPeer("[Interface]\nPrivateKey = key=\nAddress = 10.0.0.2/32\n")},
        TextCase{"CrLfLinesAndComments",
                 "# exported\r\n[Interface]\r\n; note\r\nPrivateKey = key=\r\n"
                 "Address = 10.0.0.2/32\r\n[Peer]\r\nPublicKey = p\r\n"
                 "Endpoint = h:1\r\nAllowedIPs = 0.0.0.0/0\r\n"},
        TextCase{"KeysInAnyCaseAndIndented",
                 "  [INTERFACE]  \n  PRIVATEKEY=k\n\taddress =10.0.0.2/32\n[ peer ]\n"
                 "publickey=p\nENDPOINT=h:1\nallowedips=::/0\n"},
        TextCase{"TwoInterfaceHeadersShareOneSection",
                 withPeer("[Interface]\nPrivateKey = k\n[Interface]\nAddress = 10.0.0.2/32\n")},
        TextCase{"RepeatedKeyLastValueWins",
                 withPeer("[Interface]\nPrivateKey = k\nAddress =\nAddress = 10.0.0.2/32\n")},
        // As the wg-quick manual writes them.
        TextCase{"HeadersWithNotes",
                 "[Interface] # laptop\nAddress = 10.200.100.8/24\nDNS = 10.200.100.1\n"
                 "PrivateKey = oK92YM5Lt1yT38dXo0qJv2iesc+9c52cg0xHToCBpDB=\n\n"
                 "[Peer]   #gateway\nPublicKey = GtL7fZc/bLnqZldpVofMCD6hDjrK28SsdLxevJ+qtKU=\n"
                 "AllowedIPs = 0.0.0.0/0\nEndpoint = demo.wireguard.com:51820\n"}),
    kCaseName);

class WireGuardRefusesTest : public ::testing::TestWithParam<RefusalCase> {};

// Compares the full message, which fixes the order of the checks as well as the wording.
TEST_P(WireGuardRefusesTest, NamesFirstMissingPart) {
  EXPECT_EQ(refusalOf([] { kValidator.validate(GetParam().text); }), GetParam().message);
}

// Several rows lack more than one setting to show which is named first: PrivateKey before Address,
// and PublicKey before AllowedIPs. A value that is only a note, as in "PrivateKey = # later",
// counts as missing. Settings under an unknown header such as [Tunnel], or before the first
// header, must not leak into the interface. Peers are numbered from 1, so the incomplete second
// one is reported as "[Peer] 2". With lone CR characters the header and its settings form one
// line, so no [Interface] header is found.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireGuardRefusesTest,
    ::testing::Values(
        RefusalCase{"Empty", "", "WireGuard config is missing an [Interface] section."},
        RefusalCase{"OnlyPeer", kPeer, "WireGuard config is missing an [Interface] section."},
        RefusalCase{"NoPeer", "[Interface]\nPrivateKey = k\nAddress = a\n",
                    "WireGuard config is missing a [Peer] section."},
        RefusalCase{"PrivateKeyCheckedBeforeAddress", withPeer("[Interface]\nDNS = 1.1.1.1\n"),
                    "WireGuard config is missing PrivateKey in [Interface]."},
        RefusalCase{"PrivateKeyOnlyANote",
                    withPeer("[Interface]\nPrivateKey = # later\nAddress = a\n"),
                    "WireGuard config is missing PrivateKey in [Interface]."},
        RefusalCase{"AddressOnlyUnderUnknownSection",
                    withPeer("[Interface]\nPrivateKey = k\n[Tunnel]\nAddress = 10.0.0.2/32\n"),
                    "WireGuard config is missing Address in [Interface]."},
        RefusalCase{
            "AddressOnlyUnderUnknownSectionWithNote",
            withPeer("[Interface]\nPrivateKey = k\n[Tunnel] # old\nAddress = 10.0.0.2/32\n"),
            "WireGuard config is missing Address in [Interface]."},
        RefusalCase{"AddressOnlyBeforeFirstHeader",
                    "Address = 10.0.0.2/32\n" + withPeer("[Interface]\nPrivateKey = k\n"),
                    "WireGuard config is missing Address in [Interface]."},
        RefusalCase{"LeadingEqualsIsNotASetting",
                    withPeer("[Interface]\nPrivateKey = k\n=Address\n"),
                    "WireGuard config is missing Address in [Interface]."},
        RefusalCase{"PeerPublicKey",
                    "[Interface]\nPrivateKey = k\nAddress = a\n[Peer]\nEndpoint = h:1\n",
                    "WireGuard config is missing Peer PublicKey in [Peer] 1."},
        RefusalCase{"PeerAllowedIps",
                    "[Interface]\nPrivateKey = k\nAddress = a\n[Peer]\nPublicKey = p\n"
                    "Endpoint = h:1\n",
                    "WireGuard config is missing AllowedIPs in [Peer] 1."},
        RefusalCase{"SecondPeerEndpoint",
                    withPeer("[Interface]\nPrivateKey = k\nAddress = a\n") +
                        "[Peer]\nPublicKey = q\nAllowedIPs = 10.0.0.0/8\n",
                    "WireGuard config is missing Endpoint in [Peer] 2."},
        RefusalCase{"LoneCrDoesNotEndALine", withPeer("[Interface]\rPrivateKey = k\rAddress = a\n"),
                    "WireGuard config is missing an [Interface] section."}),
    kCaseName);

// "abc= # rotated monthly" gives "abc=": the note and the space before it go, the key's own equals
// sign stays. A line is split at its first equals sign, so "x==" is kept whole. Keys are stored in
// lower case. The last [Peer] has no settings but still counts as a peer, which lets validation
// report it.
TEST(WireGuardSectionsTest, ValueStopsAtNoteAndKeepsEqualsSigns) {
  WireGuardSections sections = kValidator.parseSections(
      "[Interface]\nPrivateKey = abc= # rotated monthly\nMTU=1280\n[Peer]\nPresharedKey = x==\n"
      "[Peer]\n");
  ASSERT_TRUE(sections.hasInterface);
  EXPECT_EQ(sections.interfaceSettings,
            (WireGuardSettings{{"privatekey", "abc="}, {"mtu", "1280"}}));
  // Asserted rather than expected, because the lines after it index into the list and must not run
  // if it is shorter.
  ASSERT_EQ(sections.peers.size(), 2u);
  EXPECT_EQ(sections.peers[0], (WireGuardSettings{{"presharedkey", "x=="}}));
  EXPECT_TRUE(sections.peers[1].empty());
}

// If a note stopped the header from being recognised, the settings below it would be lost or land
// in the section before it. Here each key must arrive in its own section.
TEST(WireGuardSectionsTest, HeaderWithNoteOpensItsSection) {
  WireGuardSections sections = kValidator.parseSections(
      "[Interface] # home\nPrivateKey = k\n[Peer] # gateway\nPublicKey = p\n");
  EXPECT_EQ(sections.interfaceSettings, (WireGuardSettings{{"privatekey", "k"}}));
  ASSERT_EQ(sections.peers.size(), 1u);
  EXPECT_EQ(sections.peers[0], (WireGuardSettings{{"publickey", "p"}}));
}

// Either section alone is not enough, so an unfinished file is passed on as unrecognised instead
// of being validated as WireGuard.
TEST(WireGuardRecognitionTest, NeedsInterfaceAndPeer) {
  EXPECT_FALSE(kValidator.isWireGuardConfig("[Interface]\nPrivateKey = k\nAddress = a\n"));
  EXPECT_FALSE(kValidator.isWireGuardConfig(kPeer));
  EXPECT_FALSE(kValidator.isWireGuardConfig("client\nremote h 1194\n"));
  // Recognition does not need the settings, only the two sections.
  EXPECT_TRUE(kValidator.isWireGuardConfig("[Interface]\n[Peer]\n"));
}

}  // namespace
}  // namespace corvane::parser
