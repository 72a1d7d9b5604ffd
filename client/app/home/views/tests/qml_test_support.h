#pragma once

#include <QByteArray>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace corvane::views::testing {

// A QML scene in an offscreen window, with every warning the engine printed while it was
// built. Components come from inline QML that imports Corvane.Views.
// The largest difference of a colour channel between two pictures of one size (255 when the
// sizes differ).
int worstChannelDifference(const QImage &a, const QImage &b);

class QmlScene {
 public:
  QmlScene();
  ~QmlScene();

  // Creates the root item from the QML text; false (with `errors()` filled) when it failed.
  bool load(const QByteArray &qml, const QVariantMap &initialProperties = {},
            QSize windowSize = {900, 1400});

  QQmlEngine &engine() { return *engine_; }
  QQuickItem *root() const { return root_; }
  QQuickWindow &window() { return *window_; }
  const QStringList &errors() const { return errors_; }

  // Destroys the root item, as a page leaving the view is.
  void destroyRoot();
  // Runs the event loop until queued bindings and polish are done.
  void settle();
  QImage grab();

  // The item whose objectName is the key, searched in the visual tree below the root.
  QQuickItem *find(const QString &key) const;
  // The same, below the given item.
  static QQuickItem *findBelow(QQuickItem *item, const QString &key);
  // The `text` of every visible text element below the root, in tree order.
  QStringList visibleTexts() const;

 private:
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem *root_ = nullptr;
  QStringList errors_;
};

// True when the item and all its ancestors are visible.
bool isShown(const QQuickItem *item);

}  // namespace corvane::views::testing
