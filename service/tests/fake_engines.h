#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native/service_control.h"
#include "service/engines/service_engines.h"

namespace corvane::service::testing {

// One log of engine calls shared by all fakes, so tests can check their order.
class CallLog {
 public:
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Lets a test hold a start inside the engine until it opens the gate.
class Gate {
 public:
  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void PassThrough() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
  }
  void WaitForWaiters(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= count; });
  }
  bool WaitForWaiters(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return waiting_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int waiting_ = 0;
};

struct FakeOutcome {
  bool succeeds = true;
  std::string error;
};

class FakeWireGuard final : public WireGuardEngine {
 public:
  explicit FakeWireGuard(CallLog &log) : log_(log) {}
  bool Start(const std::string &configuration, std::string &error) override {
    log_.Add("wireguard.start:" + configuration);
    gate.PassThrough();
    error = start.error;
    return start.succeeds;
  }
  bool Stop(std::string &error) override {
    log_.Add("wireguard.stop");
    error = stop.error;
    return stop.succeeds;
  }
  FakeOutcome start;
  FakeOutcome stop;
  Gate gate;

 private:
  CallLog &log_;
};

class FakeOpenVpn final : public OpenVpnEngine {
 public:
  explicit FakeOpenVpn(CallLog &log) : log_(log) {}
  bool Start(const std::string &profile, std::string &error) override {
    log_.Add("openvpn.start:" + profile);
    error = start.error;
    return start.succeeds;
  }
  void Stop() override { log_.Add("openvpn.stop"); }
  std::string DescribeStatus() override {
    log_.Add("openvpn.status");
    return status;
  }
  bool IsSessionRunning() override { return running; }
  void ReconnectSession() override { log_.Add("openvpn.reconnect"); }
  FakeOutcome start;
  std::string status = "disconnected";
  std::atomic<bool> running{false};

 private:
  CallLog &log_;
};

class FakeSingBox final : public SingBoxEngine {
 public:
  explicit FakeSingBox(CallLog &log) : log_(log) {}
  bool Start(const std::string &configuration, std::string &error) override {
    log_.Add("singbox.start:" + configuration);
    error = start.error;
    return start.succeeds;
  }
  void Stop() override { log_.Add("singbox.stop"); }
  std::string DescribeStatus() override {
    log_.Add("singbox.status");
    return status;
  }
  FakeOutcome start;
  std::string status = "disconnected";

 private:
  CallLog &log_;
};

class FakeXray final : public XrayEngine {
 public:
  explicit FakeXray(CallLog &log) : log_(log) {}
  bool Start(const std::string &configuration, std::string &error) override {
    log_.Add("xray.start:" + configuration);
    error = start.error;
    return start.succeeds;
  }
  void Stop() override { log_.Add("xray.stop"); }
  std::string DescribeStatus() override {
    log_.Add("xray.status");
    return status;
  }
  bool WaitForAdapter(std::string &error) override {
    log_.Add("xray.adapter");
    error = adapter.error;
    return adapter.succeeds;
  }
  FakeOutcome start;
  FakeOutcome adapter;
  std::string status = "disconnected";

 private:
  CallLog &log_;
};

class FakeKillSwitch final : public KillSwitch {
 public:
  explicit FakeKillSwitch(CallLog &log) : log_(log) {}
  void SetEnabled(bool enabled) override { log_.Add(enabled ? "kill.enable" : "kill.disable"); }
  void Arm() override { log_.Add("kill.arm"); }
  void Disarm() override { log_.Add("kill.disarm"); }
  bool AreLeakProtectionFiltersInstalled() override { return installed; }
  std::atomic<bool> installed{false};

 private:
  CallLog &log_;
};

// Engines wired to one call log.
struct FakeEngines {
  FakeEngines()
      : wireGuard(std::make_shared<FakeWireGuard>(log)),
        openVpn(std::make_shared<FakeOpenVpn>(log)),
        singBox(std::make_shared<FakeSingBox>(log)),
        xray(std::make_shared<FakeXray>(log)),
        killSwitch(std::make_shared<FakeKillSwitch>(log)) {}

  ServiceEngines Engines() const { return {wireGuard, openVpn, singBox, xray, killSwitch}; }

  CallLog log;
  std::shared_ptr<FakeWireGuard> wireGuard;
  std::shared_ptr<FakeOpenVpn> openVpn;
  std::shared_ptr<FakeSingBox> singBox;
  std::shared_ptr<FakeXray> xray;
  std::shared_ptr<FakeKillSwitch> killSwitch;
};

// A service manager that knows only the states a test gives it.
class FakeServiceControl final : public native::ServiceControl {
 public:
  bool CreateService(const native::ServiceConfig &, native::ErrorCode &) override { return false; }
  bool ChangeServiceConfig(const native::ServiceConfig &, native::ErrorCode &) override {
    return false;
  }
  bool QueryServiceConfig(const std::string &, native::ServiceConfig &,
                          native::ErrorCode &) override {
    return false;
  }
  bool DeleteService(const std::string &, native::ErrorCode &) override { return false; }
  bool StartService(const std::string &, native::ErrorCode &) override { return false; }
  bool StopService(const std::string &, native::ErrorCode &) override { return false; }
  bool QueryServiceStatus(const std::string &name, native::ServiceStatus &status,
                          native::ErrorCode &error) override {
    auto it = states.find(name);
    if (it == states.end()) {
      error = 2;
      return false;
    }
    status.state = it->second;
    return true;
  }
  std::map<std::string, native::ServiceState> states;
};

}  // namespace corvane::service::testing
