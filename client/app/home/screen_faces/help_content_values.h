#pragma once

#include <QVariantMap>

#include "client/app/api/help_center/help_center_content.h"

namespace corvane::home {

// The help centre document as QML reads it: maps with lowerCamelCase keys; a block's items
// become texts and maps (anything else in them shown in its text form).
QVariantMap helpContentValue(const api::HelpCenterContent &content);
QVariantMap helpCategoryValue(const api::HelpCenterCategory &category);
QVariantMap helpArticleValue(const api::HelpCenterArticle &article);

}  // namespace corvane::home
