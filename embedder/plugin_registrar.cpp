/*
 * Owns plugin objects in the order they were added and passes window procedure delegates on to a
 * WindowProcDelegates held by reference, which must stay alive while the registrar uses it.
 */
#include "embedder/plugin_registrar.h"

namespace corvane::embedder {

PluginRegistrar::PluginRegistrar(BinaryMessenger &messenger, PluginView *view,
                                 WindowProcDelegates &delegates)
    : messenger_(messenger), view_(view), delegates_(delegates) {}

PluginRegistrar::~PluginRegistrar() {
  destroyPlugins();
}

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) {
  // A null pointer is ignored, so pluginCount() counts real objects only.
  if (plugin) plugins_.push_back(std::move(plugin));
}

void PluginRegistrar::destroyPlugins() {
  while (!plugins_.empty()) {
    // Taken out first, so a destructor that looks at the registrar sees a
    // consistent list.
    std::unique_ptr<Plugin> plugin = std::move(plugins_.back());
    plugins_.pop_back();
    // Runs the destructor now; a plugin added by it is picked up by the next loop test.
    plugin.reset();
  }
}

int PluginRegistrar::registerTopLevelWindowProcDelegate(WindowProcDelegate delegate) {
  return delegates_.add(std::move(delegate));
}

void PluginRegistrar::unregisterTopLevelWindowProcDelegate(int id) {
  delegates_.remove(id);
}

}  // namespace corvane::embedder
