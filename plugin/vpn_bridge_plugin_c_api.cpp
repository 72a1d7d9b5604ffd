/*
 * Unwraps the C registrar handle and registers the plugin with its default services.
 */
#include "plugin/vpn_bridge_plugin_c_api.h"

#include "plugin/vpn_bridge_plugin.h"

void VpnBridgePluginCApiRegisterWithRegistrar(CorvanePluginRegistrarRef registrar) {
  corvane::plugin::VpnBridgePlugin::RegisterWithRegistrar(
      *corvane::embedder::PluginRegistrar::fromHandle(registrar));
}
