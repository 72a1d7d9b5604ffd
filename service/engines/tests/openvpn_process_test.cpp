#include <gtest/gtest.h>

#include "service/engines/tests/service_process_fixture.h"

namespace corvane::service::testing {
namespace {

using manager_pipe::ManagerCommand;
using manager_pipe::ManagerReplyStatus;

const std::string kProfile =
    "client\ndev tun\nremote vpn.example.test 1194 udp\n<ca>\nCA\n</ca>\n<cert>\nC\n</cert>\n"
    "<key>\nK\n</key>\n";

// The service's own Wintun adapter is the driver adapter the session runs on.
TEST_F(ServiceProcessTest, OpenVpnSessionConnectsReportsAndStopsOverThePipe) {
  StartService();
  const Reply started = Send(ManagerCommand::OpenVpnStart, kProfile);
  EXPECT_EQ(started.status, ManagerReplyStatus::Ok);
  EXPECT_EQ(started.text, "connecting");
  EXPECT_EQ(SendUntilChanged(ManagerCommand::OpenVpnStatus, "connecting").text, "connected");

  EXPECT_EQ(Send(ManagerCommand::OpenVpnStop).text, "disconnected");
  EXPECT_EQ(Send(ManagerCommand::OpenVpnStatus).text, "disconnected");
  const std::string log = Read(dataFolder_ + "/OpenVPN/runtime.log");
  EXPECT_NE(log.find("windowsDriver=wintun-default"), std::string::npos) << log;
  EXPECT_NE(log.find("[info] OpenVPN connected.\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("<key>"), std::string::npos);
  EXPECT_EQ(StopService(), 0);
}

TEST_F(ServiceProcessTest, OpenVpnRefusalsReachTheStartAndTheStatus) {
  StartService();
  const Reply empty = Send(ManagerCommand::OpenVpnStart);
  EXPECT_EQ(empty.status, ManagerReplyStatus::Failed);
  EXPECT_EQ(empty.text, "OpenVPN config is empty.");
  EXPECT_EQ(Send(ManagerCommand::OpenVpnStatus).text, "disconnected");

  const Reply rejected = Send(ManagerCommand::OpenVpnStart, "client\ndev tap\nremote h 1\n");
  EXPECT_EQ(rejected.status, ManagerReplyStatus::Failed);
  EXPECT_EQ(rejected.text,
            "OpenVPN3 eval_config failed: option_error: only layer 3 tun devices are supported");
  EXPECT_EQ(Send(ManagerCommand::OpenVpnStatus).text, "error\n" + rejected.text);

  const Reply external =
      Send(ManagerCommand::OpenVpnStart, "remote h 1\nmanagement-external-key\n<ca>\nCA\n</ca>\n");
  EXPECT_EQ(external.text, "connecting");
  EXPECT_EQ(SendUntilChanged(ManagerCommand::OpenVpnStatus, "connecting").text,
            "error\nOpenVPN external PKI profiles are not wired yet.");
}

}  // namespace
}  // namespace corvane::service::testing
