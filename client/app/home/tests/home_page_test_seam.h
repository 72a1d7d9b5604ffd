#pragma once

// Test-only: the controller's records as a test sets them up where no intent reaches the
// state directly (a connection already in some state, a catalogue already applied). Tests
// read the same facts through the controller's const accessors.

#include <memory>

#include "client/app/home/home_page_state.h"

namespace corvane::home {

class HomePageTestSeam {
 public:
  static HomePageTestSeam of(HomePageState &page) { return HomePageTestSeam(page); }

  ConnectionRecord &connection() { return page_.connection_; }
  AttemptRecord &attempt() { return page_.attempt_; }
  NetworkRecord &network() { return page_.network_; }
  SelectionRecord &selection() { return page_.selection_; }
  ReconnectRecord &reconnect() { return page_.reconnect_; }
  ProtocolTestTunnel &protocolTest() { return page_.protocolTest_; }
  SettingsRecord &settings() { return page_.settings_; }
  std::shared_ptr<ConnectControlPlane> &controlPlane() { return page_.controlPlane_; }
  std::shared_ptr<api::ControlPlaneService> &controlPlaneService() {
    return page_.controlPlaneService_;
  }

 private:
  explicit HomePageTestSeam(HomePageState &page) : page_(page) {}
  HomePageState &page_;
};

}  // namespace corvane::home
