/*
 * Builds a scene for view tests: inline QML is compiled by the scene's own engine, placed in a
 * window, driven through the event loop and read back as items, texts or pixels. Loading comes
 * first, since lookups and text queries walk the visual tree from the root it leaves behind.
 * Engine warnings and load failures gather in one list, so a scene can load successfully and still
 * hold messages for the test to check.
 */
#include "client/app/home/views/tests/qml_test_support.h"

#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlError>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "client/app/home/views/views_module.h"

namespace corvane::views::testing {
namespace {

void walk(QQuickItem *item, const std::function<void(QQuickItem *)> &visit) {
  if (item == nullptr) return;
  visit(item);
  for (QQuickItem *child : item->childItems()) walk(child, visit);
}

}  // namespace

int worstChannelDifference(const QImage &a, const QImage &b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  if (x.size() != y.size()) return 255;
  int worst = 0;
  for (int row = 0; row < x.height(); ++row) {
    for (int column = 0; column < x.width(); ++column) {
      // Alpha is not compared, so pixels that differ only in transparency count as equal.
      const QColor p = x.pixelColor(column, row);
      const QColor q = y.pixelColor(column, row);
      worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                        std::abs(p.blue() - q.blue())});
    }
  }
  return worst;
}

bool isShown(const QQuickItem *item) {
  // An item's opacity does not change isVisible(), so a child of a fully transparent parent is
  // recognised only by climbing the whole chain.
  for (; item != nullptr; item = item->parentItem()) {
    if (!item->isVisible() || item->opacity() == 0) return false;
  }
  return true;
}

QmlScene::QmlScene()
    : engine_(std::make_unique<QQmlEngine>()), window_(std::make_unique<QQuickWindow>()) {
  registerViewsModule(*engine_);
  engine_->setOutputWarningsToStandardError(false);
  QObject::connect(engine_.get(), &QQmlEngine::warnings, engine_.get(),
                   [this](const QList<QQmlError> &warnings) {
                     for (const QQmlError &warning : warnings) errors_ << warning.toString();
                   });
}

QmlScene::~QmlScene() {
  // The window's content item is only the visual parent and does not own the root, so it is
  // deleted here. The engine goes last because QML objects still need it during teardown.
  delete root_;
  root_ = nullptr;
  window_.reset();
  engine_.reset();
}

bool QmlScene::load(const QByteArray &qml, const QVariantMap &initialProperties, QSize windowSize) {
  QQmlComponent component(engine_.get());
  component.setData(qml, QUrl(QStringLiteral("qrc:/corvane_views_test/Scene.qml")));
  if (component.isError()) {
    for (const QQmlError &error : component.errors()) errors_ << error.toString();
    return false;
  }
  QObject *object = component.createWithInitialProperties(initialProperties);
  if (object == nullptr) {
    for (const QQmlError &error : component.errors()) errors_ << error.toString();
    return false;
  }
  root_ = qobject_cast<QQuickItem *>(object);
  if (root_ == nullptr) {
    errors_ << QStringLiteral("the scene's root is not an item");
    delete object;
    return false;
  }
  window_->resize(windowSize);
  root_->setParentItem(window_->contentItem());
  if (root_->width() <= 0) root_->setWidth(windowSize.width());
  if (root_->height() <= 0) root_->setHeight(windowSize.height());
  window_->show();
  settle();
  return true;
}

void QmlScene::destroyRoot() {
  delete root_;
  root_ = nullptr;
  settle();
}

void QmlScene::settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents() leaves deleteLater() requests pending here, so they are sent by hand.
    // Repeating both steps catches events posted by earlier rounds.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

QImage QmlScene::grab() {
  settle();
  return window_->grabWindow();
}

QQuickItem *QmlScene::find(const QString &key) const {
  return findBelow(root_, key);
}

QQuickItem *QmlScene::findBelow(QQuickItem *below, const QString &key) {
  QQuickItem *found = nullptr;
  walk(below, [&](QQuickItem *item) {
    // The walk visits parents before children and cannot stop early, so this check keeps the first
    // match.
    if (found == nullptr && item->objectName() == key) found = item;
  });
  return found;
}

QStringList QmlScene::visibleTexts() const {
  QStringList texts;
  walk(root_, [&](QQuickItem *item) {
    if (!item->inherits("QQuickText") || !isShown(item)) return;
    const QString text = item->property("text").toString();
    if (!text.isEmpty()) texts << text;
  });
  return texts;
}

}  // namespace corvane::views::testing
