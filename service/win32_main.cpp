/*
 * Hands the process to RunWindowsServiceProgram and returns its exit code.
 */
#include "service/win32_program.h"

int wmain() {
  return corvane::service::RunWindowsServiceProgram();
}
