#pragma once

#include <memory>
#include <vector>

#include "embedder/binary_messenger.h"
#include "embedder/window.h"
#include "embedder/window_proc_delegates.h"

// The registrar as it crosses a plain C entry point of a plugin library.
typedef struct CorvanePluginRegistrar *CorvanePluginRegistrarRef;

namespace corvane::embedder {

// Base of every plugin object the registrar owns.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

// The view the engine renders into.
class PluginView {
 public:
  explicit PluginView(WindowHandle window) : window_(window) {}
  WindowHandle nativeWindow() const { return window_; }

 private:
  WindowHandle window_;
};

// What a plugin gets at registration: the engine side's messenger, the view,
// the top-level window's procedure delegates, and ownership of the plugin
// objects until the engine shuts down. Use it on the platform thread.
class PluginRegistrar {
 public:
  // `view` may be null (an engine without a view).
  PluginRegistrar(BinaryMessenger &messenger, PluginView *view, WindowProcDelegates &delegates);
  ~PluginRegistrar();
  PluginRegistrar(const PluginRegistrar &) = delete;
  PluginRegistrar &operator=(const PluginRegistrar &) = delete;

  BinaryMessenger *messenger() const { return &messenger_; }
  PluginView *view() const { return view_; }

  void addPlugin(std::unique_ptr<Plugin> plugin);
  std::size_t pluginCount() const { return plugins_.size(); }
  // Destroys the plugins, the newest first.
  void destroyPlugins();

  // The id (0 or more) to unregister with.
  int registerTopLevelWindowProcDelegate(WindowProcDelegate delegate);
  void unregisterTopLevelWindowProcDelegate(int id);

  CorvanePluginRegistrarRef handle() { return reinterpret_cast<CorvanePluginRegistrarRef>(this); }
  static PluginRegistrar *fromHandle(CorvanePluginRegistrarRef handle) {
    return reinterpret_cast<PluginRegistrar *>(handle);
  }

 private:
  BinaryMessenger &messenger_;
  PluginView *view_;
  WindowProcDelegates &delegates_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace corvane::embedder
