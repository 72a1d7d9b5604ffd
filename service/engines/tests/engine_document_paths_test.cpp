/*
 * Checks which engine configurations CheckEngineDocumentPaths accepts, and the exact reason it
 * gives when it refuses one. Fixed tables come first, under POSIX and then Windows path rules. Two
 * seeded random tests follow, one for spelling and nesting, the other for damaged JSON. The tests
 * share only the two folder constants, so they can run in any order. Each call gets a fresh error
 * string, because the checks compare its whole text or look at whether it is empty.
 */
#include "service/engines/engine_document_paths.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

namespace corvane::service {
namespace {

// The folder for files an engine may write, passed before the install folder below. The two are
// not interchangeable: a log output under the data folder is accepted, while one under the install
// folder is refused, though a certificate may be read from there. Both arguments are plain
// strings, so swapping them would still compile.
constexpr char kData[] = "/var/lib/CorvaneVPN/Sing-box";
constexpr char kInstall[] = "/opt/CorvaneVPN/Service";

// One row of the table below, where a single field carries both the expected verdict and the text
// the error has to quote.
struct Case {
  EngineDocumentKind kind;
  const char *document;
  const char *refused;  // null: accepted
};

TEST(EngineDocumentPathsTest, OnlyFilesOfTheEngineFoldersMayBeNamed) {
  using K = EngineDocumentKind;
  // Rows come in contrasting pairs. A bare name is refused as a log output but accepted for a
  // local rule set, which is only read. The path with three ".." after Sing-box begins with the
  // data folder yet climbs to /var/etc/passwd, so comparing prefixes alone would let it through.
  // The folder itself is refused as well, since a log needs a file inside it. A transport "path"
  // such as /ws is not a file name and has to stay accepted.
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
      // Only "none" in these letters turns the log off; "None" is a file in the working folder.
      {K::Xray, R"({"log":{"access":"None"}})", "None"},
      {K::Xray, R"({"tlsSettings":{"certificates":[{"KEYFILE":"/etc/key"}]}})", "/etc/key"},
      // Members that were not looked at: a listener's socket, the ACME folder.
      {K::Xray, R"({"inbounds":[{"listen":"/run/dbus/system_bus_socket"}]})",
       "/run/dbus/system_bus_socket"},
      {K::Xray, R"({"inbounds":[{"listen":"/var/lib/CorvaneVPN/Sing-box/in.sock"}]})", nullptr},
      {K::Xray, R"({"inbounds":[{"listen":"127.0.0.1","port":1080}]})", nullptr},
      {K::Xray, R"({"inbounds":[{"listen":"@xray-abstract"}]})", nullptr},
      {K::Xray, R"({"inbounds":[{"settings":{"fallbacks":[{"dest":"/run/other.sock"}]}}]})",
       "/run/other.sock"},
      {K::Xray, R"({"inbounds":[{"listen":"127.0.0.1","settings":{"fallbacks":[{"dest":8080}]}}]})",
       nullptr},
      {K::SingBox, R"({"inbounds":[{"tls":{"acme":{"data_directory":"/etc/ssl"}}}]})", "/etc/ssl"},
      {K::SingBox,
       R"({"inbounds":[{"listen":"::1","tls":{"acme":{"data_directory":"/var/lib/CorvaneVPN/Sing-box/acme"}}}]})",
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
  // A failed row does not stop the loop, so one run shows every row whose verdict changed.
  for (const auto &item : cases) {
    std::string error;
    // The second argument is only the label used in the message, independent of the kind. Xray
    // rows therefore expect "The Sing-box configuration" here too, and later tests pass "Xray" for
    // both kinds.
    const bool accepted = CheckEngineDocumentPaths(item.kind, "Sing-box", item.document, kData,
                                                   kInstall, error, PathRules::Posix);
    EXPECT_EQ(accepted, item.refused == nullptr) << item.document << " " << error;
    if (item.refused != nullptr) {
      // The whole sentence is compared, so rewording the message breaks this test. The path is
      // quoted after JSON decoding: the document text "C:\\Windows\\secret.key" holds doubled
      // backslashes, and the message shows C:\Windows\secret.key with single ones.
      EXPECT_EQ(error,
                std::string("The Sing-box configuration names a file outside the folders the "
                            "service keeps for it: ") +
                    item.refused + ".");
    }
  }
}

// The folders as Windows names them, and the paths that reach or leave them as Win32 reads
// a path: letters without regard to case, either separator, devices in any folder.
TEST(EngineDocumentPathsTest, WindowsPathsAreReadAsWin32ReadsThem) {
  const std::string data = "C:\\ProgramData\\CorvaneVPN\\Sing-box";
  const std::string install = "C:\\Program Files\\CorvaneVPN\\Service";
  struct PathCase {
    const char *path;
    bool allowed;
  };
  // Near misses sit beside the real cases. COM10.log is an ordinary file because the reserved port
  // names have a single digit, while LPT followed by the bytes C2 B9, a superscript one, counts as
  // a device. Sing-box2 begins with the name of the data folder, so a match has to end at a
  // separator and not in the middle of a name.
  const PathCase cases[] = {
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box\\box.log", true},
      {"c:/programdata/corvanevpn/SING-BOX/box.log", true},
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box\\logs\\.\\box.log", true},
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box", false},
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box\\..\\..\\..\\Windows\\win.ini", false},
      // Dropped on open: ".. " is "..", "box.log." is "box.log" and so undecidable here.
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box\\.. \\..\\x", false},
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box\\box.log.", false},
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box\\box.log ", false},
      // Devices open in any folder, with any extension.
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box\\NUL", false},
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box\\com1.log", false},
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box\\LPT\xc2\xb9", false},
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box\\conout$", false},
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box\\COM10.log", true},
      // A stream of the folder, or of a file in it.
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box:stream", false},
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box\\box.log:x", false},
      // UNC, device, rooted and drive-relative forms name no local folder of ours.
      {"\\\\server\\share\\ProgramData\\CorvaneVPN\\Sing-box\\box.log", false},
      {"\\\\?\\C:\\ProgramData\\CorvaneVPN\\Sing-box\\box.log", false},
      {"\\\\.\\C:\\ProgramData\\CorvaneVPN\\Sing-box\\box.log", false},
      {"\\ProgramData\\CorvaneVPN\\Sing-box\\box.log", false},
      {"C:ProgramData\\CorvaneVPN\\Sing-box\\box.log", false},
      {"D:\\ProgramData\\CorvaneVPN\\Sing-box\\box.log", false},
      {"C:\\ProgramData\\CorvaneVPN\\Sing-box2\\box.log", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    // The library builds the JSON so that backslashes in the path get escaped; pasting the path
    // between quotes would give invalid escapes, and the row would be refused for the wrong
    // reason. dump() throws on text that is not UTF-8, so new rows must be valid UTF-8.
    const std::string document = nlohmann::json({{"log", {{"output", c.path}}}}).dump();
    std::string error;
    EXPECT_EQ(CheckEngineDocumentPaths(EngineDocumentKind::SingBox, "Sing-box", document, data,
                                       install, error, PathRules::Windows),
              c.allowed)
        << error;
  }
  // Inputs may come from the install folder too, or relative to it, but never a device.
  struct InputCase {
    const char *path;
    bool allowed;
  };
  // A relative input is judged by where it ends up: certs\..\..\ca.pem goes down one folder and up
  // two, so it leaves the install folder. aux.pem is refused by the part before its dot, as
  // com1.log is above.
  const InputCase inputs[] = {
      {"c:\\program files\\corvanevpn\\service\\ca.pem", true},
      {"certs\\ca.pem", true},
      {"certs\\..\\..\\ca.pem", false},
      {"aux.pem", false},
      {"ca.pem:hidden", false},
  };
  for (const auto &c : inputs) {
    SCOPED_TRACE(c.path);
    // The extra pair of braces makes "outbounds" an array holding one object, the shape used in
    // the other tables.
    const std::string document =
        nlohmann::json({{"outbounds", {{{"tls", {{"certificate_path", c.path}}}}}}}).dump();
    std::string error;
    EXPECT_EQ(CheckEngineDocumentPaths(EngineDocumentKind::SingBox, "Sing-box", document, data,
                                       install, error, PathRules::Windows),
              c.allowed)
        << error;
  }
  // The same Windows path is no folder of ours by the POSIX rules.
  std::string error;
  // The path here starts with the exact text of the data folder passed in, so a plain text
  // comparison would accept it. The refusal shows that the rules argument decides how both are
  // read.
  EXPECT_FALSE(CheckEngineDocumentPaths(
      EngineDocumentKind::SingBox, "Sing-box",
      R"({"log":{"output":"C:\\ProgramData\\CorvaneVPN\\Sing-box\\box.log"}})", data, install,
      error, PathRules::Posix));
}

TEST(EngineDocumentPathsTest, DocumentsTheServiceCannotCheckAreRefused) {
  // The brackets balance, which makes this valid JSON of 60,000 bytes that can be refused only for
  // its depth. Code that recurses once per level could run out of stack on it.
  const std::string deep = std::string(30000, '[') + std::string(30000, ']');
  std::string deepObject;
  // The same for objects, since a depth limit that counted arrays alone would miss them. Each step
  // adds five characters, so the finished text is 75,000 + 1 + 15,000 = 90,001 bytes.
  for (int i = 0; i < 15000; ++i) deepObject += "{\"a\":";
  deepObject += "1" + std::string(15000, '}');
  // The repeated members here hold harmless values, so the repetition itself is the reason for
  // refusal. When a copy names a forbidden path, as in the /etc/passwd row of the first test, the
  // path is reported instead of this general message.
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
      // Only the first 80 characters are printed on failure, because the deep documents would
      // flood the log.
      EXPECT_FALSE(CheckEngineDocumentPaths(kind, "Xray", document, kData, kInstall, error,
                                            PathRules::Posix))
          << document.substr(0, 80);
      // Broken syntax, repeated members and excessive depth share one sentence, so the message
      // alone does not tell them apart.
      EXPECT_EQ(error, "The Xray configuration is not a JSON document the service can check.");
    }
  }
  // Nesting an engine document really uses stays readable, and a name may
  // repeat in different objects.
  std::string error;
  // A hundred arrays around the object must pass, so the depth limit has to lie between this and
  // the 15,000 levels refused above. It also shows that an array at the top is no reason to
  // refuse. "type" occurs twice, but in two objects, so names have to be tracked per object.
  EXPECT_TRUE(CheckEngineDocumentPaths(
      EngineDocumentKind::SingBox, "Sing-box",
      std::string(100, '[') + R"({"a":{"type":"x"},"b":{"type":"y"}})" + std::string(100, ']'),
      kData, kInstall, error, PathRules::Posix))
      << error;
}

// Member names as Go's JSON decoding matches them (simple Unicode case
// folding: U+017F folds with s, U+212A KELVIN SIGN with k), control and program
// members, listeners beyond loopback, and path members that may be written.
TEST(EngineDocumentPathsTest, DocumentsAreReadAsTheEnginesReadThem) {
  using K = EngineDocumentKind;
  struct Refused {
    K kind;
    std::string document;
    std::string error;  // after "The Xray configuration "
  };
  // The three reasons end differently. This one and the loopback one quote the value found, or a
  // fixed phrase when there is no text to quote, while the control one quotes the member name as
  // the document spells it, such as Clash_API.
  const std::string names = "names a file outside the folders the service keeps for it: ";
  const std::string control = "opens a control interface or runs a program: ";
  const std::string beyond = "listens or connects beyond loopback: ";
  // Some literals are split after \xAA because a hex escape takes every hex digit that follows:
  // joined to "eyFile", the "e" would become part of the escape. In the row with C3 81, an
  // accented A does not fold to a plain one, so that name is neither "api" nor a copy of "API",
  // and only "API" is reported.
  const Refused refused[] = {
      {K::Xray, "{\"log\":{\"acce\xC5\xBF\xC5\xBF\":\"/etc/profile\"}}", names + "/etc/profile."},
      {K::Xray, "{\"LOG\":{\"ACCE\xC5\xBFS\":\"/etc/profile\"}}", names + "/etc/profile."},
      {K::Xray, "{\"inbounds\":[{\"li\xC5\xBFten\":\"/run/dbus/system_bus_socket\"}]}",
       names + "/run/dbus/system_bus_socket."},
      {K::Xray,
       "{\"streamSettings\":{\"tlsSettings\":{\"certificates\":[{\"\xE2\x84\xAA"
       "eyFile\":\"/etc/shadow\"}]}}}",
       names + "/etc/shadow."},
      {K::SingBox,
       "{\"outbounds\":[{\"tls\":{\"\xE2\x84\xAA"
       "ey_path\":\"/root/key\"}}]}",
       names + "/root/key."},
      // Copies of one member in other spellings are copies too.
      {K::Xray, "{\"log\":{\"access\":\"none\",\"acce\xC5\xBF\xC5\xBF\":\"none\"}}",
       "is not a JSON document the service can check."},
      // Control interfaces and programs.
      {K::SingBox, R"({"experimental":{"clash_api":{"external_controller":"0.0.0.0:9090"}}})",
       control + "clash_api."},
      {K::SingBox, R"({"experimental":{"Clash_API":{}}})", control + "Clash_API."},
      {K::SingBox, R"({"experimental":{"v2ray_api":{"listen":"127.0.0.1:8080"}}})",
       control + "v2ray_api."},
      {K::SingBox, R"({"outbounds":[{"type":"tor","executable_path":"/bin/sh"}]})",
       control + "executable_path."},
      {K::SingBox, R"({"outbounds":[{"type":"tor","extra_args":["--Log","notice file /x"]}]})",
       control + "extra_args."},
      {K::SingBox,
       R"({"outbounds":[{"type":"tor","torrc":{"ClientTransportPlugin":"x exec /bin/sh"}}]})",
       control + "torrc."},
      {K::Xray, R"({"api":{"tag":"api","services":["HandlerService"]}})", control + "api."},
      {K::Xray, "{\"\xC3\x81pi\":{},\"API\":{}}", control + "API."},
      {K::Xray, R"({"metrics":{"tag":"m","listen":"0.0.0.0:11111"}})", control + "listen."},
      // Path members the engine may write, relative ones in the install folder.
      {K::SingBox, R"({"outbounds":[{"type":"tor","data_directory":"tor"}]})", names + "tor."},
      {K::SingBox, R"({"outbounds":[{"tls":{"ech":{"config_path":"ech.pem"}}}]})",
       names + "ech.pem."},
      {K::SingBox, R"({"outbounds":[{"cache_path":"cache.db"}]})", names + "cache.db."},
      {K::SingBox, R"({"route":{"geoip":{"path":"geoip.db"}}})", names + "geoip.db."},
      {K::Xray, R"({"streamSettings":{"tlsSettings":{"masterKeyLog":"/etc/cron.d/k"}}})",
       names + "/etc/cron.d/k."},
      {K::Xray, R"({"x":{"someFile":"relative.txt"}})", names + "relative.txt."},
      // Inbounds listen on loopback only; without an address they listen on all.
      {K::SingBox, R"({"inbounds":[{"type":"mixed","listen":"0.0.0.0","listen_port":1080}]})",
       beyond + "0.0.0.0."},
      {K::SingBox, R"({"inbounds":[{"type":"mixed","listen_port":1080}]})",
       beyond + "no listen address."},
      {K::SingBox, R"({"inbounds":[{"type":"socks","listen":"::"}]})", beyond + "::."},
      {K::SingBox, R"({"services":[{"type":"ssm-api","listen":"0.0.0.0"}]})", beyond + "0.0.0.0."},
      {K::SingBox, R"({"inbounds":[{"type":"Tun"}]})", beyond + "no listen address."},
      {K::Xray, R"({"inbounds":[{"protocol":"socks","listen":"0.0.0.0","port":1080}]})",
       beyond + "0.0.0.0."},
      {K::Xray, R"({"inbounds":[{"protocol":"socks","port":1080}]})",
       beyond + "no listen address."},
      {K::Xray, R"({"inbounds":[{"protocol":"socks","listen":"localhost","port":1080}]})",
       beyond + "localhost."},
      {K::Xray, R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1.nip.io"}]})",
       beyond + "127.0.0.1.nip.io."},
      {K::Xray, R"({"inbounds":[{"protocol":"socks","listen":2130706433}]})",
       beyond + "a listen address that is not text."},
      {K::Xray, "{\"inbound\":{\"protocol\":\"socks\",\"port\":1080}}", control + "inbound."},
      // A REALITY target on a local socket reaches whatever serves it as root.
      {K::Xray,
       R"({"inbounds":[{"listen":"127.0.0.1","streamSettings":{"realitySettings":{"target":"/run/docker.sock"}}}]})",
       beyond + "/run/docker.sock."},
      {K::Xray,
       R"({"inbounds":[{"listen":"127.0.0.1","streamSettings":{"realitySettings":{"dest":"@abstract"}}}]})",
       beyond + "@abstract."},
  };
  // Some rows differ from accepted ones in a single detail. 127.0.0.1.nip.io starts like a
  // loopback address but is a host name. "Tun" does not excuse a sing-box inbound from having a
  // listen address, while Xray's "TUN" passes below. Xray's metrics block is refused for its
  // "listen" member and accepted without it.
  for (const auto &item : refused) {
    SCOPED_TRACE(item.document);
    std::string error;
    EXPECT_FALSE(CheckEngineDocumentPaths(item.kind, "Xray", item.document, kData, kInstall, error,
                                          PathRules::Posix));
    if (!item.error.empty()) {
      EXPECT_EQ(error, "The Xray configuration " + item.error);
    }
  }
  const std::pair<K, std::string> accepted[] = {
      // The application's own blocks.
      {K::SingBox,
       R"({"inbounds":[{"type":"tun","tag":"corvane-tun","address":["172.19.0.1/30"],"mtu":1500,"auto_route":true}],"outbounds":[{"type":"vless","server":"203.0.113.5"}]})"},
      {K::Xray,
       R"({"inbounds":[{"tag":"corvane-tun","protocol":"tun","settings":{"name":"corvane-xray0","MTU":1500}}],"outbounds":[{"protocol":"vless"}]})"},
      {K::SingBox, R"({"inbounds":[{"type":"mixed","listen":"127.0.0.1","listen_port":1080}]})"},
      {K::SingBox, R"({"inbounds":[{"type":"mixed","listen":"::1","listen_port":1080}]})"},
      {K::Xray, R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.2","port":1080}]})"},
      {K::Xray, R"({"inbounds":[{"protocol":"TUN"}]})"},
      {K::Xray,
       R"({"inbounds":[{"listen":"127.0.0.1","streamSettings":{"realitySettings":{"target":"example.com:443"}}}]})"},
      {K::Xray, R"({"metrics":{"tag":"metrics"}})"},
      {K::SingBox,
       R"({"experimental":{"cache_file":{"path":"/var/lib/CorvaneVPN/Sing-box/c.db"}}})"},
      {K::SingBox, R"({"route":{"rule_set":[{"type":"local","path":"rules.srs"}]}})"},
      // Map keys that differ only in case are kept apart, as Go keeps map keys.
      {K::SingBox, "{\"x\":{\"\xC3\xA9\":1,\"\xC3\x89\":2}}"},
  };
  for (const auto &[kind, document] : accepted) {
    std::string error;
    EXPECT_TRUE(
        CheckEngineDocumentPaths(kind, "Xray", document, kData, kInstall, error, PathRules::Posix))
        << document << " " << error;
  }
}

// Member-name case and the arrays around a member must not change the verdict.
TEST(EngineDocumentPathsTest, RandomCaseAndNestingKeepTheVerdict) {
  using K = EngineDocumentKind;
  // A path of member names with a value at its end, from which the loop below builds a fresh
  // document each round.
  struct Seed {
    K kind;
    std::vector<std::string> members;  // outermost first
    // Placed between quotes without escaping, so it must hold no quote, backslash or control
    // character.
    const char *value;
    bool accepted;
  };
  // No accepted seed passes through "inbounds": the generated document holds nothing but the
  // listed members, so such an inbound would lack a listen address and be refused for that,
  // whatever its value.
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
      {K::Xray, {"log", "access"}, "none", true},
      {K::SingBox, {"experimental", "clash_api", "external_controller"}, "127.0.0.1:9090", false},
      {K::SingBox, {"outbounds", "executable_path"}, "/bin/sh", false},
      {K::SingBox, {"outbounds", "cache_path"}, "cache.db", false},
  };
  // The standard fixes the output of mt19937 for a given seed, and plain remainders are used
  // instead of distributions, whose results differ between libraries. A failure therefore repeats
  // on every platform.
  std::mt19937 random(20261227);
  for (int round = 0; round < 2000; ++round) {
    const Seed &seed = seeds[random() % std::size(seeds)];
    std::string document = "\"" + std::string(seed.value) + "\"";
    // Builds from the inside out, which is why the names are taken in reverse. For log and output,
    // the first pass gives {"output":"..."} and the second wraps that as {"log":{"output":"..."}}.
    for (auto member = seed.members.rbegin(); member != seed.members.rend(); ++member) {
      // Any spelling Go's decoding takes for the name: either case, and the
      // two characters outside ASCII that fold to ASCII letters.
      std::string name;
      for (const char c : *member) {
        // Drawn for each letter, so one name can mix all the forms. 0 swaps s or k for its
        // look-alike and leaves other letters alone, 1 makes a small letter a capital, and 2 keeps
        // the letter.
        const unsigned pick = random() % 3;
        if (pick == 0 && (c == 's' || c == 'S')) {
          name += "\xC5\xBF";
        } else if (pick == 0 && (c == 'k' || c == 'K')) {
          name += "\xE2\x84\xAA";
        } else if (pick == 1 && c >= 'a' && c <= 'z') {
          // In ASCII a capital lies 32 below its small letter, so 'a' (97) becomes 'A' (65). The
          // range test above keeps underscores out of this sum.
          name += static_cast<char>(c - 32);
        } else {
          name += c;
        }
      }
      // Items of an array stand under the array's member, however deep.
      const int arrays = static_cast<int>(random() % 3);
      document = std::string(arrays, '[') + document + std::string(arrays, ']');
      document = "{\"" + name + "\":" + document + "}";
    }
    std::string error;
    EXPECT_EQ(CheckEngineDocumentPaths(seed.kind, "Xray", document, kData, kInstall, error,
                                       PathRules::Posix),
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
  // Mostly fragments instead of whole values, so an insertion can break the syntax, leave an
  // escape unfinished or add a name the check looks for. The literal split after \xAA is needed
  // here too, to keep the "e" out of the hex escape.
  const char *pieces[] = {"{",
                          "}",
                          "[",
                          "]",
                          ":",
                          ",",
                          "\"",
                          "\\",
                          "\\u00",
                          "ext:",
                          "EXT:",
                          "/",
                          "..",
                          "C:",
                          "\"Log\"",
                          "\"output\"",
                          "\"path\"",
                          " ",
                          "1",
                          "null",
                          "\"acce\xC5\xBF\xC5\xBF\"",
                          "\"\xE2\x84\xAA"
                          "eyFile\"",
                          "\"li\xC5\xBFten\"",
                          "\"0.0.0.0\"",
                          "\"clash_api\"",
                          "\"api\"",
                          "\"inbounds\"",
                          "\"protocol\":\"tun\""};
  std::mt19937 random(1227);
  for (int round = 0; round < 3000; ++round) {
    std::string document = seeds[random() % std::size(seeds)];
    // Zero to five edits. With zero the seed goes in unchanged, so intact documents stay in the
    // mix.
    for (int edit = static_cast<int>(random() % 6); edit > 0; --edit) {
      // An empty document needs its own case, since a remainder by zero is undefined. Otherwise
      // the position is below the size, which insert and erase require; both also accept position
      // 0 in an empty string.
      const std::size_t at = document.empty() ? 0 : random() % document.size();
      switch (random() % 3) {
        case 0:
          document.insert(at, pieces[random() % std::size(pieces)]);
          break;
        case 1:
          document.erase(at, random() % 8);
          // Removes up to seven characters. A count that runs past the end is cut short by erase,
          // so it needs no limit here.
          break;
        default:
          // Any byte value may land here, including zero and bytes that are not valid UTF-8.
          // Earlier erasures can have emptied the text, and then there is no character to replace.
          if (!document.empty()) document[at] = static_cast<char>(random() % 256);
      }
    }
    for (const auto kind : {EngineDocumentKind::SingBox, EngineDocumentKind::Xray}) {
      std::string error;
      const bool accepted = CheckEngineDocumentPaths(kind, "Xray", document, kData, kInstall, error,
                                                     PathRules::Posix);
      // One comparison covers both directions: a refusal must give a reason, and an acceptance
      // must leave the string empty. Unlike the tables, this stops at the first failure and prints
      // the document that caused it.
      ASSERT_EQ(accepted, error.empty()) << document;
    }
  }
}

}  // namespace
}  // namespace corvane::service
