/*
 * Loads one dashboard component into a QML scene and gives tests short ways to find items, read
 * texts, set root properties and click. load() has to come first, because the root and the text
 * catalogue exist only after it. set() and the click helpers settle the scene before returning, so
 * a test can assert at once.
 */
#include "client/ui/dashboard/tests/dashboard_scene.h"

#include <QQmlEngine>
#include <QTest>

#include "client/app/home/views/localization.h"
#include "client/l10n/app_localizations_delegate.h"
#include "client/ui/dashboard/dashboard_module.h"
#include "client/ui/testing/item_lookup.h"

namespace corvane::dashboard::testing {
QString q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool DashboardScene::load(const char *component, const QVariantMap &properties, QSize size,
                          const char *language, bool dark) {
  // The module and the language come before the QML, which imports the one and shows texts in the
  // other.
  registerDashboardModule(scene_.engine());
  views::Localization::of(scene_.engine())->setLanguage(QString::fromLatin1(language));
  texts_ = l10n::lookupAppLocalizations(l10n::Locale(language));
  const QByteArray qml =
      QByteArray("import QtQuick\nimport Corvane.Views\nimport Corvane.Dashboard\n") + component +
      " { Component.onCompleted: Theme.dark = " + (dark ? "true" : "false") + " }\n";
  return scene_.load(qml, properties, size);
}

QQuickItem *DashboardScene::find(const QString &key) const {
  return ui::testing::findShown(scene_.root(), key);
}

QString DashboardScene::text(const QString &key) const {
  return ui::testing::shownText(scene_.root(), key);
}

QString DashboardScene::textBelow(const QString &key, const QString &child) const {
  return ui::testing::shownTextBelow(scene_.root(), key, child);
}

void DashboardScene::set(const char *property, const QVariant &value) {
  scene_.root()->setProperty(property, value);
  scene_.settle();
}

void DashboardScene::click(QQuickItem *item) {
  clickAt(item, QPointF(item->width() / 2, item->height() / 2));
}

void DashboardScene::clickAt(QQuickItem *item, QPointF local) {
  // Mouse events take window coordinates, so the item's local point is mapped first.
  const QPoint at = item->mapToScene(local).toPoint();
  QTest::mouseClick(&scene_.window(), Qt::LeftButton, Qt::NoModifier, at);
  scene_.settle();
}

}  // namespace corvane::dashboard::testing
