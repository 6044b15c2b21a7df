#pragma once
// For the benchmarks that time a capture's start: from a trigger to the overlay's first painted
// frame, over repeated captures of the program's main window.
#include "capture/uScreenFrm.h"
#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

// Notes when an overlay has painted its first frame.
class TFirstPaint : public QObject {
public:
  bool Painted = false;
  qint64 At = 0;  // nanoseconds on Clock
  const QElapsedTimer* Clock = nullptr;
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && qobject_cast<TScreenFrm*>(Watched) && !Painted) {
      Painted = true;
      At = Clock->nsecsElapsed();
    }
    return QObject::eventFilter(Watched, Event);
  }
};

// Waits in an event loop of its own, which wakes for each event as the program's does. (A test's
// WaitUntil sleeps between its checks: a key that came during a sleep waited up to 10 ms there, which
// is no part of the program's time.)
inline bool RunUntil(const std::function<bool()>& Condition, int TimeoutMs) {
  QEventLoop Loop;
  QTimer Check;
  QObject::connect(&Check, &QTimer::timeout, &Loop, [&] {
    if (Condition()) Loop.quit();
  });
  Check.start(5);
  QTimer::singleShot(TimeoutMs, &Loop, &QEventLoop::quit);
  if (!Condition()) Loop.exec();
  return Condition();
}

// Runs Trigger Runs times; each overlay is closed by Cancel once it has painted (its modal loop runs
// inside our waits). The times in milliseconds, sorted; empty when an overlay did not come.
inline std::vector<double> TimeCaptures(TVzMainFrm& Form, int Runs, const std::function<void()>& Trigger,
                                        const std::function<void()>& Cancel, int TimeoutMs) {
  QElapsedTimer Clock;
  TFirstPaint Watch;
  Watch.Clock = &Clock;
  qApp->installEventFilter(&Watch);
  QTimer Closer;
  QObject::connect(&Closer, &QTimer::timeout, [&] {
    if (Watch.Painted && Form.Capturing()) Cancel();
  });
  Closer.start(50);
  std::vector<double> Ms;
  for (int Run = 0; Run < Runs; ++Run) {
    Watch.Painted = false;
    Clock.start();
    Trigger();
    if (!RunUntil([&] { return Watch.Painted && !Form.Capturing(); }, TimeoutMs)) return {};
    Ms.push_back(Watch.At / 1e6);
    QTest::qWait(100);
  }
  qApp->removeEventFilter(&Watch);
  std::sort(Ms.begin(), Ms.end());
  return Ms;
}
