// The other end of the pipe tests, a program apart from the test's so the
// caller check sees another image: it connects to the pipe named first and
// then, by its second word, writes before it is greeted ("early"), waits for
// the greeting and answers it ("greeted"), only holds on ("hold"), or expects
// to be told "served" ("served": exit code 0 only then); each ends when the
// server closes.
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <memory>
#include <string>

#include "native/pipe_client.h"
#include "native/win32/wide_text.h"

using corvane::native::ErrorCode;
using corvane::native::PipeClientConnection;
using corvane::native::PipeOpenResult;

int wmain() {
  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr || count != 3) return 100;
  const std::string path = corvane::native::win32::Narrow(words[1]);
  const std::wstring mode = words[2];
  corvane::native::SystemPipeConnector connector;
  std::unique_ptr<PipeClientConnection> pipe;
  ErrorCode error = 0;
  const ULONGLONG giveUp = GetTickCount64() + 20000;
  while (connector.Open(path, pipe, error) != PipeOpenResult::Opened) {
    if (GetTickCount64() > giveUp) return 101;
    Sleep(10);
  }
  if (mode == L"early" && !pipe->WriteAll("early!", 6, error)) return 102;
  if (mode == L"greeted") {
    char greeting[4];
    if (!pipe->ReadExact(greeting, sizeof greeting, error)) return 103;
    if (!pipe->WriteAll("reply", 5, error)) return 104;
  }
  if (mode == L"served") {
    char answer[6];
    const bool served =
        pipe->ReadExact(answer, sizeof answer, error) && std::string(answer, 6) == "served";
    return served ? 0 : 105;
  }
  char byte = 0;
  while (pipe->ReadExact(&byte, 1, error)) {
  }
  return 0;
}
