/*
 * Points the user at a file and shows desktop notices, by blocking calls on the session bus.
 * Before calling a service, the code checks that the bus is connected and that the service runs or
 * can be started. Showing a file falls from one way to the next until one reports success. A
 * notice goes out after the server's capabilities have shaped its text and buttons; its handler
 * then waits in FPending under the id the server returned, until the server's signals run it or
 * drop it.
 */
#include "desktop/Notifications.h"

#include "toolkit/Application.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// A call the desktop does not answer within this time is taken as unanswered.
constexpr int CallTimeoutMs = 5000;

QDBusConnection Bus() { return QDBusConnection::sessionBus(); }

// Whether a call to Service can reach anyone: it runs, or the bus can start it.
bool Reachable(const QString& Service) {
  const QDBusConnectionInterface* Names = Bus().interface();
  if (!Names) return false;
  // A running service is settled by this first question; the longer list of startable names is
  // fetched only when it isn't running.
  if (Names->isServiceRegistered(Service)) return true;
  const QDBusReply<QStringList> Activatable = Names->activatableServiceNames();
  return Activatable.isValid() && Activatable.value().contains(Service);
}

// Blocks the calling thread until the answer or the time limit. A failure comes back as an error
// message, so callers test the type for ReplyMessage.
QDBusMessage Call(const QDBusMessage& Message) { return Bus().call(Message, QDBus::Block, CallTimeoutMs); }

QDBusMessage NotificationsCall(const QString& Method) {
  return QDBusMessage::createMethodCall(NotificationsService, NotificationsPath, NotificationsService, Method);
}

QStringList ServerCapabilities() {
  const QDBusMessage Reply = Call(NotificationsCall(QStringLiteral("GetCapabilities")));
  // A failed call counts as a server with no capabilities: the notice then goes out with its body
  // unescaped and without actions.
  if (Reply.type() != QDBusMessage::ReplyMessage || Reply.arguments().isEmpty()) return {};
  return Reply.arguments().front().toStringList();
}

// The body as the server is to show it: a server that reads markup in bodies (dunst, GNOME) gets
// "&", "<" and ">" escaped, so a file's name shows as it is ("&#8238;" stays text, not a right-to-left
// override; "<big>" stays text); others get the text as it is.
QString BodyText(const QString& Body, const QStringList& Capabilities) {
  if (!Capabilities.contains(QStringLiteral("body-markup"))) return Body;
  QString Escaped;
  // Each character of the original is read once, so the "&" of an inserted entity isn't escaped
  // again: "a<b&c" becomes "a&lt;b&amp;c".
  for (const QChar C : Body) {
    if (C == QLatin1Char('&'))
      Escaped += QStringLiteral("&amp;");
    else if (C == QLatin1Char('<'))
      Escaped += QStringLiteral("&lt;");
    else if (C == QLatin1Char('>'))
      Escaped += QStringLiteral("&gt;");
    else
      Escaped += C;
  }
  return Escaped;
}

// The descriptor of an open file, closed with it.
class TPathHandle {
public:
  // O_PATH yields a descriptor that only names the file, so the file needn't be readable; FFd is
  // negative when the open fails.
  explicit TPathHandle(const QString& Path) : FFd(::open(QFile::encodeName(Path).constData(), O_PATH | O_CLOEXEC)) {}
  ~TPathHandle() {
    if (FFd >= 0) ::close(FFd);
  }
  // A copy would close the same descriptor twice.
  TPathHandle(const TPathHandle&) = delete;
  TPathHandle& operator=(const TPathHandle&) = delete;
  int Fd() const { return FFd; }

private:
  const int FFd;
};
}  // namespace

TDesktopNotifier::TDesktopNotifier(QObject* Parent) : QObject(Parent) {}

bool TDesktopNotifier::ShowInFolder(const QString& Path) {
  return ShowWithFileManager(Path) || ShowWithPortal(Path) || TNotifier::ShowInFolder(Path);
}

bool TDesktopNotifier::ShowWithFileManager(const QString& Path) {
  const QString Service = QStringLiteral("org.freedesktop.FileManager1");
  if (!Bus().isConnected() || !Reachable(Service)) return false;
  QDBusMessage Show = QDBusMessage::createMethodCall(Service, QStringLiteral("/org/freedesktop/FileManager1"), Service,
                                                     QStringLiteral("ShowItems"));
  Show << QStringList{QUrl::fromLocalFile(Path).toString(QUrl::FullyEncoded)} << QString();
  return Call(Show).type() == QDBusMessage::ReplyMessage;
}

bool TDesktopNotifier::ShowWithPortal(const QString& Path) {
  const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
  if (!Bus().isConnected() || !Reachable(Service)) return false;
  // Stays open until the function returns, past the blocking call that sends it.
  const TPathHandle File(Path);
  if (File.Fd() < 0) return false;
  QDBusMessage Open =
      QDBusMessage::createMethodCall(Service, QStringLiteral("/org/freedesktop/portal/desktop"),
                                     QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenDirectory"));
  Open << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(File.Fd())) << QVariantMap();
  // The reply shows that the portal accepted the request, not that a folder has opened.
  return Call(Open).type() == QDBusMessage::ReplyMessage;
}

void TDesktopNotifier::Notify(const TNotice& Notice, TActivated Activated) {
  if (!Bus().isConnected() || !Reachable(NotificationsService)) return;
  // Connected once and kept for later notices, before the first is sent; a second connection would
  // run each slot twice.
  if (!FListening) {
    FListening = Bus().connect(NotificationsService, NotificationsPath, NotificationsService,
                               QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString))) &&
                 Bus().connect(NotificationsService, NotificationsPath, NotificationsService,
                               QStringLiteral("NotificationClosed"), this, SLOT(NotificationClosed(uint, uint)));
  }
  const QStringList Capabilities = ServerCapabilities();
  QStringList Actions;
  if (Capabilities.contains(QStringLiteral("actions"))) {
    // Actions are pairs of key and label, so OfferActions makes six strings for three actions.
    // "default" is the click on the notice itself and needs no label.
    Actions << QStringLiteral("default") << QString();
    if (Notice.OfferActions)
      Actions << QStringLiteral("open") << QStringLiteral("打开") << QStringLiteral("folder")
              << QStringLiteral("打开文件夹");
  }
  const QString AppId = QGuiApplication::desktopFileName();
  const auto* App = Application();
  QDBusMessage Message = NotificationsCall(QStringLiteral("Notify"));
  // 0U asks for a new notice rather than replacing one, and -1 leaves the display time to the
  // server.
  Message << (App ? App->Title : QGuiApplication::applicationName()) << 0U << AppId << Notice.Title
          << BodyText(Notice.Body, Capabilities) << Actions << QVariantMap{{QStringLiteral("desktop-entry"), AppId}}
          << -1;
  const QDBusMessage Reply = Call(Message);
  if (Reply.type() != QDBusMessage::ReplyMessage || Reply.arguments().isEmpty()) return;
  const uint Id = Reply.arguments().front().toUInt();
  // Without a handler nothing is stored, and the signals for that id are ignored.
  if (Id != 0 && Activated) FPending[Id] = std::move(Activated);
}

void TDesktopNotifier::ActionInvoked(uint Id, const QString& Action) {
  const auto It = FPending.find(Id);
  // The signal also arrives for other programs' notices, whose ids aren't in the map.
  if (It == FPending.end()) return;
  const TActivated Activated = It->second;  // the handler may send another notice
  // The entry stays after an action, so another action on the same notice runs the handler again.
  Activated(Action);
}

// Erasing an unknown id does nothing, so notices of other programs need no check here.
void TDesktopNotifier::NotificationClosed(uint Id, uint) { FPending.erase(Id); }
