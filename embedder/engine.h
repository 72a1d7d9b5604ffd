#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "embedder/binary_messenger.h"
#include "embedder/messenger_link.h"
#include "embedder/platform_thread.h"
#include "embedder/plugin_registrar.h"
#include "embedder/task_runner.h"
#include "embedder/window.h"
#include "embedder/window_proc_delegates.h"

namespace corvane::embedder {

// The engine stand-in: the platform thread, the channel link between the
// engine side (handlers on the platform thread) and the application (replies
// and events delivered through the application's dispatcher), the top-level
// window with the plugins' procedure delegates, the view, and the registrar.
class Engine {
 public:
  struct Options {
    // Without a view, plugins get no window to post to.
    bool withView = true;
  };

  explicit Engine(std::shared_ptr<TaskRunner> appDispatcher);
  Engine(std::shared_ptr<TaskRunner> appDispatcher, Options options);
  // Shuts down.
  ~Engine();
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  // The application's messenger; its callbacks run on the app dispatcher.
  BinaryMessenger &appMessenger() { return link_.appMessenger(); }
  // The engine side's messenger; its handlers run on the platform thread.
  BinaryMessenger &engineMessenger() { return link_.engineMessenger(); }
  // Use on the platform thread (register plugins from a posted task).
  PluginRegistrar &registrar() { return *registrar_; }
  PlatformThread &platformThread() { return *thread_; }
  Window &topLevelWindow() { return *topLevelWindow_; }
  // Null without a view.
  PluginView *view() { return view_.get(); }

  // Runs `fn` with the registrar on the platform thread, after everything
  // posted before; false when the engine has shut down.
  bool registerPlugins(std::function<void(PluginRegistrar &)> fn);

  // Destroys the plugins on the platform thread after the work queued before
  // them, removes the engine side's handlers, then drains and joins the
  // platform thread. Messages sent after this are answered empty. Idempotent;
  // call it from the application's thread, never from the platform thread.
  void shutdown();

 private:
  std::shared_ptr<PlatformThread> thread_;
  MessengerLink link_;
  WindowProcDelegates delegates_;
  std::unique_ptr<Window> topLevelWindow_;
  std::unique_ptr<Window> viewWindow_;
  std::unique_ptr<PluginView> view_;
  std::unique_ptr<PluginRegistrar> registrar_;
  bool shutDown_ = false;
};

}  // namespace corvane::embedder
