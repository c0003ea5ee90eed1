#include "app/gui/instance_wakeup.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace kestrava {

namespace {

// Per user, so that two users' programs never meet.
QString ChannelName(const std::string& key) {
  return QStringLiteral("FTP-Kestrava-%1-%2").arg(geteuid()).arg(QString::fromStdString(key));
}

}  // namespace

InstanceWakeup::InstanceWakeup(const std::string& key, QObject* parent)
    : QObject(parent), name_(ChannelName(key)), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      socket->disconnectFromServer();
      emit wakeRequested();
    }
  });
}

bool InstanceWakeup::Listen() {
  // Only the holder of the instance lock gets here, so a channel of that name is a leftover.
  QLocalServer::removeServer(name_);
  return server_->listen(name_);
}

bool WakeRunningInstance(const std::string& key, int timeoutMs) {
  // The running program may still be starting: its channel opens a moment after its lock.
  const QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(ChannelName(key));
    if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
      socket.write("zeigen\n");
      socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
      socket.disconnectFromServer();
      return true;
    }
    QThread::msleep(50);
  }
  return false;
}

}  // namespace kestrava
