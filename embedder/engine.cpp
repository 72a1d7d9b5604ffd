/*
 * Builds the platform thread, the messenger link, the windows and the registrar in that order,
 * since later parts take references or pointers to earlier ones. Plugin registration and teardown
 * are posted to the platform thread. Shutdown then stops that thread and repeats the teardown on
 * the calling thread.
 */
#include "embedder/engine.h"

namespace corvane::embedder {

Engine::Engine(std::shared_ptr<TaskRunner> appDispatcher)
    : Engine(std::move(appDispatcher), Options{}) {}

Engine::Engine(std::shared_ptr<TaskRunner> appDispatcher, Options options)
    : thread_(std::make_shared<PlatformThread>("platform")),
      link_(thread_, std::move(appDispatcher)) {
  topLevelWindow_ = std::make_unique<Window>(*thread_);
  topLevelWindow_->setProcedure(
      [this](WindowHandle window, WindowMessage message, WParam wparam, LParam lparam) {
        // Unhandled messages get the default processing, which is nothing here.
        return delegates_.dispatch(window, message, wparam, lparam).value_or(0);
      });
  if (options.withView) {
    viewWindow_ = std::make_unique<Window>(*thread_, topLevelWindow_.get());
    view_ = std::make_unique<PluginView>(viewWindow_.get());
  }
  registrar_ = std::make_unique<PluginRegistrar>(link_.engineMessenger(), view_.get(), delegates_);
}

Engine::~Engine() {
  shutdown();
}

bool Engine::registerPlugins(std::function<void(PluginRegistrar &)> fn) {
  if (shutDown_) return false;
  return thread_->post([this, fn = std::move(fn)] { fn(*registrar_); });
}

void Engine::shutdown() {
  if (shutDown_) return;
  // Set before the teardown is posted, so a second call, such as the destructor's after an
  // explicit shutdown, returns at once, and registerPlugins refuses new work.
  shutDown_ = true;
  thread_->post([this] {
    registrar_->destroyPlugins();
    link_.clearEngineHandlers();
  });
  thread_->stop();
  // Should the teardown task have been refused, do it here: the thread is gone.
  registrar_->destroyPlugins();
  link_.clearEngineHandlers();
}

}  // namespace corvane::embedder
