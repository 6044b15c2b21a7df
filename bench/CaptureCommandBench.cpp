// From "ZhuQingTing_QRCode --capture" to the overlay's first painted frame, over repeated captures:
// the command as a user's key binding runs it, the request over the local socket, the frozen desktop
// (on Wayland through the way the desktop offers: screencopy on sway, ScreenShot2 on KWin, else the
// Screenshot portal) and the overlay. Run it under tests/sway-session.sh, tests/kwin-session.sh
// --trusted and ZQT_GNOME_ALLOW=1 tests/gnome-session.sh for the Wayland figures; bench_hotkey gives the X11 F1 figure.
// On GNOME Shell, where the portal is the only way, it also times the portal's own screenshot call.
#include "bench/CaptureTiming.h"
#include "capture/uScreenFrm.h"
#include "desktop/CaptureCommand.h"
#include "desktop/PortalRequest.h"
#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"
#include "toolkit/Application.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The Screenshot portal's own time for one whole-desktop picture, without asking: from the request to
// its response (the picture is not read). Each call waits for the one before.
class TPortalTimer : public QObject {
  Q_OBJECT
public:
  double Once(int Serial) {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    const QString Token = QStringLiteral("zqtbench%1").arg(Serial);
    const QString Path = PortalRequestPath(Bus, Token);
    Bus.connect(QString(), Path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                SLOT(Answered(uint, QVariantMap)));
    FAnswered = false;
    QElapsedTimer Clock;
    Clock.start();
    QDBusMessage Call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    Call << QString() << QVariantMap{{QStringLiteral("handle_token"), Token}, {QStringLiteral("interactive"), false}};
    Bus.call(Call);
    const bool Answered = WaitUntil([this] { return FAnswered; }, 20000);
    const double Ms = Clock.nsecsElapsed() / 1e6;
    Bus.disconnect(QString(), Path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                   SLOT(Answered(uint, QVariantMap)));
    return Answered ? Ms : -1;
  }

private slots:
  void Answered(uint, const QVariantMap&) { FAnswered = true; }

private:
  bool FAnswered = false;
};

void ReportPortalTime() {
  TPortalTimer Timer;
  std::vector<double> Ms;
  for (int Run = 0; Run < 11; ++Run) Ms.push_back(Timer.Once(Run));
  std::sort(Ms.begin(), Ms.end());
  std::printf("the Screenshot portal alone: median %.1f ms, min %.1f ms, max %.1f ms over %zu calls\n",
              Ms[Ms.size() / 2], Ms.front(), Ms.back(), Ms.size());
}

// Runs the command and the Escape key from a shell of its own, as a desktop runs a key binding's
// command. Were the benchmark to start them itself, each fork would make its memory copy-on-write, and
// the capture after it would pay a page fault for each page it writes (a whole screen's dimmed copy:
// 10 to 25 ms here), which the program, started once and never forking, does not.
class TLauncher {
public:
  explicit TLauncher(const QString& Program) {
    FShell.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("while read -r What; do case $What in capture) \"$0\" --capture & ;; "
                                 "escape) wtype -k Escape ;; esac; done"),
                  Program});
    FShell.waitForStarted();
  }
  ~TLauncher() {
    FShell.closeWriteChannel();
    FShell.waitForFinished(5000);
  }
  void Run(const char* What) {
    FShell.write(QByteArray(What) + '\n');
    FShell.waitForBytesWritten();
  }

private:
  QProcess FShell;
};

void Cancel(TLauncher& Launcher) {
  if (qEnvironmentVariableIsSet("SWAYSOCK"))
    Launcher.Run("escape");
  else if (auto* Overlay = qobject_cast<TScreenFrm*>(QApplication::activeModalWidget()))
    Overlay->reject();
}
}  // namespace

int main(int argc, char** argv) {
  TApplication App(argc, argv);
  InitApplication(App);
  TVzMainFrm Form;
  VzMainFrm = &Form;
  // This copy answers the command, as the program's first copy does.
  const TInstanceLock Instance;
  if (!Instance.Held()) {
    std::puts("another copy answers the command");
    return 1;
  }
  const TCaptureServer Server([&Form](const TCommand& Command) { Guarded([&] { Form.Perform(Command); }); });
  Form.show();
  if (!QTest::qWaitForWindowExposed(&Form)) return 1;
  TLauncher Launcher(QCoreApplication::applicationDirPath() + QStringLiteral("/ZhuQingTing_QRCode"));
  const std::vector<double> Ms = TimeCaptures(
      Form, 11, [&] { Launcher.Run("capture"); }, [&] { Cancel(Launcher); }, 20000);
  if (Ms.empty()) {
    std::puts("no overlay");
    return 1;
  }
  const QString Desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP", QStringLiteral("X11"));
  std::printf(
      "--capture to first overlay frame on %s (%s): median %.1f ms, min %.1f ms, max %.1f ms over %zu captures\n",
      qPrintable(QGuiApplication::platformName()), qPrintable(Desktop), Ms[Ms.size() / 2], Ms.front(), Ms.back(),
      Ms.size());
  // Where the portal is the only way (GNOME Shell), how much of that is the portal's own.
  if (Desktop.contains(QLatin1String("GNOME")) && !qEnvironmentVariableIsSet("SWAYSOCK")) ReportPortalTime();
  return 0;
}

#include "CaptureCommandBench.moc"
