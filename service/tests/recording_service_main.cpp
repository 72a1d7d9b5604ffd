// The service program with its access lists recorded instead of applied by the system alone:
// Wine keeps none, and the service rightly trusts no registration file without one. The
// product's checks read the recorded lists exactly as they read the system's.
#include "native/win32/entry_security.h"
#include "service/tests/recorded_access_lists.h"
#include "service/win32_program.h"

int wmain() {
  corvane::native::win32::UseEntrySecurity(corvane::native::win32::RecordingEntrySecurityApi(
      corvane::service::RecordedAccessListsFolder()));
  return corvane::service::RunWindowsServiceProgram();
}
