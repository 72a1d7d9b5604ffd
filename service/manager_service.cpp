/*
 * Carries the service from its first status report to its last. ServiceMain registers the control
 * handler, provisions the adapter, subscribes to interface changes and then blocks in the pipe
 * server; a stop control sets the stop event, which lets it go on to the teardown. Interface
 * changes come in beside that thread and are handed to a worker, so the callback itself does no
 * reconnecting. The callbacks and the main path meet in ServiceRuntime, which must exist before
 * any status is reported.
 */
#include "service/manager_service.h"

#include <system_error>
#include <thread>

#include "native/paths.h"
#include "native/pipe.h"
#include "service/engines/service_engine_factory.h"

namespace corvane::service {
namespace {

// A change on an interface of any other type is ignored, so it neither reconnects OpenVPN nor
// rebuilds the filters.
bool IsPhysicalInterfaceType(std::uint32_t type) {
  return type == native::kIfTypeEthernet || type == native::kIfTypePpp ||
         type == native::kIfTypeWireless || type == native::kIfTypeMobileBroadband ||
         type == native::kIfTypeMobileBroadbandCdma;
}

// The std::thread constructor throws when the system can start no more threads; that becomes false
// here instead of escaping into the interface callback.
bool StartDetached(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error &) {
    return false;
  }
}

// Reconnects a running OpenVPN session and rebuilds the filters for the
// interfaces present now.
void ActOnNetworkChange(const ServiceEngines &engines, KillSwitchLifecycle &killSwitch) {
  if (engines.openVpn->IsSessionRunning()) engines.openVpn->ReconnectSession();
  killSwitch.NetworkChanged();
}

}  // namespace

// The kill switch is built from the dependencies_ member because the parameter has already been
// moved from.
ManagerService::ManagerService(ManagerServiceDependencies dependencies)
    : dependencies_(std::move(dependencies)),
      killSwitch_(
          std::make_shared<KillSwitchLifecycle>(dependencies_.engines, dependencies_.services)) {
  if (!dependencies_.startWorker) dependencies_.startWorker = StartDetached;
  // A failure leaves runtime_ null and keeps the error code; ServiceMain then reports it, since a
  // constructor has no status handle to report through.
  try {
    runtime_ = std::make_shared<ServiceRuntime>();
  } catch (const std::exception &) {
    creationError_ = native::LastErrorCode();
  }
  if (!dependencies_.registerControlHandler) {
    dependencies_.registerControlHandler = [](native::ServiceControlHandler handler) {
      return native::RegisterServiceCtrlHandler(kManagerServiceName, std::move(handler));
    };
  }
}

// Storing and sending under one lock keeps the stored status equal to the last one sent when the
// control handler and ServiceMain report at the same time.
void ManagerService::ReportStatus(native::ServiceState state, std::uint32_t controls,
                                  std::uint32_t exitCode, std::uint32_t waitHint) {
  std::lock_guard lock(statusMutex_);
  native::ServiceStatus status;
  status.state = state;
  status.controlsAccepted = controls;
  status.exitCode = exitCode;
  status.waitHintMillis = waitHint;
  runtime_->serviceStatus = status;
  if (runtime_->statusHandle) runtime_->statusHandle->SetServiceStatus(status);
}

void ManagerService::ServiceMain() {
  if (!runtime_) {
    // The events could not be created: report the failure and end.
    auto handle = dependencies_.registerControlHandler([](std::uint32_t) {});
    if (!handle) return;
    native::ServiceStatus stopped;
    // The exit code is never 0 here, so the end cannot pass for a normal stop.
    stopped.exitCode = creationError_ != 0 ? creationError_ : 1;
    handle->SetServiceStatus(stopped);
    return;
  }
  auto handle = dependencies_.registerControlHandler(
      [this](std::uint32_t control) { ServiceControlHandler(control); });
  if (!handle) return;
  runtime_->statusHandle = std::move(handle);

  // No controls are accepted yet; stop is first offered with Running, once the handle, adapter and
  // subscription are in place.
  ReportStatus(native::ServiceState::StartPending, 0, 0, kStartPendingWaitHintMillis);
  // The result is ignored: the service also starts without the adapter.
  ProvisionWintunAdapter();
  if (!runtime_->changeNotification && dependencies_.interfaces) {
    native::ErrorCode error = 0;
    runtime_->changeNotification = dependencies_.interfaces->SubscribeInterfaceChanges(
        [this](const native::NetworkInterface *row, native::InterfaceChangeType type) {
          OnIpInterfaceChange(row, type);
        },
        error);
  }
  ReportStatus(native::ServiceState::Running, native::kServiceAcceptStop, 0, 0);

  auto dispatcher = std::make_shared<ManagerDispatcher>(dependencies_.engines,
                                                        dependencies_.services, killSwitch_);
  ManagerPipeServer::Create(dependencies_.pipe, runtime_, dispatcher)->RunPipeServer();

  // Lets connections still being served finish before their engines are stopped, but goes on after
  // the limit. With no client the event is already set and this returns at once.
  runtime_->idleEvent.WaitFor(dependencies_.idleWaitMillis);
  // The subscription ends before the engines do, as a later change could start a worker that
  // reconnects OpenVPN during the stop.
  runtime_->changeNotification.reset();
  const ServiceEngines &engines = dependencies_.engines;
  killSwitch_->ServiceStopping();
  engines.xray->Stop();
  engines.singBox->Stop();
  engines.openVpn->Stop();
  // The adapter came from the library, so it is released before the module.
  runtime_->wintunAdapter.reset();
  runtime_->wintunModule.reset();
  ReportStatus(native::ServiceState::Stopped, 0, 0, 0);
}

void ManagerService::ServiceControlHandler(std::uint32_t control) {
  if (control != native::kServiceControlStop || !runtime_) return;
  // StopPending must be reported before the stop is requested: in the other order ServiceMain
  // could report Stopped first and have it overwritten.
  ReportStatus(native::ServiceState::StopPending, 0, 0, kStopWaitMillis);
  runtime_->RequestStop();
}

// An existing adapter of that name is reused, and one is created only when opening fails. The
// runtime takes library and adapter together or not at all; on failure the locals release whatever
// was loaded.
bool ManagerService::ProvisionWintunAdapter() {
  const std::string folder = dependencies_.pipe.serviceFolder;
  auto library = dependencies_.loadWintun ? dependencies_.loadWintun(folder) : nullptr;
  if (!library) return false;
  auto adapter = library->OpenAdapter(kWintunAdapterName);
  if (!adapter) {
    native::AdapterGuid guid{};
    native::ParseAdapterGuid(kWintunAdapterGuid, guid);
    adapter = library->CreateAdapter(kWintunAdapterName, kWintunTunnelType, guid);
  }
  if (!adapter) return false;
  runtime_->wintunModule = std::move(library);
  runtime_->wintunAdapter = std::move(adapter);
  return true;
}

void ManagerService::OnIpInterfaceChange(const native::NetworkInterface *row,
                                         native::InterfaceChangeType type) {
  if (type == native::InterfaceChangeType::Initial || row == nullptr || !runtime_) return;
  // The type is read from a fresh lookup by LUID; an interface the lookup does not find is
  // ignored.
  const auto entry = dependencies_.interfaces->GetInterface(row->luid);
  if (!entry || !IsPhysicalInterfaceType(entry->type)) return;
  const std::uint64_t now = dependencies_.clock->TickMillis();
  std::uint64_t last = runtime_->lastChangeTick.load();
  do {
    // With the last change at tick 10000, one at 12500 is dropped (2500 is below 3000) and one at
    // 13000 passes. A failed exchange reloads last, so a second callback also at 13000 then sees a
    // gap of 0 and returns.
    if (now - last < kNetworkChangeThrottleMillis) return;
  } while (!runtime_->lastChangeTick.compare_exchange_weak(last, now));
  // The worker holds its own references: it may outlive this service object.
  ServiceEngines engines = dependencies_.engines;
  dependencies_.startWorker(
      [engines, killSwitch = killSwitch_] { ActOnNetworkChange(engines, *killSwitch); });
}

// Does the same work on the caller's thread, without the type check or the throttle.
void ManagerService::NetworkChangeWorker() {
  ActOnNetworkChange(dependencies_.engines, *killSwitch_);
}

// Leaves registerControlHandler and startWorker empty for the ManagerService constructor to fill
// in. The engines get the same ServiceControl object that the kill switch and dispatcher use
// later.
ManagerServiceDependencies DefaultManagerServiceDependencies() {
  ManagerServiceDependencies dependencies;
  dependencies.services = native::CreateServiceControl();
  dependencies.interfaces = native::CreateSystemNetworkInterfaces();
  dependencies.pipe.pipePath = native::PipePath(native::kTunnelManagerPipeName);
  dependencies.pipe.serviceFolder = native::ParentDirectory(native::GetModuleFilePath());
  dependencies.engines = MakeServiceEngines(native::GetModuleFilePath(), dependencies.services);
  return dependencies;
}

}  // namespace corvane::service
