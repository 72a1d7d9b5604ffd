#pragma once

#include <gtest/gtest.h>

#include <string>

#include "plugin/config/connect_profile.h"

namespace corvane::plugin {

// A check or generator that turns a profile into the engine's document.
using DocumentCheck = bool (*)(const ConnectProfile &, std::string &config, std::string &summary,
                               std::string &error);

// Refused with exactly this text, leaving the document and summary alone.
inline void ExpectRefusal(DocumentCheck check, const std::string &raw, const std::string &text) {
  ConnectProfile profile;
  profile.rawConfig = raw;
  std::string config = "config untouched";
  std::string summary = "summary untouched";
  std::string error;
  EXPECT_FALSE(check(profile, config, summary, error)) << raw;
  EXPECT_EQ(error, text) << raw;
  EXPECT_EQ(config, "config untouched") << raw;
  EXPECT_EQ(summary, "summary untouched") << raw;
}

}  // namespace corvane::plugin
