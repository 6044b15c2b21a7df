// The program on a real headless GNOME desktop (tests/gnome-session.sh): GNOME Shell with one virtual
// monitor and the GNOME desktop portal, the only way to the screen there. GNOME takes a screenshot
// without asking only for a program the user has allowed; the tests run in order, first without that
// permission, then with it stored as GNOME stores it.
#include "desktop/Notifications.h"
#include "desktop/ScreenGrab.h"
#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"
#include "tests/support/Overlay.h"
#include "tests/support/ProgramTests.h"
#include "tests/support/Screen.h"
#include "toolkit/Application.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace {

// Stores the user's answer to "Allow Applications to Take Screenshots?" as GNOME does.
void StoreAnswer(const QString& Answer) {
  QDBusMessage Store = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
                                                      QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
                                                      QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
                                                      QStringLiteral("SetPermission"));
  Store << QStringLiteral("screenshot") << true << QStringLiteral("screenshot") << QString() << QStringList{Answer};
  ASSERT_EQ(QDBusConnection::sessionBus().call(Store).type(), QDBusMessage::ReplyMessage);
}

// Never answered, GNOME asks in a dialog of its own and the request waits (up to the program's bound);
// answered "no", it refuses at once. Either way the message says how to allow it.
TEST(Gnome, WithoutThePermissionTheCaptureSaysHowToGiveIt) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
  StoreAnswer(QStringLiteral("no"));
  const TDesktopGrab Desktop = GrabDesktop();
  EXPECT_TRUE(Desktop.Monitors.empty());
  EXPECT_TRUE(Desktop.NeedsPermission);
  TVzMainFrm Form;
  TakeAsMainForm(Form);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  TBoxAnswerer Answer;
  Guarded([&] { Form.StartCapture(); });
  const TSeenBox Box = Answer.Wait(40000);
  EXPECT_TRUE(Box.Text.startsWith(QStringLiteral("无法获取屏幕图像:桌面尚未允许本程序截图。")))
      << Box.Text.toStdString();
  EXPECT_FALSE(Form.Capturing());
  VzMainFrm = nullptr;
}

TEST(Gnome, WithThePermissionThePortalGivesTheMonitorExactly) {
  StoreAnswer(QStringLiteral("yes"));
  TPatternWindow Pattern(QGuiApplication::primaryScreen(), 13);
  Pattern.ShowAndWait();
  // GNOME Shell takes a moment to make the window full-screen over its top bar: asked until then.
  TDesktopGrab Desktop;
  WaitUntil(
      [&] {
        Desktop = GrabDesktop();
        return Desktop.Monitors.size() == 1 && Desktop.Monitors.front().Picture == Pattern.Picture();
      },
      20000);
  EXPECT_EQ(Desktop.Source, QStringLiteral("portal"));
  ASSERT_EQ(Desktop.Monitors.size(), 1u);
  EXPECT_EQ(Desktop.Monitors.front().Picture.size(), Pattern.Picture().size());
  EXPECT_TRUE(Desktop.Monitors.front().Picture == Pattern.Picture());
}

// Our own pop-ups (a box, the download dialog) are never frozen into the picture.
TEST(Gnome, OurOwnPopUpsLeaveTheScreenForACaptureAndComeBack) {
  TVzMainFrm Form;
  TakeAsMainForm(Form);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  ExpectPopUpsToLeaveTheScreenForACapture(Form);
  VzMainFrm = nullptr;
}

// What passes on the session bus under the given match rules, read off it by dbus-monitor.
class TBusMonitor {
public:
  explicit TBusMonitor(const QStringList& Rules) {
    FMonitor.setProcessChannelMode(QProcess::MergedChannels);
    FMonitor.start(QStringLiteral("dbus-monitor"), QStringList{QStringLiteral("--session")} + Rules);
  }
  ~TBusMonitor() {
    FMonitor.kill();
    FMonitor.waitForFinished();
  }
  TBusMonitor(const TBusMonitor&) = delete;
  TBusMonitor& operator=(const TBusMonitor&) = delete;
  // Whether it has started and is monitoring now (it says so by losing its own name).
  bool Watching() {
    return FMonitor.waitForStarted() && WaitUntil([&] { return SeenSoFar().contains(QStringLiteral("NameLost")); });
  }
  // Everything seen since it started.
  const QString& SeenSoFar() { return FSeen += QString::fromUtf8(FMonitor.readAll()); }

private:
  QProcess FMonitor;
  QString FSeen;
};

// GNOME Shell's own notification server gets the notice as the program sends it (read off the bus by
// dbus-monitor) and takes it: its answer is the notice's id.
TEST(Gnome, TheShellGetsTheNotice) {
  TBusMonitor Monitor(
      {QStringLiteral("interface='org.freedesktop.Notifications'"), QStringLiteral("type='method_return'")});
  ASSERT_TRUE(Monitor.Watching());
  QString Seen;
  const auto SeenSoFar = [&] { return Seen = Monitor.SeenSoFar(); };
  TDesktopNotifier Notifier;
  Notifier.Notify({QStringLiteral("文件下载完成"), QStringLiteral("app.apk"), true}, {});
  const QRegularExpression Call(QStringLiteral(
      "serial=(\\d+) path=/org/freedesktop/Notifications; interface=org.freedesktop.Notifications; "
      "member=Notify\\n\\s*string \"竹蜻蜓二维码工具\"\\n\\s*uint32 0\\n\\s*string "
      "\"example.zhuqingting_market.QRCode\"\\n"
      "\\s*string \"文件下载完成\"\\n\\s*string \"app.apk\"\\n\\s*array \\[\\n\\s*string \"default\"\\n\\s*string "
      "\"\"\\n"
      "\\s*string \"open\"\\n\\s*string \"打开\"\\n\\s*string \"folder\"\\n\\s*string \"打开文件夹\"\\n\\s*\\]"));
  // The answer to that call (by its serial) is an id: GNOME Shell took the notice.
  const auto Answered = [&] {
    const auto Match = Call.match(SeenSoFar());
    return Match.hasMatch() &&
           Seen.contains(QRegularExpression(
               QStringLiteral("method return [^\\n]* reply_serial=%1\\n\\s*uint32 [1-9]").arg(Match.captured(1))));
  };
  EXPECT_TRUE(WaitUntil(Answered)) << Seen.toStdString();
}

// Where GNOME's portal has GlobalShortcuts (GNOME 48 and later). It passes a program's shortcut on
// only for a program that has told the portal its name, a desktop entry of that name installed (as the
// package installs it): a nameless program's request is discarded.
bool PortalHasGlobalShortcuts() {
  QDBusMessage Version = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  Version << QStringLiteral("org.freedesktop.portal.GlobalShortcuts") << QStringLiteral("version");
  return QDBusConnection::sessionBus().call(Version).type() == QDBusMessage::ReplyMessage;
}

void InstallDesktopEntry() {
  const QString Entries = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/applications";
  ASSERT_TRUE(QDir().mkpath(Entries));
  QFile Entry(Entries + '/' + QGuiApplication::desktopFileName() + ".desktop");
  ASSERT_TRUE(Entry.open(QIODevice::WriteOnly));
  Entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=竹蜻蜓二维码工具\nExec=%1\n")
                  .arg(QCoreApplication::applicationFilePath())
                  .toUtf8());
}

// The user's answer to GNOME's shortcut dialog, stored where GNOME keeps it (given), or none (empty).
void StoreShortcutAnswer(const QString& Keys) {
  const QString AppId = QGuiApplication::desktopFileName();
  const QString Schema = QStringLiteral("org.gnome.settings-daemon.global-shortcuts");
  const QString Application =
      Schema + QStringLiteral(".application:/org/gnome/settings-daemon/global-shortcuts/") + AppId + '/';
  const QStringList Set = Keys.isEmpty() ? QStringList{QStringLiteral("reset"), Schema, QStringLiteral("applications")}
                                         : QStringList{QStringLiteral("set"), Schema, QStringLiteral("applications"),
                                                       QStringLiteral("['%1']").arg(AppId)};
  ASSERT_EQ(QProcess::execute(QStringLiteral("gsettings"), Set), 0);
  const QStringList Shortcuts = Keys.isEmpty()
                                    ? QStringList{QStringLiteral("reset"), Application, QStringLiteral("shortcuts")}
                                    : QStringList{QStringLiteral("set"), Application, QStringLiteral("shortcuts"),
                                                  QStringLiteral("[('capture', {'shortcuts': <['%1']>})]").arg(Keys)};
  ASSERT_EQ(QProcess::execute(QStringLiteral("gsettings"), Shortcuts), 0);
}

// The keyboard as GNOME Shell takes it from a remote desktop (Mutter's own input for such sessions).
class TMutterKeyboard {
public:
  TMutterKeyboard() {
    const QDBusMessage Made = QDBusConnection::sessionBus().call(Call(Root, Manager, QStringLiteral("CreateSession")));
    if (Made.type() != QDBusMessage::ReplyMessage || Made.arguments().isEmpty()) return;
    FSession = qdbus_cast<QDBusObjectPath>(Made.arguments().front()).path();
    if (QDBusConnection::sessionBus().call(Call(FSession, Session, QStringLiteral("Start"))).type() !=
        QDBusMessage::ReplyMessage)
      FSession.clear();
  }
  ~TMutterKeyboard() {
    if (!FSession.isEmpty()) QDBusConnection::sessionBus().call(Call(FSession, Session, QStringLiteral("Stop")));
  }
  TMutterKeyboard(const TMutterKeyboard&) = delete;
  TMutterKeyboard& operator=(const TMutterKeyboard&) = delete;
  bool Ready() const { return !FSession.isEmpty(); }
  void Tap(uint Keysym) const {
    for (const bool Pressed : {true, false}) {
      QDBusMessage Key = Call(FSession, Session, QStringLiteral("NotifyKeyboardKeysym"));
      Key << Keysym << Pressed;
      QDBusConnection::sessionBus().call(Key);
    }
  }

private:
  inline static const QString Root = QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                              Manager = QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                              Session = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
  static QDBusMessage Call(const QString& Path, const QString& Interface, const QString& Method) {
    return QDBusMessage::createMethodCall(Manager, Path, Interface, Method);
  }
  QString FSession;
};

// Once the user has said yes in GNOME's dialog, F1 starts a capture: nothing bound by hand.
TEST(Gnome, OnceAllowedF1StartsACapture) {
  if (!PortalHasGlobalShortcuts()) GTEST_SKIP() << "GNOME's portal has no GlobalShortcuts here";
  InstallDesktopEntry();
  StoreShortcutAnswer(QStringLiteral("F1"));
  StoreAnswer(QStringLiteral("yes"));
  const TMutterKeyboard Keyboard;
  ASSERT_TRUE(Keyboard.Ready());
  TVzMainFrm Form;  // claims F1
  TakeAsMainForm(Form);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  const TWhenOverlayOpens Close([](TScreenFrm& Overlay) { Overlay.reject(); });
  // Until GNOME has taken the shortcut, F1 is only a key: pressed again until then.
  for (int Press = 0; Press < 20 && Close.Opened == 0; ++Press) {
    Keyboard.Tap(XK_F1);
    WaitUntil([&] { return Close.Opened > 0; }, 1000);
  }
  EXPECT_EQ(Close.Opened, 1);
  EXPECT_TRUE(WaitUntil([&] { return !Form.Capturing(); }));
  VzMainFrm = nullptr;
}

// Not yet allowed: the request reaches GNOME's dialog under the program's name. Last: the dialog
// stays open.
TEST(Gnome, F1GoesToGnomesShortcutDialogUnderTheProgramsName) {
  if (!PortalHasGlobalShortcuts()) GTEST_SKIP() << "GNOME's portal has no GlobalShortcuts here";
  InstallDesktopEntry();
  StoreShortcutAnswer({});
  TBusMonitor Monitor(
      {QStringLiteral("interface='org.gnome.Settings.GlobalShortcutsProvider'"), QStringLiteral("type='error'")});
  ASSERT_TRUE(Monitor.Watching());
  QString Seen;
  const auto SeenSoFar = [&] { return Seen = Monitor.SeenSoFar(); };

  TVzMainFrm Form;  // claims F1
  TakeAsMainForm(Form);
  const QRegularExpression Bind(QStringLiteral("member=BindShortcuts\\n\\s*string \"([^\"]*)\"\\n"));
  ASSERT_TRUE(WaitUntil([&] { return Bind.match(SeenSoFar()).hasMatch(); }, 20000)) << Seen.toStdString();
  EXPECT_EQ(Bind.match(Seen).captured(1).toStdString(), QGuiApplication::desktopFileName().toStdString());
  // GNOME's provider refuses a nameless request with an error at once; ours waits for the user.
  WaitUntil([&] { return SeenSoFar().contains(QStringLiteral("BindShortcuts is not implemented")); }, 2000);
  EXPECT_FALSE(Seen.contains(QStringLiteral("BindShortcuts is not implemented"))) << Seen.toStdString();
  VzMainFrm = nullptr;
}

}  // namespace

int main(int argc, char** argv) { return RunProgramTests(argc, argv); }
