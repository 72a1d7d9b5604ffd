#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariantMap>

namespace corvane::home {

// A list the views show, as rows of named values: each key of a row is a role of the same
// name. Rows are replaced whole; an unchanged list tells the views nothing.
class FaceListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  FaceListModel(QList<QByteArray> roles, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(rows_.size()); }
  // The row as a map, empty out of range.
  Q_INVOKABLE QVariantMap get(int row) const;
  const QList<QVariantMap> &rows() const { return rows_; }

  // False when the rows were already these.
  bool setRows(QList<QVariantMap> rows);
  // Rows the caller already knows to differ from these, taken without comparing them.
  void replaceRows(QList<QVariantMap> rows);

 signals:
  void countChanged();

 private:
  QList<QByteArray> roles_;
  QList<QVariantMap> rows_;
};

}  // namespace corvane::home
