#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace corvane::runner {

// At most one CorvaneVPN runs on one set of stores. A second start asks the running one to show
// its window and ends before it loads the plugin, whose teardown stops every engine and so would
// take the first one's tunnel down with it.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The lock and the socket are named after `storesFolder`, in the user's runtime folder.
  explicit SingleInstance(const QString &storesFolder, QObject *parent = nullptr);
  ~SingleInstance() override;

  // True when this start may run: it holds the lock (or no lock can be made here at all) and
  // answers later starts. False when another instance holds it; that one has been asked to
  // come to the front.
  bool claim();

  const QString &socketPath() const { return socketPath_; }

 signals:
  // A later start asked for the window.
  void activationRequested();

 private:
  void listen();

  QString lockPath_;
  QString socketPath_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer *server_ = nullptr;
};

}  // namespace corvane::runner
