// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <vector>

#include "native/win32/wide_text.h"
#include "service/service_entry.h"

// Winsock first (the engines resolve names), then the process's own command line split as
// the system splits it.
int wmain() {
  WSADATA winsock{};
  if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 1;
  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) {
    WSACleanup();
    return 1;
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(corvane::native::win32::Narrow(words[i]));
  LocalFree(words);
  const int code = corvane::service::RunServiceProgram(arguments);
  WSACleanup();
  return code;
}
