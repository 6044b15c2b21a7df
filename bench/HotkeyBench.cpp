// From an injected F1 press to the overlay's first painted frame, over repeated captures.
#include "capture/uScreenFrm.h"
#include "main/uVzMainFrm.h"
#include "platform/Application.h"
#include "tests/support/Gui.h"
#include "tests/support/XTest.h"

#include <QElapsedTimer>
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
  QElapsedTimer* Clock = nullptr;
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    const bool Result = QObject::eventFilter(Watched, Event);
    if (Event->type() == QEvent::Paint && qobject_cast<TScreenFrm*>(Watched) && !Painted) {
      Painted = true;
      At = Clock->nsecsElapsed();
    }
    return Result;
  }
};
}  // namespace

int main(int argc, char** argv) {
  TApplication App(argc, argv);
  InitApplication(App);
  TVzMainFrm Form;
  VzMainFrm = &Form;
  Form.show();
  if (!QTest::qWaitForWindowExposed(&Form)) return 1;
  QElapsedTimer Clock;
  TFirstPaint Watch;
  Watch.Clock = &Clock;
  App.installEventFilter(&Watch);
  // The overlay's modal loop runs inside our waits: close it from a timer once it has painted.
  QTimer Closer;
  QObject::connect(&Closer, &QTimer::timeout, [&] {
    if (Watch.Painted && Form.Capturing() && QWidget::keyboardGrabber()) XTest::Tap(XK_Escape);
  });
  Closer.start(20);
  std::vector<double> Ms;
  for (int Run = 0; Run < 15; ++Run) {
    Watch.Painted = false;
    Clock.start();
    XTest::Tap(XK_F1);
    if (!WaitUntil([&] { return Watch.Painted && !Form.Capturing(); }, 5000)) {
      std::puts("no overlay");
      return 1;
    }
    Ms.push_back(Watch.At / 1e6);
    QTest::qWait(50);
  }
  std::sort(Ms.begin(), Ms.end());
  std::printf("F1 to first overlay frame at %dx%d: median %.1f ms, min %.1f ms, max %.1f ms over %zu captures\n",
              QGuiApplication::primaryScreen()->size().width(), QGuiApplication::primaryScreen()->size().height(),
              Ms[Ms.size() / 2], Ms.front(), Ms.back(), Ms.size());
  return 0;
}
