#include "runner/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace corvane::runner {
namespace {

constexpr int kAnswerWaitMs = 2000;
constexpr char kShowRequest[] = "show\n";

}  // namespace

SingleInstance::SingleInstance(const QString &storesFolder, QObject *parent) : QObject(parent) {
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) runtime = QDir::tempPath();
  // Short and fixed in length: a local socket's path has a small limit.
  const QByteArray key =
      QCryptographicHash::hash(QDir::cleanPath(storesFolder).toUtf8(), QCryptographicHash::Sha256)
          .toHex()
          .left(24);
  const QString base = runtime + QStringLiteral("/CorvaneVPN-") + QString::fromLatin1(key);
  lockPath_ = base + QStringLiteral(".lock");
  socketPath_ = base + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim() {
  QDir().mkpath(QFileInfo(lockPath_).absolutePath());
  lock_ = std::make_unique<QLockFile>(lockPath_);
  // Held for the whole run: a lock is stale only when its process is gone, never by age.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    listen();
    return true;
  }
  if (lock_->error() != QLockFile::LockFailedError) {
    // No lock can be made here (an unwritable runtime folder): better two windows than none.
    lock_.reset();
    return true;
  }
  lock_.reset();
  QLocalSocket running;
  running.connectToServer(socketPath_);
  if (running.waitForConnected(kAnswerWaitMs)) {
    running.write(kShowRequest);
    running.waitForBytesWritten(kAnswerWaitMs);
    running.disconnectFromServer();
  }
  return false;
}

void SingleInstance::listen() {
  // A socket left by an instance that was killed would refuse the name.
  QLocalServer::removeServer(socketPath_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) return;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *caller = server_->nextPendingConnection()) {
      connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
      connect(caller, &QLocalSocket::readyRead, this, [this, caller] {
        // Whatever a later start sends means the same: show the window.
        caller->readAll();
        emit activationRequested();
      });
    }
  });
}

}  // namespace corvane::runner
