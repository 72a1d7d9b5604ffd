#pragma once

#include <QQuickItem>
#include <QSignalSpy>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <ostream>
#include <string_view>

#include "client/app/home/views/tests/qml_test_support.h"
#include "client/l10n/app_localizations.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace corvane::dashboard::testing {

QString q(std::string_view text);

// One dashboard view in an offscreen window, in a language and theme.
class DashboardScene {
 public:
  // `component` is the view's type name in Corvane.Dashboard ("DashboardPageView").
  bool load(const char *component, const QVariantMap &properties, QSize size = {1100, 900},
            const char *language = "en", bool dark = false);

  views::testing::QmlScene &scene() { return scene_; }
  QQuickItem *root() const { return scene_.root(); }
  const l10n::AppLocalizations &texts() const { return *texts_; }

  // The visible item with this objectName (hidden arrangements are skipped).
  QQuickItem *find(const QString &key) const;
  QString text(const QString &key) const;
  // The text of the child named `child` below the item named `key`.
  QString textBelow(const QString &key, const QString &child) const;
  void set(const char *property, const QVariant &value);
  // A real left click at the centre of the item.
  void click(QQuickItem *item);
  void clickAt(QQuickItem *item, QPointF local);
  QStringList warnings() const { return scene_.errors(); }

 private:
  views::testing::QmlScene scene_;
  std::unique_ptr<l10n::AppLocalizations> texts_;
};

}  // namespace corvane::dashboard::testing
