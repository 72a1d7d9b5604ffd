/*
 * Passes all arguments, program name first, on and returns the exit code.
 */
#include <string>
#include <vector>

#include "service/service_entry.h"

int main(int argc, char **argv) {
  return corvane::service::RunServiceProgram(std::vector<std::string>(argv, argv + argc));
}
