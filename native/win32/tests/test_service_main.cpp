// A small service for the service tests: started by the service manager as
// "<program> <name> <marker file>", it reports running, writes "running" to
// the marker, and on the stop control writes "stopped" and reports stopped.
// Started by hand with a third word "console", it runs in the console, writes
// "console" and ends by itself. With "serve <pipe> <program>" after the
// marker it also serves the pipe until stopped: each caller is told "served"
// when it runs that program, else "refuse".
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "native/win32/service_macros.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "native/event.h"
#include "native/pipe_server.h"
#include "native/service_host.h"
#include "native/win32/wide_text.h"

using namespace corvane::native;

namespace {

void Mark(const std::wstring &marker, const char *text) {
  FILE *file = _wfopen(marker.c_str(), L"wb");
  if (file == nullptr) return;
  std::fputs(text, file);
  std::fclose(file);
}

}  // namespace

int wmain() {
  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr || count < 3) return 100;
  const std::string name = win32::Narrow(words[1]);
  const std::wstring marker = words[2];
  const bool console = count == 4 && std::wstring(words[3]) == L"console";
  const bool serve = count == 6 && std::wstring(words[3]) == L"serve";
  Event stop;
  std::mutex mutex;
  std::unique_ptr<ServiceStatusHandle> status;
  auto report = [&](ServiceState state, std::uint32_t controls) {
    std::lock_guard lock(mutex);
    ServiceStatus reported;
    reported.state = state;
    reported.controlsAccepted = controls;
    return status != nullptr && status->SetServiceStatus(reported);
  };
  const bool ran = RunServiceDispatcher(name, [&] {
    auto handle = RegisterServiceCtrlHandler(name, [&](std::uint32_t control) {
      if (control != kServiceControlStop) return;
      report(ServiceState::StopPending, 0);
      stop.Set();
    });
    {
      std::lock_guard lock(mutex);
      status = std::move(handle);
    }
    if (!report(ServiceState::StartPending, 0) ||
        !report(ServiceState::Running, kServiceAcceptStop)) {
      return;
    }
    if (console) {
      Mark(marker, "console");
      return;
    }
    std::unique_ptr<PipeListener> listener;
    ErrorCode error = 0;
    if (serve && !(listener = CreatePipeListener(win32::Narrow(words[4]), error))) {
      Mark(marker, "no pipe");
      report(ServiceState::Stopped, 0);
      return;
    }
    Mark(marker, "running");
    while (listener != nullptr) {
      std::unique_ptr<PipeConnection> caller;
      const AcceptResult accepted = listener->Accept(stop, caller, error);
      if (accepted == AcceptResult::Stopped) break;
      if (accepted != AcceptResult::Connected) continue;
      const bool registered =
          caller->CompareClientImage(win32::Narrow(words[5])) == ClientImage::Registered;
      caller->WriteExact(registered ? "served" : "refuse", 6, 5000, &stop);
      caller->Flush(5000, &stop);
      caller->Disconnect();
    }
    stop.Wait();
    Mark(marker, "stopped");
    report(ServiceState::Stopped, 0);
  });
  return ran ? 0 : 1;
}
