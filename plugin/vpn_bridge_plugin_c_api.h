#pragma once

#include "embedder/plugin_registrar.h"

#define CORVANE_PLUGIN_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Called once by the desktop runner at start-up, on the platform thread,
// before the application runs.
CORVANE_PLUGIN_EXPORT void VpnBridgePluginCApiRegisterWithRegistrar(
    CorvanePluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
