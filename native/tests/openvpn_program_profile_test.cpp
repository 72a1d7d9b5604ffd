#include <gtest/gtest.h>

#include "native/posix/openvpn_management.h"
#include "native/posix/openvpn_program_profile.h"

namespace corvane::native {
namespace {

const std::string kCa =
    "<ca>\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n</ca>\n";

TEST(OpenVpnProgramProfileTest, AcceptedProfileKeepsItsDirectivesAndBlocksButNotItsCredentials) {
  const auto prepared = PrepareOpenVpnProgramProfile(
      "# provider profile\r\nclient\r\n  dev tun\r\nremote vpn.example.test 1194 udp\r\n"
      "; a comment\r\nwindows-driver wintun\r\nblock-outside-dns\r\ntls-auth [inline] 1\r\n"
      "auth-user-pass\r\n<connection>\r\nremote other.example.test 443\r\nproto tcp\r\n"
      "</connection>\r\n<auth-user-pass>\r\nalice\r\npa\"ss\\<word>\r\n</auth-user-pass>\r\n" +
      kCa);
  EXPECT_EQ(prepared.error, "");
  EXPECT_EQ(prepared.text,
            "client\ndev tun\nremote vpn.example.test 1194 udp\ntls-auth [inline] 1\n"
            "<connection>\nremote other.example.test 443\nproto tcp\n</connection>\n"
            "<ca>\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n</ca>\n");
  EXPECT_TRUE(prepared.needsCredentials);
  EXPECT_TRUE(prepared.hasCredentials);
  EXPECT_EQ(prepared.username, "alice");
  EXPECT_EQ(prepared.password, "pa\"ss\\<word>");
  EXPECT_EQ(prepared.notes,
            (std::vector<std::string>{"Windows-only directive windows-driver left out",
                                      "Windows-only directive block-outside-dns "
                                      "left out"}));
}

// The program's log is the service's runtime log; from verbosity 7 on it
// would hold the data channel's keys.
TEST(OpenVpnProgramProfileTest, VerbosityThatWouldLogKeysIsLowered) {
  struct Case {
    const char *line;
    const char *passed;
    bool noted;
  };
  const Case cases[] = {{"verb 3", "verb 3\n", false},
                        {"verb 6", "verb 6\n", false},
                        {"verb 7", "verb 6\n", true},
                        {"verb 11", "verb 6\n", true},
                        // The program reads a quoted number as the number.
                        {"verb \"9\"", "verb 6\n", true},
                        {"verb '7' # x", "verb 6\n", true}};
  for (const auto &item : cases) {
    SCOPED_TRACE(item.line);
    const auto prepared = PrepareOpenVpnProgramProfile(std::string(item.line) + "\n");
    EXPECT_EQ(prepared.text, item.passed);
    EXPECT_EQ(prepared.notes.size(), item.noted ? 1u : 0u);
  }
}

TEST(OpenVpnProgramProfileTest, CredentialsAreNeededWithOrWithoutTheBlock) {
  const auto asked = PrepareOpenVpnProgramProfile("client\nauth-user-pass\n" + kCa);
  EXPECT_TRUE(asked.needsCredentials);
  EXPECT_FALSE(asked.hasCredentials);
  const auto half =
      PrepareOpenVpnProgramProfile("client\n<auth-user-pass>\nbob\n</auth-user-pass>\n");
  EXPECT_TRUE(half.needsCredentials);
  EXPECT_FALSE(half.hasCredentials);
  const auto none = PrepareOpenVpnProgramProfile("client\n" + kCa);
  EXPECT_FALSE(none.needsCredentials);
}

// Every way a line could reach the program as something this reader did not
// see is refused, with the line it was found on.
TEST(OpenVpnProgramProfileTest, RefusesWhatCouldSmuggleADirectiveOrTouchTheSystem) {
  struct Case {
    std::string profile;
    std::string error;
  };
  const std::string longLine = "remote " + std::string(250, 'a') + ".test";
  const Case cases[] = {
      {"client\n--up /bin/sh\n",
       "line 2: the directive --up is not passed on to the OpenVPN program"},
      {"client\n\"up\" /bin/sh\n", "line 2: the directive up is not allowed: it runs scripts"},
      {"client\n'up' /bin/sh\n", "line 2: the directive up is not allowed: it runs scripts"},
      {"client\nu\\p /bin/sh\n",
       "line 2: a backslash escapes only a blank, a backslash or a double quote"},
      {"client\nUp /bin/sh\n", "line 2: the directive Up is not passed on"},
      {"client\nroute-up /bin/sh\n",
       "line 2: the directive route-up is not allowed: it runs scripts or plugins"},
      {"client\ntls-verify /bin/sh\n", "line 2: the directive tls-verify is not allowed: it runs"},
      {"client\niproute /tmp/ip\n", "line 2: the directive iproute is not allowed: it runs"},
      {"client\npkcs11-providers /x.so\n",
       "line 2: the directive pkcs11-providers is not allowed: it loads libraries"},
      {"client\nconfig /etc/other.conf\n",
       "line 2: the directive config is not allowed: it reads or writes a file by path"},
      {"client\nwritepid /run/x.pid\n", "line 2: the directive writepid is not allowed: it reads"},
      {"client\ntls-auth ta.key 1\n", "line 2: the directive tls-auth is not allowed: it reads"},
      {"client\nhttp-proxy proxy.test 8080 /root/proxy-creds\n",
       "line 2: the directive http-proxy is not allowed: it reads"},
      // Words as the program splits them: abutting quotes are two words, so
      // a third argument, the proxy's password file, hides in what reads as two.
      {"client\nhttp-proxy proxy.test \"8080\"\"/root/proxy-creds\"\n",
       "line 2: the directive http-proxy is not allowed: it reads"},
      {"client\nhttp-proxy proxy.test '8080''/root/proxy-creds'\n",
       "line 2: the directive http-proxy is not allowed: it reads"},
      {"client\nhttp-proxy x \"\"\"\"\n",
       "line 2: the directive http-proxy is not allowed: it reads"},
      {"client\nsocks-proxy proxy.test \"1080\"\"/root/proxy-creds\"\n",
       "line 2: the directive socks-proxy is not allowed: it reads"},
      {"client\nremote \"h 1\n", "line 2: a double quote is not closed"},
      {"client\nremote 'h 1\n", "line 2: a single quote is not closed"},
      // A backslash before the line end takes the line end into the word.
      {"client\nremote h\\\n", "line 2: a word holds a control character"},
      {"client\nchroot /var/empty\n",
       "line 2: the directive chroot is not allowed: it changes the user, folder or process "
       "placement"},
      {"client\ntmp-dir /tmp\n", "line 2: the directive tmp-dir is not allowed: it changes"},
      {"client\nsetenv-safe X y\n",
       "line 2: the directive setenv-safe is not allowed: it sets environment variables"},
      {"client\nmanagement-client-user root\n",
       "line 2: the directive management-client-user is not allowed: the service itself "
       "configures the management interface"},
      {"client\n<connection>\nremote h\nup /bin/sh\n</connection>\n",
       "line 4: the directive up is not allowed: it runs scripts or plugins"},
      {"client\n<connection>\n<ca>\n", "line 3: inline blocks cannot be nested in <connection>"},
      {"client\n<ca>\n</ca> x\nup /bin/sh\n</ca>\n", "line 3: malformed inline block tag"},
      {"client\n<ca>\nMIIB</ca>\nup /bin/sh\n</ca>\n", "line 3: the inline block <ca> holds a '<'"},
      {"client\n<ca>\n</cert>\n", "line 3: unexpected closing tag </cert>"},
      {"client\n<ca>\nMIIB\n", "line 4: the inline block <ca> is not closed"},
      {"client\n<secret>\nx\n</secret>\n",
       "line 2: the inline block <secret> is not passed on to the OpenVPN program"},
      {"client\n" + longLine + "\n", "line 2: the line is longer than 255 characters"},
      {"client\nremote h\vup\n", "line 2: the line holds a control character"},
      {"client\nverb \"1\"\"2\"\n", "line 2: the directive verb takes one number"},
      {"client\nverb 3 4\n", "line 2: the directive verb takes one number"},
      {std::string("client\nremote h\0up\n", 19), "the profile holds a NUL character"},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.profile);
    const auto prepared = PrepareOpenVpnProgramProfile(item.profile);
    EXPECT_EQ(prepared.error.rfind("option_error: " + item.error, 0), 0u) << prepared.error;
    EXPECT_EQ(prepared.text, "");
  }
}

TEST(OpenVpnManagementTest, ReadsNotificationsAndQuotesArguments) {
  const auto state = ParseOpenVpnManagementLine(
      ">STATE:1798344470,CONNECTED,SUCCESS,10.231.0.2,192.168.231.1,1194,,\r");
  EXPECT_EQ(state.kind, OpenVpnManagementLine::Kind::State);
  ASSERT_EQ(state.fields.size(), 8u);
  EXPECT_EQ(state.fields[1], "CONNECTED");
  EXPECT_EQ(state.fields[4], "192.168.231.1");

  const auto log = ParseOpenVpnManagementLine(">LOG:1798344470,I,a, b: c");
  EXPECT_EQ(log.kind, OpenVpnManagementLine::Kind::Log);
  EXPECT_EQ(log.fields, (std::vector<std::string>{"1798344470", "I", "a, b: c"}));

  const auto hold = ParseOpenVpnManagementLine(">HOLD:Waiting for hold release:10");
  EXPECT_EQ(hold.kind, OpenVpnManagementLine::Kind::Hold);
  EXPECT_EQ(hold.holdSeconds, 10);

  const auto password = ParseOpenVpnManagementLine(">PASSWORD:Need 'Auth' username/password");
  EXPECT_EQ(password.kind, OpenVpnManagementLine::Kind::Password);
  EXPECT_EQ(password.text, "Need 'Auth' username/password");
  EXPECT_EQ(ParseOpenVpnManagementLine(">FATAL:Cannot open TUN").text, "Cannot open TUN");
  EXPECT_EQ(ParseOpenVpnManagementLine("SUCCESS: hold release succeeded").kind,
            OpenVpnManagementLine::Kind::Reply);

  EXPECT_EQ(QuoteOpenVpnManagementArgument("pa\"ss\\word x"), "\"pa\\\"ss\\\\word x\"");
}

}  // namespace
}  // namespace corvane::native
