#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_json.h"

namespace corvane::api {

// The provider's support domain: live-chat links must point at it or one of its subdomains.
const std::string &defaultSupportDomain();

// https only, on the support domain or a subdomain of it (compared in lower case).
bool isSafeCorvaneSupportUrl(std::string_view address,
                             std::string_view supportDomain = defaultSupportDomain());

struct HelpCenterLiveChat {
  bool enabled = false;
  std::string label = "Live chat";
  // Present only for a safe support address, whatever "enabled" says.
  std::optional<std::string> url;

  static HelpCenterLiveChat fromJson(const Json &object,
                                     std::string_view supportDomain = defaultSupportDomain());
  friend bool operator==(const HelpCenterLiveChat &, const HelpCenterLiveChat &) = default;
};

struct HelpCenterSupport {
  std::string issueReportEntry = "Use Report Issue if you need support.";
  std::string privacyNote = "Diagnostics are sanitized before sending.";
  HelpCenterLiveChat liveChat;

  static HelpCenterSupport fromJson(const Json &object,
                                    std::string_view supportDomain = defaultSupportDomain());
  friend bool operator==(const HelpCenterSupport &, const HelpCenterSupport &) = default;
};

struct HelpCenterCategory {
  std::string id;
  std::string title = "Help";
  std::string icon = "help";
  std::int64_t sortOrder = 0;

  static HelpCenterCategory fromJson(const Json &object);
  friend bool operator==(const HelpCenterCategory &, const HelpCenterCategory &) = default;
};

// One piece of an article; the screens interpret the free-text type.
struct HelpCenterBlock {
  std::string type = "paragraph";
  std::string text;
  // Texts and objects, in document order.
  std::vector<Json> items;

  static HelpCenterBlock fromJson(const Json &object);
  friend bool operator==(const HelpCenterBlock &, const HelpCenterBlock &) = default;
};

struct HelpCenterArticle {
  std::string id;
  std::string categoryId;
  std::string title = "Untitled article";
  std::string summary;
  std::vector<std::string> tags;
  std::int64_t sortOrder = 0;
  std::vector<HelpCenterBlock> body;
  std::vector<std::string> relatedIds;

  static HelpCenterArticle fromJson(const Json &object);
  // Title, summary or a tag contains the trimmed query, ignoring case; a blank query
  // matches everything.
  bool matches(std::string_view query) const;
  friend bool operator==(const HelpCenterArticle &, const HelpCenterArticle &) = default;
};

// The help centre document, read leniently: anything missing or unreadable takes its default.
struct HelpCenterContent {
  HelpCenterSupport support;
  // Both by ascending sortOrder; equal orders keep the document's order.
  std::vector<HelpCenterCategory> categories;
  std::vector<HelpCenterArticle> articles;

  static HelpCenterContent fromJson(const Json &object,
                                    std::string_view supportDomain = defaultSupportDomain());
  friend bool operator==(const HelpCenterContent &, const HelpCenterContent &) = default;
};

}  // namespace corvane::api
