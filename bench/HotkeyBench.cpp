// From an injected F1 press to the overlay's first painted frame, over repeated captures.
#include "bench/CaptureTiming.h"
#include "tests/support/XTest.h"
#include "toolkit/Application.h"

#include <cstdio>

int main(int argc, char** argv) {
  TApplication App(argc, argv);
  InitApplication(App);
  TVzMainFrm Form;
  VzMainFrm = &Form;
  Form.show();
  if (!QTest::qWaitForWindowExposed(&Form)) return 1;
  const std::vector<double> Ms = TimeCaptures(
      Form, 15, [] { XTest::Tap(XK_F1); },
      [] {
        if (QWidget::keyboardGrabber()) XTest::Tap(XK_Escape);
      },
      5000);
  if (Ms.empty()) {
    std::puts("no overlay");
    return 1;
  }
  std::printf("F1 to first overlay frame at %dx%d: median %.1f ms, min %.1f ms, max %.1f ms over %zu captures\n",
              QGuiApplication::primaryScreen()->size().width(), QGuiApplication::primaryScreen()->size().height(),
              Ms[Ms.size() / 2], Ms.front(), Ms.back(), Ms.size());
  return 0;
}
