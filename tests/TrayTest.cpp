// The notification-area icon where a StatusNotifierItem host shows it (KDE, GNOME's AppIndicator,
// waybar, XFCE): such a host reports a click as an activation and never a double-click. Runs on its own
// session bus with the real status-notifier-watcher; this test registers itself as the host, as a
// panel does, and activates the item as a panel does on a click.
#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"
#include "tests/support/Overlay.h"
#include "tests/support/ProgramTests.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Calls a method without blocking the event loop: the watcher calls back into the program's icon,
// which lives in this process and must be able to answer meanwhile.
QVariant Call(const QString& Service, const QString& Path, const QString& Interface, const QString& Method,
              const QVariantList& Arguments = {}) {
  QDBusMessage Message = QDBusMessage::createMethodCall(Service, Path, Interface, Method);
  Message.setArguments(Arguments);
  const QDBusPendingCall Pending = QDBusConnection::sessionBus().asyncCall(Message);
  WaitUntil([&] { return Pending.isFinished(); }, 10000);
  const QDBusMessage Reply = Pending.reply();
  return Reply.arguments().isEmpty() ? QVariant() : Reply.arguments().front();
}

QVariant WatcherProperty(const QString& Name) {
  const QVariant Value =
      Call(WatcherService, QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties"),
           QStringLiteral("Get"), {WatcherService, Name});
  return Value.value<QDBusVariant>().variant();
}

// A watcher and a host on the session bus, before the program makes its icon.
class TStatusNotifierDesktop {
public:
  TStatusNotifierDesktop() {
    const QString Program = QStandardPaths::findExecutable(QStringLiteral("status-notifier-watcher"));
    if (Program.isEmpty()) return;
    FWatcher.start(Program, {});
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!WaitUntil([&] { return Bus.interface()->isServiceRegistered(WatcherService).value(); }, 10000)) return;
    const QString Host = QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
    Bus.registerService(Host);
    Call(WatcherService, QStringLiteral("/StatusNotifierWatcher"), WatcherService,
         QStringLiteral("RegisterStatusNotifierHost"), {Host});
    FReady = WaitUntil([] { return WatcherProperty(QStringLiteral("IsStatusNotifierHostRegistered")).toBool(); }, 5000);
  }
  ~TStatusNotifierDesktop() {
    FWatcher.terminate();
    FWatcher.waitForFinished(3000);
  }
  bool Ready() const { return FReady; }

private:
  QProcess FWatcher;
  bool FReady = false;
};

// The items the watcher knows, as service and object path.
std::vector<std::pair<QString, QString>> RegisteredItems() {
  std::vector<std::pair<QString, QString>> Items;
  for (const QString& Item : WatcherProperty(QStringLiteral("RegisteredStatusNotifierItems")).toStringList()) {
    const qsizetype Slash = Item.indexOf('/');
    Items.emplace_back(Slash < 0 ? Item : Item.left(Slash),
                       Slash < 0 ? QStringLiteral("/StatusNotifierItem") : Item.mid(Slash));
  }
  return Items;
}

TEST(StatusNotifierTray, AClickOnTheIconBringsTheMinimisedWindowBack) {
  TStatusNotifierDesktop Desktop;
  if (!Desktop.Ready()) GTEST_SKIP() << "no status-notifier-watcher";
  TVzMainFrm Form;
  TakeAsMainForm(Form);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  EXPECT_TRUE(Form.rztrycn1->StatusNotifier());
  ASSERT_TRUE(WaitUntil([] { return !RegisteredItems().empty(); }));
  Form.showMinimized();  // the minimise button
  ASSERT_TRUE(WaitUntil([&] { return !Form.isVisible(); }));
  const auto [Service, Path] = RegisteredItems().front();
  // What a panel calls on a click.
  Call(Service, Path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {10, 10});
  EXPECT_TRUE(WaitUntil([&] { return Form.isVisible() && !Form.isMinimized(); }));
  VzMainFrm = nullptr;
}

}  // namespace

int main(int argc, char** argv) { return RunProgramTests(argc, argv); }
