#pragma once

#include "embedder/plugin_registrar.h"

// mingw's linker exports from a DLL only what is marked for export, whatever the visibility.
#ifdef _WIN32
#define CORVANE_PLUGIN_EXPORT __declspec(dllexport)
#else
#define CORVANE_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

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
