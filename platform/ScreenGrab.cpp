#include "platform/ScreenGrab.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

constexpr int PortalTimeoutMs = 30000;  // a portal may ask the user first

QList<QScreen*> ScreensPrimaryFirst() {
  QList<QScreen*> Screens = QGuiApplication::screens();
  std::stable_partition(Screens.begin(), Screens.end(),
                        [](QScreen* S) { return S == QGuiApplication::primaryScreen(); });
  return Screens;
}

// X11: the server gives each screen's pixels.
std::vector<TMonitorPicture> GrabFromServer() {
  std::vector<TMonitorPicture> Monitors;
  for (QScreen* Screen : ScreensPrimaryFirst()) {
    QImage Image = Screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    Image.setDevicePixelRatio(Screen->devicePixelRatio());
    Monitors.push_back({Screen->geometry(), std::move(Image)});
  }
  return Monitors;
}

// Wayland: one picture of the whole desktop, cut into each output's part. The picture's scale is the
// desktop's largest, so an output of that scale gets its own device pixels exactly.
std::vector<TMonitorPicture> CutIntoMonitors(const QImage& Desktop) {
  QRect Layout;
  for (QScreen* Screen : QGuiApplication::screens()) Layout |= Screen->geometry();
  if (Desktop.isNull() || Layout.isEmpty()) return {};
  const qreal Scale = qreal(Desktop.width()) / Layout.width();
  std::vector<TMonitorPicture> Monitors;
  for (QScreen* Screen : ScreensPrimaryFirst()) {
    const QRect Part = DeviceRect(Screen->geometry().translated(-Layout.topLeft()), Scale);
    QImage Image = Desktop.copy(Part).convertToFormat(QImage::Format_RGB32);
    Image.setDevicePixelRatio(Scale);
    Monitors.push_back({Screen->geometry(), std::move(Image)});
  }
  return Monitors;
}

}  // namespace

// Waits for the portal's answer to one request.
class TPortalRequest : public QObject {
  Q_OBJECT
public:
  uint Response = 2;  // 0 granted, 1 refused by the user, 2 failed
  QVariantMap Results;
  QEventLoop Loop;

public slots:
  void Received(uint Code, const QVariantMap& Answer) {
    Response = Code;
    Results = Answer;
    Loop.quit();
  }
};

QImage ScreenshotFromPortal() {
  QDBusConnection Bus = QDBusConnection::sessionBus();
  if (!Bus.isConnected()) return {};
  const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
  const QString Token = QStringLiteral("zqt%1").arg(QRandomGenerator::global()->generate());
  const QString Sender = Bus.baseService().mid(1).replace('.', '_');
  const QString RequestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(Sender, Token);
  const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
  TPortalRequest Request;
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
  if (Request.Response != 0) return {};
  const QString File = QUrl(Request.Results.value(QStringLiteral("uri")).toString()).toLocalFile();
  if (File.isEmpty()) return {};
  const QImage Picture(File);
  QFile::remove(File);  // written for us (GNOME puts it in the user's Pictures folder): nothing piles up
  return Picture;
}

std::vector<TMonitorPicture> GrabDesktop() {
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
    return CutIntoMonitors(ScreenshotFromPortal());
  return GrabFromServer();
}

QRect DeviceRect(const QRect& Logical, qreal Ratio) {
  const auto Map = [Ratio](int V) { return static_cast<int>(std::lround(V * Ratio)); };
  const int Left = Map(Logical.x()), Top = Map(Logical.y());
  return {Left, Top, Map(Logical.x() + Logical.width()) - Left, Map(Logical.y() + Logical.height()) - Top};
}

#include "ScreenGrab.moc"
