#include "platform/CaptureCommand.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

namespace {
constexpr char Request[] = "capture\n";
constexpr int RequestTimeoutMs = 2000;
}  // namespace

QString CaptureSocketPath() {
  // The user's runtime folder is theirs alone (0700); without one, a name of the user's own in the
  // temporary folder, where the socket itself is 0700.
  const QString Folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (Folder.isEmpty())
    return QDir(QDir::tempPath()).filePath(QStringLiteral("zhuqingting-qrcode-%1.socket").arg(::getuid()));
  return QDir(Folder).filePath(QStringLiteral("zhuqingting-qrcode.socket"));
}

bool SendCaptureRequest() {
  QLocalSocket Socket;
  Socket.connectToServer(CaptureSocketPath());
  if (!Socket.waitForConnected(RequestTimeoutMs)) return false;
  Socket.write(Request);
  const bool Sent = Socket.waitForBytesWritten(RequestTimeoutMs);
  Socket.disconnectFromServer();
  return Sent;
}

TCaptureServer::TCaptureServer(std::function<void()> OnCapture, QObject* Parent)
    : QObject(Parent), FOnCapture(std::move(OnCapture)) {
  const QString Path = CaptureSocketPath();
  {
    QLocalSocket Probe;  // another copy already answers: leave it the socket
    Probe.connectToServer(Path);
    if (Probe.waitForConnected(500)) return;
  }
  QLocalServer::removeServer(Path);  // what a copy that ended abruptly left behind
  FServer.setSocketOptions(QLocalServer::UserAccessOption);
  FServer.listen(Path);
  connect(&FServer, &QLocalServer::newConnection, this, &TCaptureServer::Accept);
}

void TCaptureServer::Accept() {
  while (QLocalSocket* Socket = FServer.nextPendingConnection()) {
    connect(Socket, &QLocalSocket::disconnected, Socket, &QObject::deleteLater);
    // A client that says nothing, or too much, is dropped.
    QTimer::singleShot(RequestTimeoutMs, Socket, [Socket] { Socket->abort(); });
    connect(Socket, &QLocalSocket::readyRead, this, [this, Socket] {
      if (Socket->bytesAvailable() < qint64(sizeof Request - 1)) return;
      const QByteArray Text = Socket->readAll();
      Socket->abort();
      if (Text == Request) QTimer::singleShot(0, this, [this] { FOnCapture(); });
    });
  }
}
