// Profile lines split into words as openvpn 2.6 splits them. Each case was
// read by Debian's openvpn; where the program is installed the test asks it
// again, so the table cannot drift from the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "native/openvpn_words.h"
#include "native/posix/system_command.h"
#include "native/temporary_folder.h"

namespace corvane::native {
namespace {

struct Case {
  std::string line;  // without its line end
  bool accepted;
  std::vector<std::string> words;
};

const Case kCases[] = {
    {"remote a 1", true, {"remote", "a", "1"}},
    {"  remote\ta\t1  ", true, {"remote", "a", "1"}},
    // A closing quote ends the word: abutting quotes make two words.
    {R"(remote "8080""/file")", true, {"remote", "8080", "/file"}},
    {R"(remote "a b"c 1)", true, {"remote", "a b", "c", "1"}},
    {R"(remote 'a''b')", true, {"remote", "a", "b"}},
    {R"(remote """")", true, {"remote", "", ""}},
    {R"(remote "" 1)", true, {"remote", "", "1"}},
    // Quotes inside a word are plain characters.
    {R"(remote a"b" 1)", true, {"remote", "a\"b\"", "1"}},
    {R"(remote a'b' 1)", true, {"remote", "a'b'", "1"}},
    {R"(remote 'a"b' 1)", true, {"remote", "a\"b", "1"}},
    // Backslashes escape blanks, backslashes and double quotes, outside single quotes.
    {R"(remote a\ b 1)", true, {"remote", "a b", "1"}},
    {R"(remote a\"b 1)", true, {"remote", "a\"b", "1"}},
    {R"(remote \"a 1)", true, {"remote", "\"a", "1"}},
    {R"(remote "a\"b" 1)", true, {"remote", "a\"b", "1"}},
    {R"(remote "a\\"b" 1)", true, {"remote", "a\\", "b\"", "1"}},
    {R"(remote a\\b 1)", true, {"remote", "a\\b", "1"}},
    {R"(remote 'a\b' 1)", true, {"remote", "a\\b", "1"}},
    {R"(remote \ 1)", true, {"remote", "1"}},
    {R"(remote a 1 \)", true, {"remote", "a", "1"}},
    // The line end itself is escaped.
    {R"(remote a 1\)", true, {"remote", "a", "1\n"}},
    // Comments start a word, even right after a backslash.
    {"remote ab#c 1", true, {"remote", "ab#c", "1"}},
    {"remote a;b 1", true, {"remote", "a;b", "1"}},
    {"remote ab #c", true, {"remote", "ab"}},
    {"remote a ;c", true, {"remote", "a"}},
    {R"(remote \#a 1)", true, {"remote"}},
    {R"(remote a\nb 1)", false, {}},
    {R"(remote "a\nb" 1)", false, {}},
    {R"(remote \'a 1)", false, {}},
    {R"(\remote a 1)", false, {}},
    {R"(remote "a 1)", false, {}},
    {"remote 'a 1", false, {}},
};

TEST(OpenVpnWordsTest, LinesSplitAsTheProgramSplitsThem) {
  for (const Case &item : kCases) {
    SCOPED_TRACE(item.line);
    std::vector<std::string> words;
    std::string error;
    EXPECT_EQ(SplitOpenVpnLine(item.line + "\n", words, error), item.accepted) << error;
    EXPECT_EQ(error.empty(), item.accepted);
    if (item.accepted) {
      EXPECT_EQ(words, item.words);
    }
  }
  std::vector<std::string> words;
  std::string error;
  EXPECT_TRUE(SplitOpenVpnLine("echo" + std::string(15, 'x') + "\n", words, error));
  std::string many = "echo";
  for (int i = 0; i < 15; ++i) many += " w";
  EXPECT_TRUE(SplitOpenVpnLine(many + "\n", words, error)) << error;
  EXPECT_FALSE(SplitOpenVpnLine(many + " w\n", words, error));
  EXPECT_FALSE(SplitOpenVpnLine("remote " + std::string(256, 'a') + "\n", words, error));
}

// The program's own reading of a case: the host and port of a remote it
// prints at verbosity 4 before it gives up on a missing proxy file, or the
// error that stops it first. Nothing leaves the machine.
std::string ProgramReading(const std::string &program, TemporaryFolder &folder,
                           const std::string &line) {
  const std::string path = folder.Child("words.conf");
  std::ofstream(path) << "dev null\nproto tcp-client\nconnect-retry-max 1\n"
                         "http-proxy 127.0.0.1 9 " +
                             folder.Child("missing") + "\n" + line + "\n";
  const CommandResult result = RunSystemCommand({program, "--config", path, "--verb", "4"}, 5000);
  if (result.output.find("Options error") != std::string::npos ||
      result.output.find("Options warning") != std::string::npos) {
    return "refused";
  }
  std::string reading;
  for (const char *field : {"  remote = '", "  remote_port = '"}) {
    const auto at = result.output.find(field);
    if (at == std::string::npos) return "unreadable: " + result.output.substr(0, 400);
    const auto begin = at + std::string_view(field).size();
    reading += "[" + result.output.substr(begin, result.output.find("'\n", begin) - begin) + "]";
  }
  return reading;
}

TEST(OpenVpnWordsTest, TheProgramReadsTheTableTheSameWay) {
  const std::string program = FindSystemProgram("openvpn");
  if (program.empty()) GTEST_SKIP() << "needs the openvpn program";
  TemporaryFolder folder("cvov-words");
  for (const Case &item : kCases) {
    SCOPED_TRACE(item.line);
    const std::string reading = ProgramReading(program, folder, item.line);
    if (!item.accepted) {
      EXPECT_EQ(reading, "refused");
    } else if (item.words.size() == 2 || item.words.size() == 3) {
      // A remote with a host and a port, or a host alone and the default port.
      const std::string port = item.words.size() == 3 ? item.words[2] : "1194";
      if (port.find('\n') != std::string::npos) continue;
      EXPECT_EQ(reading, "[" + item.words[1] + "][" + port + "]");
    } else if (item.words.size() != 3) {
      // No remote, or one with more words than a host, a port and a transport.
      EXPECT_EQ(reading, "refused");
    }
  }
}

}  // namespace
}  // namespace corvane::native
