// From "ZhuQingTing_QRCode --capture" to the overlay's first painted frame, over repeated captures:
// the command as a user's key binding runs it, the request over the local socket, the frozen desktop
// (on Wayland through the Screenshot portal) and the overlay. Run it under tests/sway-session.sh for
// the Wayland figure; bench_hotkey gives the X11 F1 figure.
#include "capture/uScreenFrm.h"
#include "main/uVzMainFrm.h"
#include "platform/Application.h"
#include "tests/support/Gui.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Notes when an overlay has painted its first frame.
class TFirstPaint : public QObject {
public:
  bool Painted = false;
  qint64 At = 0;
  const QElapsedTimer* Clock = nullptr;
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && qobject_cast<TScreenFrm*>(Watched) && !Painted) {
      Painted = true;
      At = Clock->nsecsElapsed();
    }
    return QObject::eventFilter(Watched, Event);
  }
};

void Cancel() {
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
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
  Form.show();
  if (!QTest::qWaitForWindowExposed(&Form)) return 1;
  const QString Program = QCoreApplication::applicationDirPath() + QStringLiteral("/ZhuQingTing_QRCode");
  QElapsedTimer Clock;
  TFirstPaint Watch;
  Watch.Clock = &Clock;
  App.installEventFilter(&Watch);
  QTimer Closer;  // the overlay's modal loop runs inside our waits: close it once it has painted
  QObject::connect(&Closer, &QTimer::timeout, [&] {
    if (Watch.Painted && Form.Capturing()) Cancel();
  });
  Closer.start(50);
  std::vector<double> Ms;
  for (int Run = 0; Run < 11; ++Run) {
    Watch.Painted = false;
    Clock.start();
    QProcess::startDetached(Program, {QStringLiteral("--capture")});
    if (!WaitUntil([&] { return Watch.Painted && !Form.Capturing(); }, 20000)) {
      std::puts("no overlay");
      return 1;
    }
    Ms.push_back(Watch.At / 1e6);
    QTest::qWait(200);
  }
  std::sort(Ms.begin(), Ms.end());
  std::printf("--capture to first overlay frame on %s: median %.1f ms, min %.1f ms, max %.1f ms over %zu captures\n",
              qPrintable(QGuiApplication::platformName()), Ms[Ms.size() / 2], Ms.front(), Ms.back(), Ms.size());
  return 0;
}
