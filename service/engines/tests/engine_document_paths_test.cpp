#include "service/engines/engine_document_paths.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace corvane::service {
namespace {

constexpr char kData[] = "/var/lib/CorvaneVPN/Sing-box";
constexpr char kInstall[] = "/opt/CorvaneVPN/Service";

struct Case {
  EngineDocumentKind kind;
  const char *document;
  const char *refused;  // null: accepted
};

TEST(EngineDocumentPathsTest, OnlyFilesOfTheEngineFoldersMayBeNamed) {
  using K = EngineDocumentKind;
  const Case cases[] = {
      {K::SingBox, R"({"log":{"level":"debug","timestamp":true},"outbounds":[{"type":"direct"}]})",
       nullptr},
      {K::SingBox, R"({"log":{"output":"/var/lib/CorvaneVPN/Sing-box/box.log"}})", nullptr},
      {K::SingBox, R"({"log":{"output":"/etc/cron.d/job"}})", "/etc/cron.d/job"},
      {K::SingBox, R"({"log":{"output":"box.log"}})", "box.log"},
      {K::SingBox, R"({"log":{"output":"/opt/CorvaneVPN/Service/sing-box.exe"}})",
       "/opt/CorvaneVPN/Service/sing-box.exe"},
      {K::SingBox, R"({"log":{"output":"/var/lib/CorvaneVPN/Sing-box/../../../etc/passwd"}})",
       "/var/lib/CorvaneVPN/Sing-box/../../../etc/passwd"},
      {K::SingBox, R"({"log":{"output":"/var/lib/CorvaneVPN/Sing-box"}})",
       "/var/lib/CorvaneVPN/Sing-box"},
      {K::SingBox, R"({"experimental":{"cache_file":{"enabled":true,"path":"/tmp/cache.db"}}})",
       "/tmp/cache.db"},
      {K::SingBox, R"({"route":{"rule_set":[{"type":"local","path":"geosite-cn.srs"}]}})", nullptr},
      {K::SingBox, R"({"route":{"rule_set":[{"type":"local","path":"/home/u/rules.srs"}]}})",
       "/home/u/rules.srs"},
      {K::SingBox,
       R"({"outbounds":[{"tls":{"certificate_path":"/opt/CorvaneVPN/Service/ca.pem"}}]})", nullptr},
      {K::SingBox, R"({"outbounds":[{"tls":{"key_path":"/root/.ssh/id_rsa"}}]})",
       "/root/.ssh/id_rsa"},
      {K::SingBox, R"({"outbounds":[{"transport":{"type":"ws","path":"/ws"}}]})", nullptr},
      {K::SingBox, R"({"outbounds":[{"tls":{"certificate_path":"..\\..\\secret"}}]})",
       "..\\..\\secret"},
      {K::Xray, R"({"log":{"access":"none","error":""},"inbounds":[{"protocol":"tun"}]})", nullptr},
      {K::Xray, R"({"log":{"error":"/var/lib/CorvaneVPN/Sing-box/xray-error.log"}})", nullptr},
      {K::Xray, R"({"log":{"access":"/etc/profile"}})", "/etc/profile"},
      {K::Xray, R"({"streamSettings":{"tlsSettings":{"certificates":[{"keyFile":"/etc/key"}]}}})",
       "/etc/key"},
      {K::Xray, R"({"routing":{"rules":[{"domain":["geosite:cn","ext:custom.dat:ads"]}]}})",
       nullptr},
      {K::Xray, R"({"routing":{"rules":[{"ip":["ext:../../etc/shadow:x"]}]}})",
       "ext:../../etc/shadow:x"},
      {K::Xray, R"({"routing":{"rules":[{"ip":["ext:/etc/shadow:x"]}]}})", "ext:/etc/shadow:x"},
      // The engines read member names without regard to case.
      {K::SingBox, R"({"Log":{"Output":"/etc/cron.d/job"}})", "/etc/cron.d/job"},
      {K::SingBox, R"({"log":{"OUTPUT":"/etc/cron.d/job"}})", "/etc/cron.d/job"},
      {K::SingBox, R"({"experimental":{"Cache_File":{"Path":"/tmp/cache.db"}}})", "/tmp/cache.db"},
      {K::SingBox, R"({"outbounds":[{"tls":{"Key_Path":"/root/key"}}]})", "/root/key"},
      {K::Xray, R"({"log":{"Access":"/etc/profile"}})", "/etc/profile"},
      {K::Xray, R"({"LOG":{"error":"/etc/profile"}})", "/etc/profile"},
      {K::Xray, R"({"log":{"access":"None"}})", nullptr},
      {K::Xray, R"({"tlsSettings":{"certificates":[{"KEYFILE":"/etc/key"}]}})", "/etc/key"},
      // Members that were not looked at: a listener's socket, the ACME folder.
      {K::Xray, R"({"inbounds":[{"listen":"/run/dbus/system_bus_socket"}]})",
       "/run/dbus/system_bus_socket"},
      {K::Xray, R"({"inbounds":[{"listen":"/var/lib/CorvaneVPN/Sing-box/in.sock"}]})", nullptr},
      {K::Xray, R"({"inbounds":[{"listen":"127.0.0.1","port":1080}]})", nullptr},
      {K::Xray, R"({"inbounds":[{"listen":"@xray-abstract"}]})", nullptr},
      {K::Xray, R"({"inbounds":[{"settings":{"fallbacks":[{"dest":"/run/other.sock"}]}}]})",
       "/run/other.sock"},
      {K::Xray, R"({"inbounds":[{"settings":{"fallbacks":[{"dest":8080}]}}]})", nullptr},
      {K::SingBox, R"({"inbounds":[{"tls":{"acme":{"data_directory":"/etc/ssl"}}}]})", "/etc/ssl"},
      {K::SingBox,
       R"({"inbounds":[{"tls":{"acme":{"data_directory":"/var/lib/CorvaneVPN/Sing-box/acme"}}}]})",
       nullptr},
      // Windows path forms are absolute, wherever the service runs.
      {K::SingBox, R"({"outbounds":[{"tls":{"key_path":"C:\\Windows\\secret.key"}}]})",
       "C:\\Windows\\secret.key"},
      {K::SingBox, R"({"outbounds":[{"tls":{"key_path":"c:secret.key"}}]})", "c:secret.key"},
      {K::SingBox, R"({"outbounds":[{"tls":{"key_path":"\\\\server\\share\\key"}}]})",
       "\\\\server\\share\\key"},
      {K::SingBox, R"({"log":{"output":"D:/logs/box.log"}})", "D:/logs/box.log"},
      {K::Xray, R"({"routing":{"rules":[{"ip":["ext:C:\\secret.dat:x"]}]}})",
       "ext:C:\\secret.dat:x"},
      // The first copy of a repeated member is checked too.
      {K::SingBox, R"({"log":{"output":"/etc/passwd"},"log":{"level":"info"}})", "/etc/passwd"},
      {K::Xray, R"({"routing":{"rules":[{"ip":["EXT:/etc/shadow:x"]}]}})", "EXT:/etc/shadow:x"},
      {K::Xray, R"({"routing":{"rules":[{"ip":["Ext:../shadow:x"]}]}})", "Ext:../shadow:x"},
  };
  for (const auto &item : cases) {
    std::string error;
    const bool accepted =
        CheckEngineDocumentPaths(item.kind, "Sing-box", item.document, kData, kInstall, error);
    EXPECT_EQ(accepted, item.refused == nullptr) << item.document << " " << error;
    if (item.refused != nullptr) {
      EXPECT_EQ(error,
                std::string("The Sing-box configuration names a file outside the folders the "
                            "service keeps for it: ") +
                    item.refused + ".");
    }
  }
}

TEST(EngineDocumentPathsTest, DocumentsTheServiceCannotCheckAreRefused) {
  const std::string deep = std::string(30000, '[') + std::string(30000, ']');
  std::string deepObject;
  for (int i = 0; i < 15000; ++i) deepObject += "{\"a\":";
  deepObject += "1" + std::string(15000, '}');
  const std::string cases[] = {
      "{\"log\":",
      // An engine may keep the first copy of a member or merge the copies.
      R"({"log":{"level":"debug"},"log":{"level":"info"}})",
      R"({"log":{"level":"debug"},"LOG":{"level":"info"}})",
      R"({"outbounds":[{"tls":{"key_path":"a","key_path":"b"}}]})",
      // Nested far beyond any engine document, well under the payload limit.
      deep,
      deepObject,
  };
  for (const auto &document : cases) {
    for (const auto kind : {EngineDocumentKind::Xray, EngineDocumentKind::SingBox}) {
      std::string error;
      EXPECT_FALSE(CheckEngineDocumentPaths(kind, "Xray", document, kData, kInstall, error))
          << document.substr(0, 80);
      EXPECT_EQ(error, "The Xray configuration is not a JSON document the service can check.");
    }
  }
  // Nesting an engine document really uses stays readable, and a name may
  // repeat in different objects.
  std::string error;
  EXPECT_TRUE(CheckEngineDocumentPaths(
      EngineDocumentKind::SingBox, "Sing-box",
      std::string(100, '[') + R"({"a":{"type":"x"},"b":{"type":"y"}})" + std::string(100, ']'),
      kData, kInstall, error))
      << error;
}

// Member-name case and the arrays around a member must not change the verdict.
TEST(EngineDocumentPathsTest, RandomCaseAndNestingKeepTheVerdict) {
  using K = EngineDocumentKind;
  struct Seed {
    K kind;
    std::vector<std::string> members;  // outermost first
    const char *value;
    bool accepted;
  };
  const Seed seeds[] = {
      {K::SingBox, {"log", "output"}, "/etc/cron.d/job", false},
      {K::SingBox, {"log", "output"}, "/var/lib/CorvaneVPN/Sing-box/box.log", true},
      {K::SingBox, {"experimental", "cache_file", "path"}, "/tmp/cache.db", false},
      {K::SingBox,
       {"outbounds", "tls", "certificate_path"},
       "/opt/CorvaneVPN/Service/ca.pem",
       true},
      {K::SingBox, {"inbounds", "tls", "acme", "data_directory"}, "/etc", false},
      {K::Xray, {"log", "access"}, "/etc/profile", false},
      {K::Xray, {"log", "error"}, "none", true},
      {K::Xray, {"inbounds", "streamSettings", "tlsSettings", "keyFile"}, "/etc/key", false},
      {K::Xray, {"inbounds", "listen"}, "/run/x.sock", false},
      {K::Xray, {"inbounds", "listen"}, "0.0.0.0", true},
  };
  std::mt19937 random(20261227);
  for (int round = 0; round < 2000; ++round) {
    const Seed &seed = seeds[random() % std::size(seeds)];
    std::string document = "\"" + std::string(seed.value) + "\"";
    for (auto member = seed.members.rbegin(); member != seed.members.rend(); ++member) {
      std::string name = *member;
      for (char &c : name) {
        if (random() % 2 != 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      }
      // Items of an array stand under the array's member, however deep.
      const int arrays = static_cast<int>(random() % 3);
      document = std::string(arrays, '[') + document + std::string(arrays, ']');
      document = "{\"" + name + "\":" + document + "}";
    }
    std::string error;
    EXPECT_EQ(CheckEngineDocumentPaths(seed.kind, "Xray", document, kData, kInstall, error),
              seed.accepted)
        << document << " " << error;
  }
}

}  // namespace
}  // namespace corvane::service

namespace corvane::service {
namespace {

// Random bytes and mutated documents, from a fixed seed: the check never
// crashes or reads past its input, and gives a reason whenever it refuses.
TEST(EngineDocumentPathsTest, RandomDocumentsAreJudgedWithAReason) {
  const std::string seeds[] = {
      R"({"log":{"output":"/var/lib/CorvaneVPN/Sing-box/box.log"},"outbounds":[{"type":"direct"}]})",
      R"({"inbounds":[{"listen":"@x","streamSettings":{"tlsSettings":{"certificates":[]}}}]})",
      R"({"routing":{"rules":[{"ip":["ext:a.dat:b","geoip:cn"]}]},"log":{"access":"none"}})",
  };
  const char *pieces[] = {"{",       "}",          "[",        "]",    ":", ",",   "\"",
                          "\\",      "\\u00",      "ext:",     "EXT:", "/", "..",  "C:",
                          "\"Log\"", "\"output\"", "\"path\"", " ",    "1", "null"};
  std::mt19937 random(1227);
  for (int round = 0; round < 3000; ++round) {
    std::string document = seeds[random() % std::size(seeds)];
    for (int edit = static_cast<int>(random() % 6); edit > 0; --edit) {
      const std::size_t at = document.empty() ? 0 : random() % document.size();
      switch (random() % 3) {
        case 0:
          document.insert(at, pieces[random() % std::size(pieces)]);
          break;
        case 1:
          document.erase(at, random() % 8);
          break;
        default:
          if (!document.empty()) document[at] = static_cast<char>(random() % 256);
      }
    }
    for (const auto kind : {EngineDocumentKind::SingBox, EngineDocumentKind::Xray}) {
      std::string error;
      const bool accepted =
          CheckEngineDocumentPaths(kind, "Xray", document, kData, kInstall, error);
      ASSERT_EQ(accepted, error.empty()) << document;
    }
  }
}

}  // namespace
}  // namespace corvane::service
