/*
 * Searches the visible item tree depth first and reads properties by name, so an item that is not
 * shown gives null or a marker text rather than a crash.
 */
#include "client/ui/testing/item_lookup.h"

#include "client/app/home/views/tests/qml_test_support.h"

namespace corvane::ui::testing {

QQuickItem *findShown(QQuickItem *root, const QString &key) {
  if (root == nullptr || !views::testing::isShown(root)) return nullptr;
  if (root->objectName() == key) return root;
  // Each child's subtree is finished before the next, so among duplicate names the earlier branch
  // wins even when its match lies deeper.
  for (QQuickItem *child : root->childItems()) {
    if (QQuickItem *found = findShown(child, key)) return found;
  }
  return nullptr;
}

QString shownText(QQuickItem *root, const QString &key) {
  QQuickItem *item = findShown(root, key);
  return item != nullptr ? item->property("text").toString()
                         : QStringLiteral("<missing %1>").arg(key);
}

QString shownTextBelow(QQuickItem *root, const QString &key, const QString &child) {
  QQuickItem *item = findShown(root, key);
  QQuickItem *below = item != nullptr ? findShown(item, child) : nullptr;
  return below != nullptr ? below->property("text").toString()
                          : QStringLiteral("<missing %1/%2>").arg(key, child);
}

QPointF linkPosition(QQuickItem *text, const QString &href) {
  // Probes row by row in the item's own coordinates: a 10 by 8 text is asked at x 1, 4, 7 for y 2,
  // then 6.
  for (double y = 2; y < text->height(); y += 4) {
    for (double x = 1; x < text->width(); x += 3) {
      QString at;
      // Called by name because QQuickItem itself declares no linkAt.
      QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, at), Q_ARG(qreal, x),
                                Q_ARG(qreal, y));
      if (at == href) return {x, y};
    }
  }
  return {-1, -1};
}

}  // namespace corvane::ui::testing
