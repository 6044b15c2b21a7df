#include "desktop/CaptureCommand.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char CaptureRequest[] = "capture\n";
constexpr char TakenReply[] = "ok\n";
constexpr char OpenPrefix[] = "open:";
constexpr qsizetype MaxRequest = 8192;

// A folder that is the user's alone: a real folder (not a link), owned by the user, closed to others.
bool IsPrivateFolder(const QString& Path) {
  struct stat S {};
  return ::lstat(QFile::encodeName(Path).constData(), &S) == 0 && S_ISDIR(S.st_mode) && S.st_uid == ::getuid() &&
         (S.st_mode & 077) == 0;
}

bool SameUser(int Fd) {
  ucred Peer{};
  socklen_t Size = sizeof Peer;
  return ::getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Peer, &Size) == 0 && Peer.uid == ::getuid();
}

// The socket's address; false when the path does not fit in one.
bool SocketAddress(const QString& Path, sockaddr_un& Address) {
  const QByteArray Name = QFile::encodeName(Path);
  Address = {};
  Address.sun_family = AF_UNIX;
  if (Name.isEmpty() || size_t(Name.size()) >= sizeof Address.sun_path) return false;
  std::memcpy(Address.sun_path, Name.constData(), size_t(Name.size()));
  return true;
}

class TFd {
public:
  explicit TFd(int Fd) : FFd(Fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }

private:
  int FFd;
};

bool WriteAll(int Fd, const QByteArray& Data) {
  for (qsizetype Done = 0; Done < Data.size();) {
    const ssize_t Written = ::send(Fd, Data.constData() + Done, size_t(Data.size() - Done), MSG_NOSIGNAL);
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) return false;
    Done += Written;
  }
  return true;
}

}  // namespace

QByteArray TCommand::Encode() const {
  if (Kind == TKind::Capture) return CaptureRequest;
  return OpenPrefix + FileName.toUtf8() + '\n';
}

std::optional<TCommand> TCommand::Decode(const QByteArray& Text) {
  if (Text == CaptureRequest) return TCommand{};
  if (!Text.startsWith(OpenPrefix) || !Text.endsWith('\n')) return std::nullopt;
  const QByteArray Path = Text.mid(qsizetype(sizeof OpenPrefix - 1)).chopped(1);
  const QString FileName = QString::fromUtf8(Path);
  if (Path.contains('\n') || Path.contains('\0') || !QDir::isAbsolutePath(FileName)) return std::nullopt;
  return TCommand{TKind::Open, FileName};
}

namespace {
// Where the name of a stand-in folder is kept: in the user's own cache folder, which others cannot
// write.
QString StandInRecord() {
  const QString Cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  return Cache.isEmpty() ? QString() : QDir(Cache).filePath(QStringLiteral("zhuqingting-qrcode/command-folder"));
}

// A private folder of a name nobody could take first (mkdtemp's), found again by the next copy through
// the record; made anew when the recorded one is gone or is not ours.
QString StandInFolder(const QString& Temp) {
  const QString Record = StandInRecord();
  if (Record.isEmpty()) return {};
  QFile Recorded(Record);
  if (Recorded.open(QIODevice::ReadOnly)) {
    const QString Folder = QFile::decodeName(Recorded.readLine(4096).trimmed());
    if (!Folder.isEmpty() && IsPrivateFolder(Folder)) return Folder;
  }
  QByteArray Template =
      QFile::encodeName(QDir(Temp).filePath(QStringLiteral("zhuqingting-qrcode-%1-XXXXXX").arg(::getuid())));
  if (!::mkdtemp(Template.data())) return {};
  const QString Folder = QFile::decodeName(Template);
  QDir().mkpath(QFileInfo(Record).path());
  QSaveFile Save(Record);
  if (!Save.open(QIODevice::WriteOnly) || Save.write(Template + '\n') < 0 || !Save.commit()) return {};
  return Folder;
}
}  // namespace

QString CommandFolder() { return CommandFolderFor(QGuiApplication::platformName()); }

QString CommandFolderFor(const QString& Platform) {
  const QString Runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
  sockaddr_un Room;
  const QString Socket = QDir(Runtime).filePath(SessionFileName(QStringLiteral("socket"), Platform));
  if (!Runtime.isEmpty() && IsPrivateFolder(Runtime) && SocketAddress(Socket, Room)) return Runtime;
  // The shared temporary folder: a name others can guess, so the folder must prove to be ours. One that
  // another user made first is never used; a stand-in is.
  const QString Temp = QDir::tempPath();
  const QString Own = QDir(Temp).filePath(QStringLiteral("zhuqingting-qrcode-%1").arg(::getuid()));
  ::mkdir(QFile::encodeName(Own).constData(), 0700);
  return IsPrivateFolder(Own) ? Own : StandInFolder(Temp);
}

namespace {
// The display this copy shows its windows on, as a file-name part: "wayland-wayland-0", "xcb-_0".
QString SessionKey(const QString& Platform) {
  QString Display = Platform;
  if (Platform == QLatin1String("wayland"))
    Display = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
  else if (Platform == QLatin1String("xcb"))  // ":0" and ":0.0" are one display
    Display = qEnvironmentVariable("DISPLAY").remove(QRegularExpression(QStringLiteral("\\.[0-9]+$")));
  Display.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
  constexpr qsizetype LongestName = 40;  // the socket's whole path must fit in 108 bytes
  if (Display.size() > LongestName)
    Display =
        QString::fromLatin1(QCryptographicHash::hash(Display.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
  return Platform + QLatin1Char('-') + Display;
}
}  // namespace

QString SessionFileName(const QString& Kind) { return SessionFileName(Kind, QGuiApplication::platformName()); }

QString SessionFileName(const QString& Kind, const QString& Platform) {
  return QStringLiteral("zhuqingting-qrcode-%1.%2").arg(SessionKey(Platform), Kind);
}

QString CaptureSocketPath() { return CaptureSocketPathFor(QGuiApplication::platformName()); }

QString CaptureSocketPathFor(const QString& Platform) {
  const QString Folder = CommandFolderFor(Platform);
  return Folder.isEmpty() ? QString() : QDir(Folder).filePath(SessionFileName(QStringLiteral("socket"), Platform));
}

QStringList LikelyPlatforms() {
  QStringList Platforms;
  for (const QString& Named : qEnvironmentVariable("QT_QPA_PLATFORM").split(QLatin1Char(';'), Qt::SkipEmptyParts))
    Platforms << Named.section(QLatin1Char(':'), 0, 0);
  if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
      qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
    Platforms << QStringLiteral("wayland");
  if (qEnvironmentVariableIsSet("DISPLAY")) Platforms << QStringLiteral("xcb");
  Platforms.removeDuplicates();
  return Platforms;
}

TInstanceLock::TInstanceLock() {
  const QString Folder = CommandFolder();
  if (Folder.isEmpty()) return;
  const QByteArray Path = QFile::encodeName(QDir(Folder).filePath(SessionFileName(QStringLiteral("lock"))));
  FFd = ::open(Path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  TryTake();
}

TInstanceLock::~TInstanceLock() {
  if (FFd >= 0) ::close(FFd);
}

bool TInstanceLock::TryTake() {
  if (!FHeld && FFd >= 0) FHeld = ::flock(FFd, LOCK_EX | LOCK_NB) == 0;
  return FHeld;
}

namespace {
// Whether the running copy says it took the request, within the socket's time limits.
bool Taken(int Fd) {
  char Reply[sizeof TakenReply] = {};
  size_t Got = 0;
  while (Got < sizeof TakenReply - 1) {
    const ssize_t N = ::recv(Fd, Reply + Got, sizeof TakenReply - 1 - Got, 0);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Got += size_t(N);
  }
  return std::strcmp(Reply, TakenReply) == 0;
}
}  // namespace

TSent SendCommand(const TCommand& Command, int WaitMs, int ReplyWaitMs) {
  return SendCommandTo(CaptureSocketPath(), Command, WaitMs, ReplyWaitMs);
}

std::optional<TSent> HandToRunningCopy(const TCommand& Command) {
  for (const QString& Platform : LikelyPlatforms())
    if (const TSent Sent = SendCommandTo(CaptureSocketPathFor(Platform), Command, 0); Sent != TSent::NoCopy)
      return Sent;
  return std::nullopt;
}

TSent SendCommandTo(const QString& SocketPath, const TCommand& Command, int WaitMs, int ReplyWaitMs) {
  sockaddr_un Address;
  if (!SocketAddress(SocketPath, Address)) return TSent::NoCopy;
  QElapsedTimer Waited;
  Waited.start();
  for (;;) {
    const TFd Socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (Socket.Get() < 0) return TSent::NoCopy;
    // A copy that no longer accepts leaves its queue full, where connecting would wait for ever.
    const timeval Limit{ReplyWaitMs / 1000, (ReplyWaitMs % 1000) * 1000};
    ::setsockopt(Socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &Limit, sizeof Limit);
    ::setsockopt(Socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof Limit);
    if (::connect(Socket.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0) {
      if (!SameUser(Socket.Get())) return TSent::NoCopy;
      return WriteAll(Socket.Get(), Command.Encode()) && Taken(Socket.Get()) ? TSent::Taken : TSent::NoReply;
    }
    if (errno == EAGAIN || errno == EINPROGRESS) return TSent::NoReply;
    if (Waited.elapsed() >= WaitMs) return TSent::NoCopy;
    QThread::msleep(50);  // the copy that answers may still be starting
  }
}

// One client being heard: what it has sent so far.
struct TCaptureServer::TClient {
  QSocketNotifier* Notifier;  // deleted later: it may be the one whose signal is running
  QByteArray Received;
  quint64 Serial;
};

TCaptureServer::TCaptureServer(std::function<void(const TCommand&)> OnCommand, QObject* Parent)
    : QObject(Parent), FOnCommand(std::move(OnCommand)), FPath(CaptureSocketPath()) {
  sockaddr_un Address;
  if (!SocketAddress(FPath, Address)) return;
  FListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (FListener < 0) return;
  ::unlink(Address.sun_path);  // what a copy that ended abruptly left behind; we hold the lock
  if (::bind(FListener, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0 ||
      ::chmod(Address.sun_path, 0600) != 0 || ::listen(FListener, 64) != 0) {
    ::close(FListener);
    FListener = -1;
    return;
  }
  FNotifier = std::make_unique<QSocketNotifier>(FListener, QSocketNotifier::Read);
  connect(FNotifier.get(), &QSocketNotifier::activated, this, &TCaptureServer::Accept);
}

TCaptureServer::~TCaptureServer() {
  for (auto& [Fd, Client] : FClients) {
    delete Client->Notifier;
    ::close(Fd);
  }
  FNotifier.reset();
  if (FListener >= 0) {
    ::close(FListener);
    ::unlink(QFile::encodeName(FPath).constData());
  }
}

void TCaptureServer::Accept() {
  static quint64 NextSerial = 0;
  for (;;) {
    const int Fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (Fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // Out of descriptors or memory: the connection waits in the queue; look again shortly rather
        // than spin, and never stop listening.
        FNotifier->setEnabled(false);
        QTimer::singleShot(100, this, [this] { FNotifier->setEnabled(true); });
      }
      return;
    }
    if (FClients.size() >= size_t(MaxClients) || !SameUser(Fd)) {
      ::close(Fd);
      continue;
    }
    auto* Notifier = new QSocketNotifier(Fd, QSocketNotifier::Read, this);  // ours to the end, however dropped
    const quint64 Serial = ++NextSerial;
    FClients[Fd] = std::make_unique<TClient>(TClient{Notifier, {}, Serial});
    connect(Notifier, &QSocketNotifier::activated, this, [this, Fd] { Read(Fd); });
    // A client that says nothing for long is dropped; the serial tells it from a later one on the same fd.
    QTimer::singleShot(ClientTimeoutMs, this, [this, Fd, Serial] {
      const auto It = FClients.find(Fd);
      if (It != FClients.end() && It->second->Serial == Serial) Drop(Fd);
    });
  }
}

void TCaptureServer::Read(int Fd) {
  const auto It = FClients.find(Fd);
  if (It == FClients.end()) return;
  QByteArray& Received = It->second->Received;
  char Buffer[4096];
  for (;;) {
    const ssize_t Got = ::recv(Fd, Buffer, sizeof Buffer, 0);
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // more to come
    if (Got <= 0) break;                                               // gone, or failed
    Received.append(Buffer, Got);
    if (Received.contains('\n') || Received.size() > MaxRequest) break;
  }
  const std::optional<TCommand> Command = TCommand::Decode(Received);
  // The client waits for this before it ends; nothing waits here for a client that has gone.
  if (Command) ::send(Fd, TakenReply, sizeof TakenReply - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  Drop(Fd);
  if (Command) QTimer::singleShot(0, this, [this, C = *Command] { FOnCommand(C); });
}

void TCaptureServer::Drop(int Fd) {
  const auto It = FClients.find(Fd);
  if (It == FClients.end()) return;
  It->second->Notifier->setEnabled(false);
  It->second->Notifier->deleteLater();
  FClients.erase(It);
  ::close(Fd);
}
