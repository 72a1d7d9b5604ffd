/*
 * Pins the text the client puts into its request headers. Package info and platform facts become a
 * CorvaneClientMetadata, from which both the User-Agent and the X-Corvane fields are made;
 * CorvaneApiHeaders::build then merges these with the caller's own headers. Credentials and
 * idempotency keys have separate tests. Most tests start from sampleMetadata() and change a field
 * or two, and the key tests pass in a fixed clock and fixed bytes where they need an exact result.
 */
#include "client/app/api/corvane_api_headers.h"
#include "client/app/api/corvane_api_identity.h"
#include "client/app/api/corvane_client_metadata.h"
#include "client/app/api/corvane_idempotency_key.h"
#include "client/app/api/corvane_user_agent.h"
#include "client/app/api/testing/fake_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QRegularExpression>

#include <set>

namespace corvane::api {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Returns a new object on each call, so a test may alter its copy freely. The facts are raw on
// purpose: the runtime text has to shrink to 3.5.0, x64 has to become windows_x64, and the quotes
// and parentheses in the OS version show where the text is cleaned and where it isn't.
CorvaneClientMetadata sampleMetadata() {
  CorvanePackageInfo package{"CorvaneVPN", "corvane_vpn", "2.4.1", "57"};
  CorvanePlatformFacts facts{"\"Windows 10 Pro\" 10.0 (Build 19045)", "x64", "en_US",
                             "3.5.0 (stable) on windows_x64", 4};
  return CorvaneClientMetadata::fromPackageInfo(package, facts);
}

TEST(CorvaneClientMetadataTest, HeaderFieldsInOrder) {
  const CorvaneHeaders expected{
      {"X-Corvane-Client", "CorvaneVPN"},
      {"X-Corvane-Package", "corvane_vpn"},
      {"X-Corvane-App-Version", "2.4.1"},
      {"X-Corvane-App-Build", "57"},
      {"X-Corvane-Platform", "windows"},
      {"X-Corvane-OS-Version", "\"Windows 10 Pro\" 10.0 (Build 19045)"},
      {"X-Corvane-CPU-ABI", "windows_x64"},
      {"X-Corvane-Locale", "en_US"},
      {"X-Corvane-Vantor", "3.5.0"},
      {"X-Corvane-Build-Mode", "release"},
      {"X-Corvane-Processors", "4"},
  };
  // The order counts as well as the values. The OS version still has its parentheses here; only
  // the User-Agent removes them.
  EXPECT_THAT(sampleMetadata().toHeaderFields(), ElementsAreArray(expected));
}

// A blank app name takes the default name, but an empty runtime version stays empty at this stage;
// its "unknown" is put in when the User-Agent is built. The leading blank in " 3.5.0" must not be
// taken for the end of the version.
TEST(CorvaneClientMetadataTest, FallbacksForMissingPackageFacts) {
  struct Case {
    std::string appName;
    std::string runtime;
    std::string clientName;
    std::string runtimeVersion;
  };
  for (const Case &c : std::vector<Case>{{"", "3.5.0", "CorvaneVPN", "3.5.0"},
                                         {"   ", " 3.5.0", "CorvaneVPN", "3.5.0"},
                                         {"Beta", "", "Beta", ""}}) {
    const auto metadata = CorvaneClientMetadata::fromPackageInfo({c.appName, "", "1", "2"},
                                                                 {"os", "arm64", "", c.runtime, 2});
    EXPECT_EQ(metadata.clientName, c.clientName);
    EXPECT_EQ(metadata.runtimeVersion, c.runtimeVersion);
    EXPECT_EQ(metadata.cpuAbi, "windows_arm64");
  }
}

// Reads the real machine, so apart from platform and build mode the checks are loose enough to
// hold on different hosts.
TEST(CorvaneClientMetadataTest, CollectReadsThisBuild) {
  const CorvaneClientMetadata metadata = CorvaneClientMetadata::collect();
  EXPECT_EQ(metadata.platform, "windows");
  EXPECT_EQ(metadata.buildMode, "release");
  EXPECT_FALSE(metadata.clientName.empty());
  EXPECT_FALSE(metadata.appVersion.empty());
  EXPECT_GE(metadata.processorCount, 1);
  EXPECT_THAT(metadata.cpuAbi, StartsWith("windows_"));
}

// Parentheses enclose the comment part of a User-Agent, so those around "Build 19045" are removed;
// left in, they would nest inside it. Version and build number are joined by "+".
TEST(CorvaneUserAgentTest, FullTextOfTheSampleBuild) {
  EXPECT_EQ(CorvaneUserAgent::build(sampleMetadata()),
            "CorvaneVPN/2.4.1+57 (package=corvane_vpn; os=windows; "
            "os_version=\"Windows 10 Pro\" 10.0 Build 19045; arch=windows_x64; locale=en_US; "
            "mode=release; processors=4) Vantor/3.5.0");
}

struct UserAgentCase {
  std::string name;
  // A plain function pointer, so the lambdas in the table must not capture anything; a capture
  // would stop the conversion.
  void (*change)(CorvaneClientMetadata &);
  std::string expectedPart;
};

class UserAgentPartsTest : public ::testing::TestWithParam<UserAgentCase> {};

TEST_P(UserAgentPartsTest, CleansEachPart) {
  CorvaneClientMetadata metadata = sampleMetadata();
  GetParam().change(metadata);
  const std::string agent = CorvaneUserAgent::build(metadata);
  EXPECT_THAT(agent, HasSubstr(GetParam().expectedPart));
  // Checked on the whole text and not just the expected part, since a line break anywhere in it
  // would end the header early.
  EXPECT_EQ(agent.find_first_of("\r\n"), std::string::npos);
}

// Characters that don't fit a product token turn into hyphens, and a name with nothing usable
// left, such as "///", gives way to the default. In the comment part parentheses go and a run of
// line breaks and tabs becomes one blank. The cuts are 80 characters for the product and 160 for a
// comment value; the text after the cut is part of the expectation, so a cut that swallowed what
// follows would fail.
INSTANTIATE_TEST_SUITE_P(
    Parts, UserAgentPartsTest,
    ::testing::Values(
        UserAgentCase{"ProductToken", [](auto &m) { m.clientName = "My App/Beta"; },
                      "My-App-Beta/2.4.1+57 ("},
        UserAgentCase{"ProductFallback", [](auto &m) { m.clientName = "///"; }, "CorvaneVPN/"},
        UserAgentCase{"VersionWithBlanks", [](auto &m) { m.appVersion = " 2.4 beta\t"; },
                      "/2.4-beta-+57 ("},
        UserAgentCase{"ProductCutTo80", [](auto &m) { m.clientName = std::string(100, 'a'); },
                      std::string(80, 'a') + "/2.4.1+57"},
        UserAgentCase{"EmptyPackageIsUnknown", [](auto &m) { m.packageName = ""; },
                      "(package=unknown; os=windows"},
        UserAgentCase{"CommentLineBreaksAndParentheses",
                      [](auto &m) { m.osVersion = "Windows (11)\r\n\tHome"; },
                      "os_version=Windows 11 Home;"},
        UserAgentCase{"CommentCutTo160", [](auto &m) { m.locale = std::string(200, 'l'); },
                      "locale=" + std::string(160, 'l') + "; mode=release"},
        UserAgentCase{"RuntimeFallback", [](auto &m) { m.runtimeVersion = "()"; },
                      ") Vantor/unknown"}),
    [](const auto &info) { return info.param.name; });

TEST(CorvaneApiHeadersTest, StandardThenMetadataThenCallerHeaders) {
  CorvaneClientMetadata metadata = sampleMetadata();
  metadata.packageName = "";
  metadata.locale = "  ";
  // Of the seven caller headers, two replace a header that is there already, two are appended and
  // three are dropped: the blank value, the empty name and the name with a line break in it.
  const CorvaneHeaders headers = CorvaneApiHeaders::build({{"Accept", "text/plain"},
                                                           {"X-Idempotency-Key", "k1"},
                                                           {"X-Note", "line one\r\n\r\nline two\n"},
                                                           {"X-Blank", "   "},
                                                           {"", "nameless"},
                                                           {"Bad\r\nName", "injected"},
                                                           {"x-corvane-platform", "linux"}},
                                                          metadata);
  std::vector<std::string> names;
  for (const auto &[name, value] : headers) names.push_back(name);
  // Names are matched without regard to case: the caller's x-corvane-platform takes the place of
  // the metadata header, with the caller's spelling, instead of being sent beside it. Package and
  // locale are missing because their values are blank.
  EXPECT_THAT(names,
              ElementsAreArray({"Accept", "User-Agent", "X-Corvane-Client", "X-Corvane-App-Version",
                                "X-Corvane-App-Build", "x-corvane-platform", "X-Corvane-OS-Version",
                                "X-Corvane-CPU-ABI", "X-Corvane-Vantor", "X-Corvane-Build-Mode",
                                "X-Corvane-Processors", "X-Idempotency-Key", "X-Note"}));
  // Looks names up by exact case, unlike the merge itself, and returns a marker for a missing
  // header so that a failure reads clearly.
  auto value = [&](const std::string &name) {
    for (const auto &[key, v] : headers) {
      if (key == name) return v;
    }
    return std::string("<absent>");
  };
  EXPECT_EQ(value("Accept"), "text/plain");
  EXPECT_EQ(value("X-Note"), "line one line two");
  EXPECT_EQ(value("x-corvane-platform"), "linux");
}

// Credentials are trimmed, and one of blanks only counts as absent. Either credential alone makes
// the identity present.
TEST(CorvaneApiIdentityTest, HeadersLeaveOutBlankCredentials) {
  struct Case {
    std::optional<std::string> bearer;
    std::optional<std::string> device;
    CorvaneHeaders expected;
    bool present;
  };
  for (const Case &c :
       std::vector<Case>{{" tok ",
                          " dev ",
                          {{"Authorization", "Bearer tok"}, {"X-Device-Credential", "dev"}},
                          true},
                         {std::nullopt, "guest", {{"X-Device-Credential", "guest"}}, true},
                         {"tok", "  ", {{"Authorization", "Bearer tok"}}, true},
                         {"", std::nullopt, {}, false},
                         {std::nullopt, std::nullopt, {}, false}}) {
    const CorvaneApiIdentity identity{c.bearer, c.device};
    EXPECT_EQ(identity.toHeaders(), c.expected);
    EXPECT_EQ(identity.isPresent(), c.present);
  }
}

// Yields a0, a1, a2 and so on, so the hex digits of a key show how many bytes were drawn and in
// which order.
class FixedBytes final : public CorvaneRandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(0xa0 + i);
  }
};

TEST(CorvaneIdempotencyKeyTest, ScopeTimeAndRandomDigits) {
  // Inside corvane::api the bare name testing means this project's helpers, which is why
  // GoogleTest's names are written with a leading "::".
  testing::FakeClock clock(
      std::chrono::system_clock::time_point(std::chrono::milliseconds(1234567)));
  FixedBytes bytes;
  struct Case {
    std::string scope;
    std::string expected;
  };
  // A run of unsuitable characters becomes one hyphen, hyphens at either end go, and dots and
  // underscores stay: "--a//b..c__--" gives "a-b..c__". A scope with nothing left falls back to
  // "corvane". The clock's 1234567 ms and eight bytes as sixteen digits follow.
  for (const Case &c :
       std::vector<Case>{{"connection-profile", "connection-profile-1234567-a0a1a2a3a4a5a6a7"},
                         {"issue report!", "issue-report-1234567-a0a1a2a3a4a5a6a7"},
                         {"", "corvane-1234567-a0a1a2a3a4a5a6a7"},
                         {"!!!", "corvane-1234567-a0a1a2a3a4a5a6a7"},
                         {"--a//b..c__--", "a-b..c__-1234567-a0a1a2a3a4a5a6a7"}}) {
    EXPECT_EQ(CorvaneIdempotencyKey::create(c.scope, clock, bytes), c.expected) << c.scope;
  }
}

TEST(CorvaneIdempotencyKeyTest, SystemKeysHaveTheWireFormAndDiffer) {
  // Thirteen digits is the length of a present-day Unix time in milliseconds, so a key made from
  // seconds would fail here.
  const QRegularExpression form(QStringLiteral("^guest-bootstrap-[0-9]{13}-[0-9a-f]{16}$"));
  std::set<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    const std::string key = CorvaneIdempotencyKey::create("guest-bootstrap");
    EXPECT_TRUE(form.match(QString::fromStdString(key)).hasMatch()) << key;
    keys.insert(key);
  }
  // The set drops repeats, so twenty entries mean twenty different keys. Many of them may share a
  // millisecond, which leaves the random digits to tell them apart.
  EXPECT_EQ(keys.size(), 20u);
}

}  // namespace
}  // namespace corvane::api
