/*
 * Feeds rows of named values to Qt views: a role's number is Qt::UserRole plus its position in the
 * role names given at construction, and data() uses that name as the key into the row's map.
 */
#include "client/app/home/face/face_list_model.h"

namespace corvane::home {

FaceListModel::FaceListModel(QList<QByteArray> roles, QObject *parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int FaceListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant FaceListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const int column = role - Qt::UserRole;
  if (column < 0 || column >= roles_.size()) return {};
  return rows_.at(index.row()).value(QString::fromUtf8(roles_.at(column)));
}

QHash<int, QByteArray> FaceListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + i, roles_.at(i));
  return names;
}

QVariantMap FaceListModel::get(int row) const {
  if (row < 0 || row >= count()) return {};
  return rows_.at(row);
}

bool FaceListModel::setRows(QList<QVariantMap> rows) {
  if (rows == rows_) return false;
  replaceRows(std::move(rows));
  return true;
}

void FaceListModel::replaceRows(QList<QVariantMap> rows) {
  const bool countMoves = rows.size() != rows_.size();
  // Views drop their indexes during a reset, so rows_ changes between the two calls; countChanged
  // waits until the new size can be read.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  if (countMoves) emit countChanged();
}

}  // namespace corvane::home
