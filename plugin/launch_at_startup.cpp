/*
 * Keeps the app's startup entry in the Windows Run key. SetLaunchAtStartup writes the command that
 * BuildStartupCommand forms, or deletes the value; GetLaunchAtStartup reads the value back and
 * looks for the executable path in it.
 */
#include "plugin/launch_at_startup.h"

#include <cerrno>

#include "plugin/pipe_client/tunnel_service_client.h"

namespace corvane::plugin {

std::string BuildStartupCommand(const std::string &executablePath) {
  if (executablePath.empty()) return {};
  // The quotes keep a path with spaces in one piece.
  return "\"" + executablePath + "\" --startup";
}

bool GetLaunchAtStartup(native::RunKey &runKey, const std::string &executablePath) {
  native::ErrorCode error = 0;
  const auto value = runKey.QueryValue(kRunValueName, error);
  if (!value || value->type != native::RegistryValueType::String || value->data.empty()) {
    return false;
  }
  const std::string text = value->data.substr(0, value->data.find('\0'));
  // An empty text is found in any string, so without this an unknown path would count as
  // registered.
  if (executablePath.empty()) return false;
  return text.find(executablePath) != std::string::npos;
}

bool SetLaunchAtStartup(native::RunKey &runKey, const std::string &executablePath, bool enabled,
                        std::string &error) {
  native::ErrorCode code = 0;
  if (!runKey.CreateKey(code)) {
    error = "Unable to open Windows startup registry key: " + FormatPluginWindowsError(code);
    return false;
  }
  bool done = false;
  if (enabled) {
    const std::string command = BuildStartupCommand(executablePath);
    if (command.empty()) {
      error = "Unable to resolve the CorvaneVPN executable path.";
      return false;
    }
    std::string data = command;
    // A registry string carries its closing NUL in the data; GetLaunchAtStartup cuts it off again.
    data.push_back('\0');
    done = runKey.SetValue(kRunValueName, {native::RegistryValueType::String, data}, code);
  } else {
    // A value that is already absent (ENOENT) counts as removed, so disabling twice succeeds.
    done = runKey.DeleteValue(kRunValueName, code) || code == ENOENT;
  }
  if (!done) {
    error = "Unable to update Windows startup registration: " + FormatPluginWindowsError(code);
    return false;
  }
  return true;
}

}  // namespace corvane::plugin
