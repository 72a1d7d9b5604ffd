#pragma once

// Finding what a user sees in a window: items by objectName, their texts, and where a link
// lies inside a text.

#include <QPointF>
#include <QQuickItem>
#include <QString>

namespace corvane::ui::testing {

// The first visible item with this objectName at or below `root` (hidden ones are skipped,
// with everything below them).
QQuickItem *findShown(QQuickItem *root, const QString &key);
// The `text` of that item, or a marker naming what is missing.
QString shownText(QQuickItem *root, const QString &key);
// The `text` of the visible item named `child` below the one named `key`.
QString shownTextBelow(QQuickItem *root, const QString &key, const QString &child);
// A point inside a text item where the link `href` is; (-1, -1) when there is none.
QPointF linkPosition(QQuickItem *text, const QString &href);

}  // namespace corvane::ui::testing
