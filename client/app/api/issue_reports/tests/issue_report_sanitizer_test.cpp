#include "client/app/api/issue_reports/issue_report_sanitizer.h"

#include <string>

#include <gtest/gtest.h>

namespace corvane::api {
namespace {

struct RedactionCase {
  const char *name;
  std::string in;
  std::string out;
};

class SanitizerRedactionTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(SanitizerRedactionTest, KeepsTheKeyAndRemovesTheSecret) {
  EXPECT_EQ(IssueReportSanitizer::sanitize(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, SanitizerRedactionTest,
    ::testing::Values(
        RedactionCase{"AuthorizationHeader", "GET /me Authorization: Bearer abc.DEF-1, next",
                      "GET /me Authorization: Bearer [redacted], next"},
        RedactionCase{"AuthorizationAnyCase", "authorization=bearer tok;x",
                      "authorization=bearer [redacted];x"},
        RedactionCase{"AuthorizationInJsonHeaderDump", R"({"Authorization": "Bearer short"})",
                      R"({"Authorization": "Bearer [redacted]"})"},
        RedactionCase{"AuthorizationAfterUnicodeSpace", "Authorization:\u00a0Bearer\u3000tok",
                      "Authorization:\u00a0Bearer\u3000[redacted]"},
        RedactionCase{"LooseBearerToken", "retrying with Bearer eyJhbGciOiJI.x_y~z+/= now",
                      "retrying with Bearer [redacted] now"},
        RedactionCase{"ShortLooseBearerStays", "Bearer abcdefghijk", "Bearer abcdefghijk"},
        RedactionCase{"DeviceCredentialHeader", "X-Device-Credential: dev-cred-1\n",
                      "X-Device-Credential: [redacted]\n"},
        RedactionCase{"TokensInJson", R"({"access_token":"tok1","refresh_token": 'tok2'})",
                      R"({"access_token":"[redacted]","refresh_token": '[redacted]'})"},
        RedactionCase{"AnyKeyEndingInToken",
                      "session_token = xyz}; connection_authorization_token=q",
                      "session_token = [redacted]}; connection_authorization_token=[redacted]"},
        RedactionCase{"ShareLinkUserId", R"("uuid": "0b4c2f61-1d5e-4c6a-9b7e-3f2a1c0d9e8f")",
                      R"("uuid": "[redacted]")"},
        RedactionCase{"WireGuardPrivateKey",
                      "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n",
                      "[Interface]\nPrivateKey = [redacted]\n"},
        RedactionCase{"JsonPrivateKey", R"({"private_key":"yAnz5TF+lXXJte14=","mtu":1280})",
                      R"({"private_key":"[redacted]","mtu":1280})"},
        RedactionCase{"ClientPrivateKey", "client_private_key: 'abc_def.g-h'",
                      "client_private_key: '[redacted]'"},
        RedactionCase{"WireGuardPresharedKey",
                      "PresharedKey = FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=",
                      "PresharedKey = [redacted]"},
        RedactionCase{
            "EngineKeyNames", R"({"pre_shared_key":"a+b=","preSharedKey":"c/d","secretKey":"e.f"})",
            R"({"pre_shared_key":"[redacted]","preSharedKey":"[redacted]","secretKey":"[redacted]"})"},
        RedactionCase{"Password", "password=hunter2 user=ann", "password=[redacted] user=ann"},
        RedactionCase{"PassInsideLongerKey", "bypass=on", "bypass=[redacted]"},
        RedactionCase{"RuntimePasswordInJson", R"({"runtime_password": "s3cr3t", "port": 1})",
                      R"({"runtime_password": "[redacted]", "port": 1})"},
        RedactionCase{"OpenVpnInlineCredentials",
                      "<auth-user-pass>\nalice\ns3cret-pw\n</auth-user-pass>\nremote x",
                      "<auth-user-pass>\nalice\n[redacted]\n</auth-user-pass>\nremote x"},
        RedactionCase{
            "PemPrivateKey",
            "<key>\n-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0B\nAQEFAASC+/==\n"
            "-----END PRIVATE KEY-----\n</key>",
            "<key>\n-----BEGIN PRIVATE KEY-----[redacted]-----END PRIVATE KEY-----\n</key>"},
        RedactionCase{"OpenVpnStaticKey",
                      "<tls-crypt>\n-----BEGIN OpenVPN Static key V1-----\n6acef03f62675b4b\n"
                      "-----END OpenVPN Static key V1-----",
                      "<tls-crypt>\n-----BEGIN OpenVPN Static key V1-----[redacted]"
                      "-----END OpenVPN Static key V1-----"},
        RedactionCase{"VmessLink", "imported vmess://eyJ2IjoiMiIsImlkIjoiYWJjIn0= ok",
                      "imported vmess://[redacted] ok"},
        RedactionCase{"LegacyShadowsocksLink", "ss://YWVzLTI1Ni1nY206cGFzc0BleGFtcGxlOjgzODg#de",
                      "ss://[redacted]#de"},
        RedactionCase{"ShadowsocksLinkUserInfo", "ss://YWVzOnBhc3M@1.2.3.4:8388",
                      "ss://[redacted]@1.2.3.4:8388"},
        RedactionCase{
            "ShareLinkCredentials",
            "vless://0b4c2f61@de.example:443?security=reality trojan://pw@1.2.3.4:443",
            "vless://[redacted]@de.example:443?security=reality trojan://[redacted]@1.2.3.4:443"},
        RedactionCase{"ProxyUserInfo", "proxy http://ann:pw@10.0.0.1:8080",
                      "proxy http://[redacted]@10.0.0.1:8080"},
        RedactionCase{"CardInGroupsOfFour", "card 4111 1111 1111 1111 end",
                      "card [redacted-card] end"},
        RedactionCase{"CardWithHyphens", "4111-1111-1111-1111", "[redacted-card]"},
        RedactionCase{"ThirteenDigits", "n=4222222222222.", "n=[redacted-card]."}),
    [](const ::testing::TestParamInfo<RedactionCase> &info) { return info.param.name; });

struct UntouchedCase {
  const char *name;
  std::string text;
};

class SanitizerUntouchedTest : public ::testing::TestWithParam<UntouchedCase> {};

TEST_P(SanitizerUntouchedTest, LeavesOrdinaryTextAlone) {
  EXPECT_EQ(IssueReportSanitizer::sanitize(GetParam().text), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Ordinary, SanitizerUntouchedTest,
    ::testing::Values(
        UntouchedCase{"LogLine",
                      "2026-03-14T09:00:00.000Z [INFO] Connected to de-fra-1 in 1200 ms"},
        UntouchedCase{"TwelveDigits", "order 123456789012"},
        UntouchedCase{"TwentyDigitRun", "id 12345678901234567890"},
        UntouchedCase{"Certificate",
                      "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"},
        UntouchedCase{"AtInPath", "GET https://api.example/users/a@b"},
        UntouchedCase{"WebSocketAddress", "transport wss://cdn.example/ray"},
        UntouchedCase{"Empty", ""}, UntouchedCase{"NonAscii", "Сервер: Франкфурт — 東京"}),
    [](const ::testing::TestParamInfo<UntouchedCase> &info) { return info.param.name; });

TEST(SanitizerLimitTest, KeepsTheNewestBytesBehindAMarker) {
  const std::string marker = std::string(IssueReportSanitizer::kTruncationMarker) + "\n";
  ASSERT_EQ(marker.size(), 39u);

  const std::string exact(IssueReportSanitizer::kMaxLogBytes, 'a');
  EXPECT_EQ(IssueReportSanitizer::sanitize(exact), exact);

  const std::string oneOver = "O" + std::string(IssueReportSanitizer::kMaxLogBytes, 'b');
  const std::string cut = IssueReportSanitizer::sanitize(oneOver);
  EXPECT_EQ(cut, marker + std::string(204761, 'b'));
  EXPECT_EQ(cut.size(), IssueReportSanitizer::kMaxLogBytes);

  // A two-byte character cut in half at the start reads as one replacement character.
  const std::string split = std::string(100, 'x') + "\u00e9" + std::string(204760, 'c');
  EXPECT_EQ(IssueReportSanitizer::sanitize(split), marker + "\ufffd" + std::string(204760, 'c'));
}

TEST(SanitizerLimitTest, MeasuresTheRedactedText) {
  // The redaction shortens the log below the cap, so nothing is cut.
  std::string log = "password=" + std::string(300, 'p') + "\n";
  log += std::string(IssueReportSanitizer::kMaxLogBytes - 100, 'd');
  const std::string out = IssueReportSanitizer::sanitize(log);
  EXPECT_EQ(out.rfind("password=[redacted]\n", 0), 0u);
  EXPECT_EQ(out.find(IssueReportSanitizer::kTruncationMarker), std::string::npos);

  // A secret in the kept tail is still removed.
  std::string longLog(IssueReportSanitizer::kMaxLogBytes, 'e');
  longLog += "\naccess_token=abc";
  const std::string tail = IssueReportSanitizer::sanitize(longLog);
  EXPECT_EQ(tail.substr(tail.size() - 24), "\naccess_token=[redacted]");
  EXPECT_EQ(tail.find("abc"), std::string::npos);
}

}  // namespace
}  // namespace corvane::api
