#include "desktop/PortalShortcut.h"

#include "desktop/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QRandomGenerator>

namespace {

const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString DesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString RegistryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");
// One session name for every run: the desktop then knows a restarted program's shortcut as the same
// one, where a new name leaves the old session's binding in the way.
const QString SessionToken = QStringLiteral("zhuqingting_qrcode");

struct TShortcut {
  QString Id;
  QVariantMap Properties;
};

QDBusArgument& operator<<(QDBusArgument& Argument, const TShortcut& Shortcut) {
  Argument.beginStructure();
  Argument << Shortcut.Id << Shortcut.Properties;
  Argument.endStructure();
  return Argument;
}

const QDBusArgument& operator>>(const QDBusArgument& Argument, TShortcut& Shortcut) {
  Argument.beginStructure();
  Argument >> Shortcut.Id >> Shortcut.Properties;
  Argument.endStructure();
  return Argument;
}

QDBusMessage PortalCall(const QString& Method) {
  return QDBusMessage::createMethodCall(Service, DesktopPath, Interface, Method);
}

// A connection of the shortcut's own: the portal takes the program's name only before any other portal
// call on a connection, and the toolkit's own connection has asked the portal things already.
QString ConnectionName(const void* Owner) { return QStringLiteral("zqt-shortcut-%1").arg(quintptr(Owner), 0, 16); }

QString NewToken() { return QStringLiteral("zqt%1").arg(QRandomGenerator::global()->generate()); }

}  // namespace

Q_DECLARE_METATYPE(TShortcut)

TPortalShortcut::TPortalShortcut(QString Id, QString Description, QString Trigger, std::function<void()> OnPressed)
    : FId(std::move(Id)),
      FDescription(std::move(Description)),
      FTrigger(std::move(Trigger)),
      FOnPressed(std::move(OnPressed)),
      FBus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, ConnectionName(this))) {
  qDBusRegisterMetaType<TShortcut>();
  qDBusRegisterMetaType<QList<TShortcut>>();
  if (!FBus.isConnected()) return;
  FBus.connect(Service, DesktopPath, Interface, QStringLiteral("Activated"), this, SLOT(Activated(QDBusMessage)));
  // The portal names a program that runs outside a sandbox by what the program tells it, before any
  // other call on the connection (GNOME 48 discards a shortcut from a program without a name). Portals
  // before 1.19 have no such call, and a program without its desktop entry is refused: the session is
  // asked for either way.
  QDBusMessage Register =
      QDBusMessage::createMethodCall(Service, DesktopPath, RegistryInterface, QStringLiteral("Register"));
  Register << QGuiApplication::desktopFileName() << QVariantMap();
  auto* Registered = new QDBusPendingCallWatcher(FBus.asyncCall(Register), this);
  connect(Registered, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* Answer) {
    Answer->deleteLater();
    CreateSession();
  });
}

TPortalShortcut::~TPortalShortcut() {
  if (!FSession.isEmpty())
    FBus.call(QDBusMessage::createMethodCall(Service, FSession, QStringLiteral("org.freedesktop.portal.Session"),
                                             QStringLiteral("Close")),
              QDBus::NoBlock);
  FBus.disconnect(Service, DesktopPath, Interface, QStringLiteral("Activated"), this, SLOT(Activated(QDBusMessage)));
  QDBusConnection::disconnectFromBus(FBus.name());
}

// The shortcut goes with the session: KDE Plasma 5.27 registers it only so.
void TPortalShortcut::CreateSession() {
  const QString Token = NewToken();
  QDBusMessage Call = PortalCall(QStringLiteral("CreateSession"));
  Call << QVariantMap{{QStringLiteral("handle_token"), Token},
                      {QStringLiteral("session_handle_token"), SessionToken},
                      {QStringLiteral("shortcuts"), Shortcuts()}};
  Request(TStep::CreateSession, Call, Token);
}

QVariant TPortalShortcut::Shortcuts() const {
  const QList<TShortcut> List{
      {FId, {{QStringLiteral("description"), FDescription}, {QStringLiteral("preferred_trigger"), FTrigger}}}};
  return QVariant::fromValue(List);
}

// Sends one call whose answer comes as the Response signal of a request object named by Token.
void TPortalShortcut::Request(TStep Step, QDBusMessage Call, const QString& Token) {
  if (!FRequestPath.isEmpty())
    FBus.disconnect(Service, FRequestPath, RequestInterface, QStringLiteral("Response"), this,
                    SLOT(Answered(QDBusMessage)));
  FStep = Step;
  FRequestPath = PortalRequestPath(FBus, Token);
  // Listening before asking, so that no answer can come too early.
  FBus.connect(Service, FRequestPath, RequestInterface, QStringLiteral("Response"), this, SLOT(Answered(QDBusMessage)));
  FBus.asyncCall(Call);  // a portal without GlobalShortcuts answers with an error: nothing follows
}

void TPortalShortcut::Answered(const QDBusMessage& Response) {
  const QList<QVariant> Arguments = Response.arguments();
  if (Arguments.size() < 2 || Arguments[0].toUInt() != 0) return;
  const QVariantMap Results = qdbus_cast<QVariantMap>(Arguments[1]);
  if (FStep == TStep::CreateSession)
    SessionCreated(Results);
  else if (FStep == TStep::ListShortcuts)
    Listed(Results);
  else
    FBound = true;
}

void TPortalShortcut::SessionCreated(const QVariantMap& Results) {
  FSession = Results.value(QStringLiteral("session_handle")).toString();
  if (FSession.isEmpty()) return;
  const QString Token = NewToken();
  QDBusMessage Call = PortalCall(QStringLiteral("ListShortcuts"));
  Call << QVariant::fromValue(QDBusObjectPath(FSession)) << QVariantMap{{QStringLiteral("handle_token"), Token}};
  Request(TStep::ListShortcuts, Call, Token);
}

// A desktop that took the shortcut with the session lists it; otherwise it is bound now (the desktop
// may ask the user once).
void TPortalShortcut::Listed(const QVariantMap& Results) {
  QList<TShortcut> Listed;
  Results.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> Listed;
  if (std::any_of(Listed.begin(), Listed.end(), [&](const TShortcut& S) { return S.Id == FId; })) {
    FBound = true;
    return;
  }
  const QString Token = NewToken();
  QDBusMessage Call = PortalCall(QStringLiteral("BindShortcuts"));
  Call << QVariant::fromValue(QDBusObjectPath(FSession)) << Shortcuts() << QString()
       << QVariantMap{{QStringLiteral("handle_token"), Token}};
  Request(TStep::BindShortcuts, Call, Token);
}

// A slot with typed arguments is never called for this signal: its arguments are read by hand.
void TPortalShortcut::Activated(const QDBusMessage& Signal) {
  const QList<QVariant> Arguments = Signal.arguments();
  if (Arguments.size() < 2 || FSession.isEmpty()) return;
  if (qdbus_cast<QDBusObjectPath>(Arguments[0]).path() != FSession || Arguments[1].toString() != FId) return;
  if (FOnPressed) FOnPressed();
}
