#pragma once

#include <mutex>
#include <string>

#include "client/app/api/testing/fake_backend.h"

namespace corvane::api::demo {

// The demo control plane's issue reports: each one with a reply e-mail and a description is
// answered with a new report id. Only the ids are kept: a report's text and logs are not.
class DemoIssueReports {
 public:
  testing::FakeResponse submit(const testing::RecordedRequest &request);

  int count() const;
  // The id of the last report taken; empty before the first.
  std::string lastId() const;

 private:
  mutable std::mutex mutex_;
  int count_ = 0;
  std::string lastId_;
};

}  // namespace corvane::api::demo
