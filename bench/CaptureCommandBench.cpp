// From "ZhuQingTing_QRCode --capture" to the overlay's first painted frame, over repeated captures:
// the command as a user's key binding runs it, the request over the local socket, the frozen desktop
// (on Wayland through the way the desktop offers: screencopy on sway, ScreenShot2 on KWin, else the
// Screenshot portal) and the overlay. Run it under tests/sway-session.sh, tests/kwin-session.sh
// --trusted and ZQT_GNOME_ALLOW=1 tests/gnome-session.sh for the Wayland figures; bench_hotkey gives the X11 F1 figure.
#include "bench/CaptureTiming.h"
#include "capture/uScreenFrm.h"
#include "desktop/CaptureCommand.h"
#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"
#include "toolkit/Application.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

namespace {

void Cancel() {
  if (qEnvironmentVariableIsSet("SWAYSOCK"))
    QProcess::execute(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Escape")});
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
  const QString Program = QCoreApplication::applicationDirPath() + QStringLiteral("/ZhuQingTing_QRCode");
  const std::vector<double> Ms = TimeCaptures(
      Form, 11, [&] { QProcess::startDetached(Program, {QStringLiteral("--capture")}); }, Cancel, 20000);
  if (Ms.empty()) {
    std::puts("no overlay");
    return 1;
  }
  const QString Desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP", QStringLiteral("X11"));
  std::printf(
      "--capture to first overlay frame on %s (%s): median %.1f ms, min %.1f ms, max %.1f ms over %zu captures\n",
      qPrintable(QGuiApplication::platformName()), qPrintable(Desktop), Ms[Ms.size() / 2], Ms.front(), Ms.back(),
      Ms.size());
  return 0;
}
