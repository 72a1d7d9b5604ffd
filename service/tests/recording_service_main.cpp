// The service program with the facilities Wine lacks stood in for: its access lists recorded
// instead of applied by the system (Wine keeps none, and the service rightly trusts no
// registration file without one), the filtering engine's calls recorded (Wine has no
// engine), and the tunnel adapter listed beside the machine's (Wine runs no Wintun). The
// product's checks read the recorded lists exactly as they read the system's, and its kill
// switch drives the recorded engine through the same calls as the system's.
#include "native/win32/entry_security.h"
#include "native/win32/testing/recorded_wfp.h"
#include "native/win32/wfp_firewall.h"
#include "service/engines/win32_facilities.h"
#include "service/tests/recorded_access_lists.h"
#include "service/win32_program.h"

int wmain() {
  namespace native = corvane::native;
  namespace service = corvane::service;
  native::win32::UseEntrySecurity(
      native::win32::RecordingEntrySecurityApi(service::RecordedAccessListsFolder()));
  native::win32::UseWfpApi(native::win32::recorded_wfp::RecordedWfp::Table());
  // A Wintun adapter's identifier: interface type 53, a virtual one.
  service::UseStandInAdapters([] {
    return std::vector<native::AdapterEntry>{{0x0035'0000'0000'0001ull, 53, "CorvaneVPN", {}}};
  });
  return service::RunWindowsServiceProgram();
}
