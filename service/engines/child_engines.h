/*
 * Adapts the shared child-runtime functions to the two engine interfaces. Each class owns one
 * runtime state, which starting, stopping and status all work on, and differs mainly in the
 * program it passes on. The Xray one can also wait for its network adapter.
 */
#pragma once

#include <memory>
#include <string>

#include "native/adapter_table.h"
#include "native/clock.h"
#include "service/engines/child_runtime.h"
#include "service/engines/sing_box_engine.h"
#include "service/engines/xray_engine.h"

namespace corvane::service {

class SingBoxChildEngine final : public SingBoxEngine {
 public:
  explicit SingBoxChildEngine(ChildRuntimeContext context) : context_(std::move(context)) {}
  // The destructor body runs before the members are destroyed, so Stop still finds context_ and
  // runtime_ intact. It also runs after an explicit Stop, so stopping twice has to be harmless.
  ~SingBoxChildEngine() override { Stop(); }

  bool Start(const std::string &configuration, std::string &error) override {
    return StartChildRuntime(runtime_, SingBoxProgram(), configuration, context_, error);
  }
  void Stop() override { StopChildRuntime(runtime_, context_.stopWaitMillis); }
  std::string DescribeStatus() override { return DescribeChildRuntimeStatus(runtime_, "Sing-box"); }

 private:
  ChildRuntimeContext context_;
  ChildRuntimeState runtime_;
};

class XrayChildEngine final : public XrayEngine {
 public:
  XrayChildEngine(ChildRuntimeContext context, std::shared_ptr<native::AdapterTable> adapters,
                  native::Clock &clock)
      : context_(std::move(context)), adapters_(std::move(adapters)), clock_(clock) {}
  ~XrayChildEngine() override { Stop(); }

  bool Start(const std::string &configuration, std::string &error) override {
    return StartChildRuntime(runtime_, XrayProgram(), configuration, context_, error);
  }
  void Stop() override { StopChildRuntime(runtime_, context_.stopWaitMillis); }
  std::string DescribeStatus() override { return DescribeChildRuntimeStatus(runtime_, "Xray"); }
  // Works on the same runtime_ that Start fills, so it belongs after a successful Start.
  bool WaitForAdapter(std::string &error) override {
    return WaitForXrayAdapter(runtime_, *adapters_, clock_, error);
  }

 private:
  ChildRuntimeContext context_;
  std::shared_ptr<native::AdapterTable> adapters_;
  // Held by reference, so the clock must outlive the engine, while the adapter table is kept alive
  // by shared ownership.
  native::Clock &clock_;
  ChildRuntimeState runtime_;
};

}  // namespace corvane::service
