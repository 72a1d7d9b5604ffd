#pragma once

namespace corvane::service {

// The program as Windows starts it: Winsock up, its own command line split as the system
// splits it, and RunServiceProgram on the words. Returns the exit code.
int RunWindowsServiceProgram();

}  // namespace corvane::service
