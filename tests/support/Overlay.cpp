#include "tests/support/Overlay.h"

#include "desktop/ScreenGrab.h"
#include "download/uDownloadFrm.h"
#include "tests/support/Gui.h"
#include "tests/support/ProgramTests.h"
#include "tests/support/Screen.h"
#include "tests/support/XTest.h"
#include "toolkit/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <cstdio>

namespace {
constexpr int OverlayWaitMs = 20000, OverlayLifeMs = 60000;

// Closes every capture overlay that is open or opens within the next minute.
void CloseOverlaysForAMinute() {
  auto* Closer = new QTimer(qApp);
  QElapsedTimer Clock;
  Clock.start();
  QObject::connect(Closer, &QTimer::timeout, [Closer, Clock] {
    for (QWidget* W : QApplication::topLevelWidgets())
      if (auto* Overlay = qobject_cast<TScreenFrm*>(W); Overlay && Overlay->isVisible()) Overlay->reject();
    if (Clock.elapsed() > 60000) Closer->deleteLater();
  });
  Closer->start(50);
}
}  // namespace

TScreenFrm* OpenOverlay() {
  TScreenFrm* Overlay = nullptr;
  // Open on every monitor: pointer events sent before a monitor's window is on the screen would go to
  // whatever lies beneath it.
  const auto OnTheScreen = [](QWidget* W) { return W->isVisible() && W->windowHandle()->isExposed(); };
  const auto Open = [&] {
    Overlay = qobject_cast<TScreenFrm*>(QApplication::activeModalWidget());
    if (!Overlay || !OnTheScreen(Overlay) || QWidget::keyboardGrabber() != Overlay || !Overlay->InPlace()) return false;
    for (QWidget* W : Overlay->findChildren<QWidget*>())
      if (W->isWindow() && !OnTheScreen(W)) return false;
    return true;
  };
  if (WaitUntil(Open, OverlayWaitMs)) {
    // No test keeps an overlay open this long: one still open then is one that a step failed to end
    // (a click the overlay did not take as a double-click), which would hang the run.
    QTimer::singleShot(OverlayLifeMs, Overlay, [Overlay] {
      if (!Overlay->isVisible()) return;
      ADD_FAILURE() << "the capture overlay was still open " << OverlayLifeMs / 1000 << " s after it opened";
      Overlay->reject();
    });
    return Overlay;
  }
  ADD_FAILURE() << "waited " << OverlayWaitMs / 1000 << " s for the capture overlay to open and take the keyboard; "
                << (Overlay ? "it opened but never took the keyboard" : "none opened");
  CloseOverlaysForAMinute();
  return nullptr;
}

TOverlayWatcher::TOverlayWatcher(std::function<void()> WhileOpen) : FWhileOpen(std::move(WhileOpen)) {
  QObject::connect(&FPoll, &QTimer::timeout, [this] {
    auto* Overlay = qobject_cast<TScreenFrm*>(QApplication::activeModalWidget());
    if (!Overlay || !Overlay->isVisible() || QWidget::keyboardGrabber() != Overlay || Overlay == FLast) return;
    FLast = Overlay;
    ++Opened;
    if (FWhileOpen) FWhileOpen();
    XTest::Tap(XK_Escape);
  });
  FPoll.start(20);
}

TWhenOverlayOpens::TWhenOverlayOpens(std::function<void(TScreenFrm&)> Step) {
  QObject::connect(&FPoll, &QTimer::timeout, [this, Step] {
    const QPointer<TScreenFrm> Overlay = qobject_cast<TScreenFrm*>(QApplication::activeModalWidget());
    if (!Overlay || !Overlay->isVisible() || Overlay == FLast) return;
    FLast = Overlay;
    ++Opened;
    const auto FullScreen = [](QWidget* W) {
      return W->isVisible() && W->windowHandle()->isExposed() && W->geometry() == W->screen()->geometry();
    };
    WaitUntil([&] {
      if (!Overlay) return true;
      for (QWidget* W : Overlay->findChildren<QWidget*>())
        if (W->isWindow() && !FullScreen(W)) return false;
      return FullScreen(Overlay) && Overlay->InPlace();
    });
    QTest::qWait(300);
    if (!Overlay) return;
    Step(*Overlay);
    if (!WaitUntil([&] { return !Overlay || !Overlay->isVisible(); }, 20000)) {
      ADD_FAILURE() << "the capture overlay stayed open 20 s after the test's step";
      Overlay->reject();
    }
  });
  FPoll.start(20);
}

TSeenBox CaptureEndingInABox(TVzMainFrm& Form) {
  bool OverlayShown = false;
  QTimer Watch;
  QObject::connect(&Watch, &QTimer::timeout, [&] {
    for (QWidget* W : QApplication::topLevelWidgets()) OverlayShown |= qobject_cast<TScreenFrm*>(W) && W->isVisible();
  });
  Watch.start(5);
  TBoxAnswerer Answer;
  Guarded([&] { Form.StartCapture(); });
  const TSeenBox Box = Answer.Wait(40000);
  EXPECT_FALSE(OverlayShown);
  EXPECT_FALSE(Form.Capturing());
  EXPECT_TRUE(Form.isVisible());
  return Box;
}

void ExpectDownloadDialogFor(TVzMainFrm& Form, const std::string& Link) {
  std::string Opened;
  WhenModal([&] {
    WaitUntil([] { return qobject_cast<TDownloadFrm*>(QApplication::activeModalWidget()) != nullptr; });
    if (auto* Dialog = qobject_cast<TDownloadFrm*>(QApplication::activeModalWidget())) {
      Opened = Dialog->LinkURL;
      Dialog->btn1->click();
    }
  });
  Form.btn1->click();
  EXPECT_EQ(Opened, Link);
}

void TMainWindowFixture::ShowMainWindow() {
  Form.reset();
  Form = std::make_unique<TVzMainFrm>();
  TakeAsMainForm(*Form);
  Form->show();
  // A window manager that has just started may take its time over a new window (more so beside a
  // sanitizer's run). Once in some dozens of runs under AddressSanitizer, openbox, started a moment
  // before, never mapped it at all (cause not found): then the window is shown once more, saying so.
  if (!QTest::qWaitForWindowExposed(Form.get(), 10000)) {
    std::fprintf(stderr, "note: the main window did not come on the screen in 10 s; showing it once more\n");
    Form->hide();
    Form->show();
  }
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get(), 20000)) << "the main window never came on the screen";
}

namespace {
// Whether the desktop shows a red area of at least 100x100 pixels.
bool RedOnTheScreen() {
  int Red = 0;
  for (const TMonitorPicture& M : GrabDesktop().Monitors) Red += RedPixels(M.Picture);
  return Red >= 10000;
}
}  // namespace

TPopUpInACapture CaptureOverAPopUp(TVzMainFrm& Form, QDialog& PopUp) {
  PaintRed(PopUp);
  TPopUpInACapture Seen;
  const TWhenOverlayOpens Cancel([&](TScreenFrm& Overlay) {
    Seen.FrozenRed = 0;
    for (QScreen* Screen : QGuiApplication::screens()) Seen.FrozenRed += RedPixels(Overlay.Crop(Screen->geometry()));
    Overlay.reject();
  });
  WhenModal([&] {  // inside the pop-up's modal loop, as when F1 is pressed over it
    Seen.OnScreenBefore = WaitUntil(RedOnTheScreen, 10000);
    Form.StartCapture();
    Seen.BackOnScreen = WaitUntil(RedOnTheScreen, 10000);
    Seen.Focused = WaitUntil([&] { return PopUp.isActiveWindow(); }, 5000);
    PopUp.accept();
  });
  Seen.Result = ExecModal(PopUp);
  return Seen;
}

void ExpectPopUpsToLeaveTheScreenForACapture(TVzMainFrm& Form) {
  QMessageBox Box(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("无法连接服务器。"), QMessageBox::Ok,
                  &Form);
  TDownloadFrm Dialog(&Form);
  for (QDialog* PopUp : {static_cast<QDialog*>(&Box), static_cast<QDialog*>(&Dialog)}) {
    SCOPED_TRACE(PopUp->windowTitle().toStdString());
    const TPopUpInACapture Seen = CaptureOverAPopUp(Form, *PopUp);
    EXPECT_TRUE(Seen.OnScreenBefore);
    EXPECT_EQ(Seen.FrozenRed, 0);
    EXPECT_TRUE(Seen.BackOnScreen);
    EXPECT_TRUE(Seen.Focused);
    EXPECT_EQ(Seen.Result, QDialog::Accepted);
  }
}
