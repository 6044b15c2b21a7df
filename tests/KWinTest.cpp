// The program on a real headless KDE desktop (tests/kwin-session.sh): KWin with one output at scale 2,
// the KDE desktop portal (GlobalShortcuts; no Screenshot here), keys through KWin's fake input.
// Run twice: trusted (this program has a desktop entry that allows it ScreenShot2 and fake input) and
// untrusted (no entry: KWin refuses it, as it refuses a program run from its build folder).
#include "capture/uScreenFrm.h"
#include "desktop/ScreenGrab.h"
#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"
#include "tests/support/KWinInput.h"
#include "tests/support/Overlay.h"
#include "tests/support/ProgramTests.h"
#include "tests/support/Screen.h"
#include "toolkit/Application.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

bool Trusted() { return !qEnvironmentVariable("ZQT_TRUSTED").isEmpty(); }

struct TKWinFixture : TMainWindowFixture {
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2);
    if (!Trusted()) GTEST_SKIP() << "KWin does not trust this run";
    TMainWindowFixture::SetUp();
  }
};

TEST_F(TKWinFixture, ScreenShot2GivesTheOutputInItsOwnDevicePixels) {
  TPatternWindow Pattern(QGuiApplication::primaryScreen(), 7);
  Pattern.ShowAndWait();
  const TDesktopGrab Desktop = GrabDesktop();
  EXPECT_EQ(Desktop.Source, QStringLiteral("kwin"));
  ASSERT_EQ(Desktop.Monitors.size(), 1u);
  const TMonitorPicture& Output = Desktop.Monitors.front();
  EXPECT_EQ(Output.Geometry, QGuiApplication::primaryScreen()->geometry());
  EXPECT_EQ(Output.Picture.devicePixelRatio(), 2);
  EXPECT_EQ(Output.Picture.size(), Pattern.Picture().size());
  EXPECT_TRUE(Output.Picture == Pattern.Picture());
}

// Nothing is bound by hand: the program offers F1 through the portal's GlobalShortcuts and KWin binds
// it. Esc, a real key through KWin, ends the capture.
TEST_F(TKWinFixture, F1OpensTheOverlayAndEscEndsIt) {
  TKWinInput Input;
  ASSERT_TRUE(Input.Available());
  const TWhenOverlayOpens Cancel([&](TScreenFrm&) { Input.Key(TKWinInput::KeyEsc); });
  // The shortcut is registered some time after start-up (the portal may have to start first).
  for (int Try = 0; Try < 40 && Cancel.Opened == 0; ++Try) {
    Input.Key(TKWinInput::KeyF1);
    QTest::qWait(500);
  }
  EXPECT_EQ(Cancel.Opened, 1);
  EXPECT_TRUE(WaitUntil([&] { return !Form->Capturing() && Form->isVisible(); }, 5000));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Our own pop-ups (a box, the download dialog) are never frozen into the picture.
TEST_F(TKWinFixture, OurOwnPopUpsLeaveTheScreenForACaptureAndComeBack) {
  ExpectPopUpsToLeaveTheScreenForACapture(*Form);
}

// The main window leaves the screen for the capture (KWin minimises it; the capture hides it): the
// frozen output holds nothing else, so it is one colour, the background's.
TEST_F(TKWinFixture, TheMainWindowIsNotInThePicture) {
  const auto OtherPixels = [](const QImage& Output) {
    int Other = 0;
    for (int Y = 0; Y < Output.height(); ++Y)
      for (int X = 0; X < Output.width(); ++X) Other += Output.pixel(X, Y) != Output.pixel(0, 0);
    return Other;
  };
  ASSERT_TRUE(WaitUntil([&] {  // the main window is on the screen first
    const TDesktopGrab Before = GrabDesktop();
    return !Before.Monitors.empty() && OtherPixels(Before.Monitors.front().Picture) > 0;
  }));
  QTest::qWait(500);  // its opening effect over
  std::vector<QImage> Frozen;
  const TWhenOverlayOpens Cancel([&](TScreenFrm& Overlay) {
    Frozen.push_back(Overlay.ScreenBitmap());
    Overlay.reject();
  });
  Form->StartCapture();
  ASSERT_EQ(Frozen.size(), 1u);
  EXPECT_EQ(OtherPixels(Frozen.front()), 0);
  EXPECT_TRUE(WaitUntil([&] { return Form->isVisible(); }, 5000));
}

// The mean brightness of the output as KWin shows it now.
double Brightness() {
  const TDesktopGrab Desktop = GrabDesktop();
  if (Desktop.Monitors.empty()) return -1;
  const QImage Small = Desktop.Monitors.front().Picture.scaled(64, 48).convertToFormat(QImage::Format_Grayscale8);
  double Sum = 0;
  for (int Y = 0; Y < Small.height(); ++Y)
    for (int X = 0; X < Small.width(); ++X) Sum += Small.constScanLine(Y)[X];
  return Sum / (Small.width() * Small.height());
}

// The installed program has the desktop entry KWin asks for: its capture takes the native way (and
// only that way here) and the dimmed overlay covers the output.
TEST_F(TKWinFixture, TheInstalledProgramCapturesThroughScreenShot2) {
  TearDown();
  // A plain window, not a full-screen one: KWin keeps an active full-screen window above the windows
  // of other programs.
  TPatternWindow Light(QGuiApplication::primaryScreen(), 3);
  Light.showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Light));
  QTest::qWait(500);
  const double Before = Brightness();
  const QString Installed = qEnvironmentVariable("ZQT_INSTALLED");
  QProcess Program;
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  Environment.insert(QStringLiteral("ZQT_CAPTURE"), QStringLiteral("kwin"));
  Program.setProcessEnvironment(Environment);
  Program.start(Installed, {QStringLiteral("--capture")});
  ASSERT_TRUE(Program.waitForStarted(5000));
  // The overlay shows the frozen window dimmed to 200/255 of its brightness.
  EXPECT_TRUE(WaitUntil([&] { return std::abs(Brightness() / Before - 200.0 / 255) < 0.03; }, 15000))
      << Brightness() << " of " << Before;
  Program.kill();
  Program.waitForFinished(5000);
}

// Without a desktop entry KWin refuses ScreenShot2; the portal is tried next, and it has no screenshot
// on this desktop: the capture ends with the message, and no overlay.
TEST(KWinUntrusted, ARefusedScreenShot2FallsThroughToThePortalAndEndsWithAMessage) {
  if (Trusted()) GTEST_SKIP() << "KWin trusts this run";
  EXPECT_TRUE(GrabDesktop().Monitors.empty());
  TVzMainFrm Form;
  TakeAsMainForm(Form);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  const TSeenBox Box = CaptureEndingInABox(Form);
  EXPECT_TRUE(Box.Text.startsWith(QStringLiteral("无法获取屏幕图像"))) << Box.Text.toStdString();
  VzMainFrm = nullptr;
}

}  // namespace

int main(int argc, char** argv) { return RunProgramTests(argc, argv); }
