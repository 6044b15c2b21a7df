#pragma once
// For the benchmarks that time a capture's start: from a trigger to the overlay's first painted
// frame, over repeated captures of the program's main window.
#include "capture/uScreenFrm.h"
#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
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
    if (!WaitUntil([&] { return Watch.Painted && !Form.Capturing(); }, TimeoutMs)) return {};
    Ms.push_back(Watch.At / 1e6);
    QTest::qWait(100);
  }
  qApp->removeEventFilter(&Watch);
  std::sort(Ms.begin(), Ms.end());
  return Ms;
}
