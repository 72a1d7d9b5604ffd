#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QStringList>

#include "client/app/composition/app_composition.h"
#include "runner/desktop_runner.h"

namespace corvane::runner {

// The application as CorvaneVPN builds it: the composition root over the runner's platform,
// with the badge sent over the badge channel and a granted quit ending the event loop.
// `adjust` may change the environment before the composition is built (the start-up
// measurement points it at its own control plane). `handle` sees the composition while it runs.
ApplicationFactory compositionFactory(std::weak_ptr<app::AppComposition> &handle,
                                      std::function<void(app::AppEnvironment &)> adjust = {});

// CorvaneVPN's run once the application object exists: the command line, the single-instance
// claim on `storesFolder` (a second start ends here, before the plugin is loaded), the runner
// over the plugin at `pluginPath`. Returns the process's exit code.
int runCorvane(const QStringList &arguments, const std::string &pluginPath,
               const std::filesystem::path &storesFolder,
               std::function<void(app::AppEnvironment &)> adjust = {});

// True once the page runs and the catalogue is no longer loading.
SettledCheck startupSettled(const std::weak_ptr<app::AppComposition> &handle);

}  // namespace corvane::runner
