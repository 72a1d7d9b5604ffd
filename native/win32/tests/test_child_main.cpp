// A small program the child-process tests start: it tells its arguments, exits with a code,
// sleeps, or starts a sleeping grandchild and names it, so a test sees what a job holds.
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "native/win32/command_line.h"
#include "native/win32/wide_text.h"

using corvane::native::win32::Narrow;

int wmain() {
  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr || count < 2) return 100;
  const std::wstring mode = words[1];
  // Bytes as written: no line ends turned into CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  if (mode == L"args") {
    // One word a line, bracketed, so blanks and empty words show.
    for (int i = 2; i < count; ++i) std::printf("[%s]\n", Narrow(words[i]).c_str());
    std::fflush(stdout);
    return 0;
  }
  if (mode == L"exit" && count == 3) return _wtoi(words[2]);
  if (mode == L"sleep") {
    Sleep(60000);
    return 0;
  }
  if (mode == L"spawn") {
    // The grandchild is started plainly: it is in the job only because its parent is.
    std::wstring line = L"\"" + std::wstring(words[0]) + L"\" sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(words[0], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
      return 101;
    }
    std::printf("%lu\n", static_cast<unsigned long>(started.dwProcessId));
    std::fflush(stdout);
    Sleep(60000);
    return 0;
  }
  return 102;
}
