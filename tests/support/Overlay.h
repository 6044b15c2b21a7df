#pragma once
// Helpers for tests that drive the program's main window and its capture overlay.
#include "capture/uScreenFrm.h"
#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"

#include <QPointer>
#include <QRect>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// Waits for the capture overlay to be open and to hold the keyboard. When none does within 20 s, the
// test fails saying so, and any overlay that opens or stays open in the next minute is closed, so that
// the capture that waits for it ends instead of hanging the test; null then. An overlay still open a
// minute after it opened is closed too, with a failure.
TScreenFrm* OpenOverlay();

// Counts the overlays that open and cancels each with Esc once it holds the keyboard; WhileOpen runs
// first, inside the overlay's modal loop.
class TOverlayWatcher {
public:
  explicit TOverlayWatcher(std::function<void()> WhileOpen = {});
  int Opened = 0;

private:
  std::function<void()> FWhileOpen;
  QTimer FPoll;
  QPointer<TScreenFrm> FLast;
};

// Runs Step inside the modal loop of each capture overlay that opens, from a timer (a desktop's wait may
// run a loop of its own before the overlay shows, and nothing may wait inside it), once every window of
// the overlay is on the screen and full-screen on its monitor, and a moment later, so that the desktop
// has given it the pointer and the keyboard. Every step ends the capture: an overlay still open 20 s
// after its step is closed, with a failure, rather than hang the test.
class TWhenOverlayOpens {
public:
  explicit TWhenOverlayOpens(std::function<void(TScreenFrm&)> Step);
  int Opened = 0;

private:
  QTimer FPoll;
  QPointer<TScreenFrm> FLast;
};

// Whether a mark's rectangle is the code's quiet zone, give or take the pixel that a module measured
// in whole pixels may add on each side.
inline bool SameAsQuietZone(const QRect& Take, const QRect& Quiet) {
  return Take.adjusted(-1, -1, 1, 1).contains(Quiet) && Quiet.adjusted(-1, -1, 1, 1).contains(Take);
}

// Starts a capture as the picture's double-click and --capture do, on a desktop that gives no picture:
// expects no overlay and the main window back; the message box the capture ends with.
TSeenBox CaptureEndingInABox(TVzMainFrm& Form);

// What a capture started over an open pop-up of the program (a box, the download dialog; run as the
// program runs them, painted red here) did with it.
struct TPopUpInACapture {
  bool OnScreenBefore = false;  // the pop-up was on the screen before the capture
  int FrozenRed = -1;           // its red pixels in the frozen desktop; -1 when no overlay opened
  bool BackOnScreen = false;    // on the screen again after the capture
  bool Focused = false;         // with the focus
  int Result = -1;              // what its modal loop returned once the pop-up was accepted
};
TPopUpInACapture CaptureOverAPopUp(TVzMainFrm& Form, QDialog& PopUp);
// A message box, then the download dialog: each leaves the screen for a capture started over it and
// comes back, with the focus, its modal loop still running.
void ExpectPopUpsToLeaveTheScreenForACapture(TVzMainFrm& Form);

// Presses "确定" on the picture now in Form and expects a download dialog for Link, which it cancels.
void ExpectDownloadDialogFor(TVzMainFrm& Form, const std::string& Link);

// A test with the program's main window shown, as the program shows it at start.
struct TMainWindowFixture : ::testing::Test {
  std::unique_ptr<TVzMainFrm> Form;
  void SetUp() override { ShowMainWindow(); }
  void TearDown() override {
    Form.reset();
    VzMainFrm = nullptr;
  }
  // Makes a new main window (the old one goes first) and waits until it is on the screen.
  void ShowMainWindow();
};
