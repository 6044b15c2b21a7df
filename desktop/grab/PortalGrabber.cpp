#include "desktop/grab/Grabber.h"

#include "desktop/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int PortalTimeoutMs = 30000;  // a portal may ask the user first
enum TResponse : uint { Granted = 0, RefusedByUser = 1, Failed = 2 };

// One picture of the whole desktop, cut into each output's part. The picture's scale is the desktop's
// largest, so an output of that scale gets its own device pixels exactly.
std::vector<TMonitorPicture> CutIntoMonitors(const QImage& Desktop) {
  QRect Layout;
  for (QScreen* Screen : QGuiApplication::screens()) Layout |= Screen->geometry();
  if (Desktop.isNull() || Layout.isEmpty()) return {};
  const qreal Scale = qreal(Desktop.width()) / Layout.width();
  std::vector<TMonitorPicture> Monitors;
  for (QScreen* Screen : QGuiApplication::screens()) {
    const QRect Part = DeviceRect(Screen->geometry().translated(-Layout.topLeft()), Scale);
    QImage Image = Desktop.copy(Part).convertToFormat(QImage::Format_RGB32);
    Image.setDevicePixelRatio(Scale);
    Monitors.push_back({Screen->geometry(), std::move(Image)});
  }
  return Monitors;
}

// GNOME Shell's portal takes a screenshot without asking only for a program the user has allowed; it
// keeps that answer in the permission store, under the program's id (empty for a program that is not
// sandboxed).
bool GnomeWithoutPermission() {
  if (!GnomeShellRuns()) return false;
  QDBusConnection Bus = QDBusConnection::sessionBus();
  QDBusMessage Lookup = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
                                                       QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
                                                       QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
                                                       QStringLiteral("Lookup"));
  Lookup << QStringLiteral("screenshot") << QStringLiteral("screenshot");
  const QDBusMessage Answer = Bus.call(Lookup, QDBus::Block, 5000);
  if (Answer.type() != QDBusMessage::ReplyMessage) return true;  // no such table: never allowed
  const QDBusArgument Table = Answer.arguments().value(0).value<QDBusArgument>();
  QMap<QString, QStringList> Permissions;
  Table >> Permissions;
  return Permissions.value(QString()) != QStringList{QStringLiteral("yes")};
}

}  // namespace

// Waits for the portal's answer to one request.
class TPortalRequest : public QObject {
  Q_OBJECT
public:
  uint Response = Failed;
  bool Answered = false;
  QVariantMap Results;
  QEventLoop Loop;

public slots:
  void Received(uint Code, const QVariantMap& Answer) {
    Answered = true;
    Response = Code;
    Results = Answer;
    Loop.quit();
  }
};

namespace {

// Asks org.freedesktop.portal.Screenshot for the whole desktop, without asking the user; the file the
// portal wrote is deleted.
void RequestScreenshot(TPortalRequest& Request) {
  QDBusConnection Bus = QDBusConnection::sessionBus();
  if (!Bus.isConnected()) return;
  const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
  const QString Token = QStringLiteral("zqt%1").arg(QRandomGenerator::global()->generate());
  const QString RequestPath = PortalRequestPath(Bus, Token);
  const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
  // Listening before asking, so that no answer can come too early.
  Bus.connect(Service, RequestPath, RequestInterface, QStringLiteral("Response"), &Request,
              SLOT(Received(uint, QVariantMap)));
  QDBusMessage Call =
      QDBusMessage::createMethodCall(Service, QStringLiteral("/org/freedesktop/portal/desktop"),
                                     QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
  Call << QString() << QVariantMap{{QStringLiteral("handle_token"), Token}, {QStringLiteral("interactive"), false}};
  const QDBusPendingCall Pending = Bus.asyncCall(Call);
  QDBusPendingCallWatcher Watcher(Pending);
  QObject::connect(&Watcher, &QDBusPendingCallWatcher::finished, &Request.Loop, [&] {
    if (Pending.isError()) Request.Loop.quit();  // no portal, or it refused the call itself
  });
  QTimer::singleShot(PortalTimeoutMs, &Request.Loop, &QEventLoop::quit);
  Request.Loop.exec(QEventLoop::ExcludeUserInputEvents);
  Bus.disconnect(Service, RequestPath, RequestInterface, QStringLiteral("Response"), &Request,
                 SLOT(Received(uint, QVariantMap)));
  // Unanswered in time (GNOME may be asking the user in a dialog): the request is withdrawn, so that
  // no dialog stays behind for a capture that has ended.
  if (!Request.Answered && !Pending.isError())
    Bus.call(QDBusMessage::createMethodCall(Service, RequestPath, RequestInterface, QStringLiteral("Close")),
             QDBus::NoBlock);
}

QImage TakeWrittenPicture(const QVariantMap& Results) {
  const QString File = QUrl(Results.value(QStringLiteral("uri")).toString()).toLocalFile();
  if (File.isEmpty()) return {};
  const QImage Picture(File);
  QFile::remove(File);  // written for us (GNOME puts it in the user's Pictures folder): nothing piles up
  return Picture;
}

class TPortalGrabber : public TScreenGrabber {
public:
  QString Name() const override { return QStringLiteral("portal"); }
  bool IsAvailable() override { return OnWayland(); }
  TDesktopGrab Grab() override {
    TPortalRequest Request;
    RequestScreenshot(Request);
    TDesktopGrab Desktop;
    if (Request.Response == Granted)
      Desktop.Monitors = CutIntoMonitors(TakeWrittenPicture(Request.Results));
    else
      Desktop.NeedsPermission = Request.Response == Failed && GnomeWithoutPermission();
    return Desktop;
  }
};

}  // namespace

std::unique_ptr<TScreenGrabber> MakePortalGrabber() { return std::make_unique<TPortalGrabber>(); }

#include "PortalGrabber.moc"
