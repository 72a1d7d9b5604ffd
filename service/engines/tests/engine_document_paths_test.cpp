#include "service/engines/engine_document_paths.h"

#include <gtest/gtest.h>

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

TEST(EngineDocumentPathsTest, UnreadableDocumentIsRefused) {
  std::string error;
  EXPECT_FALSE(CheckEngineDocumentPaths(EngineDocumentKind::Xray, "Xray", "{\"log\":", kData,
                                        kInstall, error));
  EXPECT_EQ(error, "The Xray configuration is not a JSON document the service can check.");
}

}  // namespace
}  // namespace corvane::service
