// The main window and the capture overlay under a real X server, driven by real pointer and key events.
#include "capture/uScreenFrm.h"
#include "desktop/WindowMap.h"
#include "download/uDownloadFrm.h"
#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"
#include "tests/support/Overlay.h"
#include "tests/support/ProgramTests.h"
#include "tests/support/QrImage.h"
#include "tests/support/Screen.h"
#include "tests/support/XTest.h"
#include "tests/support/XWindows.h"
#include "toolkit/Application.h"
#include "toolkit/Bitmap.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Messages.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace {

qreal Ratio() { return QGuiApplication::primaryScreen()->devicePixelRatio(); }
// Device pixels for a point given in logical pixels.
QPoint Device(QPoint Logical) { return (QPointF(Logical) * Ratio()).toPoint(); }

// The overlays open (the main window keeps the next capture's overlay ready, hidden).
int OverlayCount() {
  int Count = 0;
  for (QWidget* W : QApplication::topLevelWidgets()) Count += qobject_cast<TScreenFrm*>(W) && W->isVisible();
  return Count;
}

bool SamePixels(const QImage& A, const QImage& B) {
  return A.size() == B.size() && A.convertToFormat(QImage::Format_RGB32) == B.convertToFormat(QImage::Format_RGB32);
}

struct TCaptureFixture : TMainWindowFixture {
  TPatternWindow Pattern;

  void SetUp() override {
    Pattern.ShowAndWait();
    TMainWindowFixture::SetUp();
  }
  // Draws a selection with real pointer events from logical From to logical To, then double-clicks in it.
  void SelectAndAccept(QPoint From, QPoint To) {
    WhenModal([=] {
      ASSERT_NE(OpenOverlay(), nullptr);
      XTest::Drag(Device(From), Device(To));
      XTest::DoubleClick(Device((From + To) / 2));
    });
    Form->StartCapture();
  }
  // In the next capture, once its overlay is open: what it froze under Area (device pixels), then Esc.
  void KeepFrozenAndEscape(QImage& Frozen, const QRect& Area) {
    WhenModal([&Frozen, Area] {
      TScreenFrm* Overlay = OpenOverlay();
      ASSERT_NE(Overlay, nullptr);
      Frozen = Overlay->ScreenBitmap().copy(Area);
      XTest::Tap(XK_Escape);
    });
  }
  // A capture in which Then runs once the overlay has searched the frozen screen for codes.
  void CaptureWhenMarked(const std::function<void(TScreenFrm&)>& Then) {
    WhenModal([&] {
      TScreenFrm* Overlay = OpenOverlay();
      ASSERT_NE(Overlay, nullptr);
      ASSERT_TRUE(WaitUntil([&] { return Overlay->MarksSearched(); }, 20000));
      Then(*Overlay);
    });
    Form->StartCapture();
  }
  // Pastes a code for Link with modules of Module device pixels at At (device pixels) on the pattern,
  // waits until the screen shows it, and returns it with its quiet zone in logical pixels.
  QRect PasteCode(const std::string& Link, int Module, QPoint At) {
    const QImage Code = MakeQrImage(Link, Module);
    Pattern.Paste(Code, At);
    Pattern.repaint();
    const QRect Device(At, Code.size());
    WaitUntil([&] { return SamePixels(GrabScreenNow().copy(Device), Pattern.Picture().copy(Device)); });
    return QRectF(QPointF(At) / Ratio(), QSizeF(Code.size()) / Ratio()).toAlignedRect();
  }
};

TEST_F(TCaptureFixture, StartState) {
  EXPECT_EQ(Form->pnl1->Caption(), QStringLiteral("双击或按热键F1获取二维码图片"));
  EXPECT_TRUE(Form->img1->Picture().isNull());
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("竹蜻蜓二维码电脑下载器"));
  EXPECT_EQ(Form->size(), QSize(318, 258));
  EXPECT_EQ(Form->img1->geometry(), QRect(2, 2, 308, 210));
  EXPECT_EQ(Form->img1->mapTo(Form.get(), QPoint(0, 0)), QPoint(5, 5));
  EXPECT_FALSE(Form->Capturing());
  EXPECT_TRUE(PictureFileName.endsWith(QStringLiteral("/temp.bmp")));
}

// The shared-memory grab gives each monitor exactly as the plain X11 grab does: place, scale and every
// pixel (the pattern, with the main window over it).
TEST_F(TCaptureFixture, TheSharedMemoryGrabIsTheServersOwnPicture) {
  const TDesktopGrab Shared = GrabDesktopThrough("x11-shm"), Plain = GrabDesktopThrough("x11");
  EXPECT_EQ(Shared.Source, QStringLiteral("x11-shm"));
  EXPECT_EQ(Plain.Source, QStringLiteral("x11"));
  ExpectSameDesktop(Shared, Plain);
}

// Grabs into kept memory: while a picture is held, the next grab takes other memory and leaves it as it
// was; once let go, its memory is taken again, and holds the screen as it is then.
TEST_F(TCaptureFixture, KeptGrabMemoryIsTakenAgainOnlyOnceLetGo) {
  const TGrabMemory Memory;
  TDesktopGrab First = GrabDesktopThrough("x11-shm", &Memory);
  ASSERT_FALSE(First.Monitors.empty());
  const QImage FirstCopy = First.Monitors.front().Picture.copy();
  const uchar* const FirstPixels = First.Monitors.front().Picture.constBits();
  PasteCode("http://kept.example/one.apk", 4, {300, 300});
  const TDesktopGrab Second = GrabDesktopThrough("x11-shm", &Memory);
  ASSERT_FALSE(Second.Monitors.empty());
  EXPECT_NE(Second.Monitors.front().Picture.constBits(), FirstPixels);
  EXPECT_TRUE(First.Monitors.front().Picture == FirstCopy);
  ExpectSameDesktop(Second, GrabDesktopThrough("x11"));
  First = {};
  PasteCode("http://kept.example/two.apk", 4, {600, 300});
  const TDesktopGrab Third = GrabDesktopThrough("x11-shm", &Memory);
  ASSERT_FALSE(Third.Monitors.empty());
  EXPECT_EQ(Third.Monitors.front().Picture.constBits(), FirstPixels);
  ExpectSameDesktop(Third, GrabDesktopThrough("x11"));
}

// Overlays dim into kept memory: a second overlay while the first is open leaves the first's frame as it
// was; a later one shows its own desktop, dimmed, in the memory the others let go of.
TEST_F(TCaptureFixture, OverlaysDimIntoKeptMemoryWithoutTouchingAnOpenOne) {
  TFrameMemory Memory;
  const auto Desktop = [](int Seed) {
    QImage Picture(400, 300, QImage::Format_RGB32);
    for (int Y = 0; Y < Picture.height(); ++Y)
      for (int X = 0; X < Picture.width(); ++X) Picture.setPixel(X, Y, PatternPixel(X, Y, Seed));
    return Picture;
  };
  const auto Frame = [](const TScreenFrm& Overlay) {
    QImage Painted(Overlay.ScreenBitmap().size(), QImage::Format_RGB32);
    QPainter Canvas(&Painted);
    Overlay.PaintFrame(Canvas);
    return Painted;
  };
  // Every pixel of the frame but the grips' corner at the origin.
  const auto DimmedWrongly = [](const QImage& Painted, const QImage& Picture) {
    int Wrong = 0;
    for (int Y = 0; Y < Picture.height(); ++Y)
      for (int X = 0; X < Picture.width(); ++X) {
        if (X < 4 && Y < 4) continue;
        const QRgb P = Painted.pixel(X, Y), D = Picture.pixel(X, Y);
        Wrong += std::abs(qRed(P) - qRed(D) * 200 / 255) > 1 || std::abs(qGreen(P) - qGreen(D) * 200 / 255) > 1 ||
                 std::abs(qBlue(P) - qBlue(D) * 200 / 255) > 1;
      }
    return Wrong;
  };
  const QImage A = Desktop(1), B = Desktop(2), C = Desktop(3);
  auto First = std::make_unique<TScreenFrm>(Form->img1, &Memory);
  First->Freeze(A);
  auto Second = std::make_unique<TScreenFrm>(Form->img1, &Memory);
  Second->Freeze(B);
  EXPECT_EQ(DimmedWrongly(Frame(*First), A), 0);
  EXPECT_EQ(DimmedWrongly(Frame(*Second), B), 0);
  First.reset();
  Second.reset();
  TScreenFrm Third(Form->img1, &Memory);
  Third.Freeze(C);
  EXPECT_EQ(DimmedWrongly(Frame(Third), C), 0);
}

TEST_F(TCaptureFixture, AcceptedSelectionHoldsExactlyTheDevicePixelsUnderIt) {
  const QPoint From(100, 120), To(260, 220);
  SelectAndAccept(From, To);
  const QImage Picture = Form->img1->Picture();
  const QRect Expected = DeviceRect(QRect(From, QSize(160, 100)), Ratio());
  ASSERT_EQ(Picture.size(), Expected.size());
  int Wrong = 0;
  for (int Y = 0; Y < Picture.height(); ++Y)
    for (int X = 0; X < Picture.width(); ++X)
      Wrong += (Picture.pixel(X, Y) & 0xFFFFFF) != (PatternPixel(Expected.x() + X, Expected.y() + Y) & 0xFFFFFF);
  EXPECT_EQ(Wrong, 0);
  EXPECT_FALSE(Form->Capturing());
  EXPECT_EQ(OverlayCount(), 0);
  EXPECT_TRUE(Form->isVisible());
  EXPECT_FALSE(Form->isMinimized());
  EXPECT_TRUE(Form->pnl1->Caption().isEmpty());
}

// A selection from the desktop's origin: the quarter of its corner grip inside the screen (2 x 2
// pixels) shows whole, in the grip colour, at every scale.
TEST_F(TCaptureFixture, GripsAtTheOriginShowAllTheirPixelsInsideTheScreen) {
  WhenModal([&] {
    TScreenFrm* Overlay = OpenOverlay();
    ASSERT_NE(Overlay, nullptr);
    XTest::Drag(QPoint(0, 0), Device({200, 200}));
    QTest::qWait(50);
    const QImage Frame = Overlay->grab().toImage();
    const QColor Grip = Overlay->palette().color(QPalette::Highlight);
    const int Device = int(std::floor(2 * Frame.devicePixelRatio()));  // the device pixels wholly inside
    QStringList Wrong;
    for (int Y = 0; Y < Device; ++Y)
      for (int X = 0; X < Device; ++X)
        if (Frame.pixelColor(X, Y).rgb() != Grip.rgb()) Wrong << QStringLiteral("(%1,%2)").arg(X).arg(Y);
    EXPECT_TRUE(Wrong.isEmpty()) << Wrong.join(' ').toStdString();
    XTest::Tap(XK_Escape);
  });
  Form->StartCapture();
}

TEST_F(TCaptureFixture, ASelectionWithoutWidthOrHeightGivesAnEmptyPicture) {
  const struct {
    QPoint From, To;  // equal: a double-click without a drag
  } Cases[] = {{{300, 300}, {300, 300}}, {{300, 300}, {300, 400}}, {{300, 300}, {450, 300}}};
  for (const auto& C : Cases) {
    WhenModal([&] {
      ASSERT_NE(OpenOverlay(), nullptr);
      if (C.From != C.To) XTest::Drag(Device(C.From), Device(C.To));
      XTest::DoubleClick(Device((C.From + C.To) / 2));
    });
    Form->StartCapture();
    EXPECT_TRUE(Form->img1->Picture().isNull()) << C.To.x() << "," << C.To.y();
    TBoxAnswerer Answer;
    Form->btn1->click();
    EXPECT_EQ(Answer.Wait().Text, QStringLiteral("请先获取二维码图片!"));
  }
}

// A red pop-up of the main window, clear of the main window (which stays on the screen where there is
// no notification area).
void MakeRedPopUp(QDialog& PopUp) {
  PaintRed(PopUp);
  const QRect Screen = QGuiApplication::primaryScreen()->geometry();
  PopUp.setGeometry(Screen.right() - 250, Screen.bottom() - 200, 200, 150);
}

// A program of the desktop (a window manager, a notification area) for one test, gone with it.
class TDesktopProgram {
public:
  // Waits until Ready holds.
  TDesktopProgram(const QString& Program, const std::function<bool()>& Ready) {
    const QString Path = QStandardPaths::findExecutable(Program);
    if (Path.isEmpty()) return;
    FFound = true;
    FProcess.start(Path, {});
    FReady = WaitUntil(Ready, 10000);
  }
  ~TDesktopProgram() {
    FProcess.terminate();
    FProcess.waitForFinished(3000);
  }
  bool Found() const { return FFound; }
  bool Ready() const { return FReady; }

private:
  QProcess FProcess;
  bool FFound = false, FReady = false;
};

TDesktopProgram WindowManager() {
  return TDesktopProgram(QStringLiteral("openbox"), [] { return WindowManagerRunning(); });
}
TDesktopProgram NotificationArea() {
  return TDesktopProgram(QStringLiteral("trayer"), [] { return QSystemTrayIcon::isSystemTrayAvailable(); });
}

// Starts a capture from Form, cancels it once the overlay is open, and returns how many red pixels the
// frozen picture held (-1 when no overlay opened).
int RedPixelsInACapture(TVzMainFrm& Form) {
  int Frozen = -1;
  WhenModal([&] {
    TScreenFrm* Overlay = OpenOverlay();
    ASSERT_NE(Overlay, nullptr);
    Frozen = RedPixels(Overlay->ScreenBitmap());
    XTest::Tap(XK_Escape);
  });
  Form.StartCapture();
  return Frozen;
}

TEST_F(TCaptureFixture, OurOwnPopUpsLeaveTheScreenDuringACaptureAndComeBackStillModal) {
  QDialog PopUp(Form.get());
  MakeRedPopUp(PopUp);
  int Frozen = -1;
  WhenModal([&] {  // inside the pop-up's modal loop, as when F1 is pressed over a dialog
    ASSERT_TRUE(WaitUntil([&] { return RedPixels(GrabScreenNow()) > 0; }));
    Frozen = RedPixelsInACapture(*Form);
    EXPECT_TRUE(PopUp.isVisible());
    EXPECT_TRUE(WaitUntil([&] { return RedPixels(GrabScreenNow()) > 0; }));  // back on the screen
    PopUp.accept();
  });
  EXPECT_EQ(PopUp.exec(), QDialog::Accepted);  // its modal loop went on through the capture
  EXPECT_EQ(Frozen, 0);
}

// Without a window manager or a notification area (plain Xvfb, a kiosk session) nobody iconifies the
// main window: it leaves the screen for the capture all the same, and comes back after it.
TEST_F(TCaptureFixture, WithoutAWindowManagerTheMainWindowIsNotFrozenIntoThePicture) {
  if (WindowManagerRunning()) GTEST_SKIP() << "a window manager runs";
  ASSERT_FALSE(Form->rztrycn1->Enabled());
  const QRect Area = QRect(Device(Form->geometry().topLeft()), Device(Form->geometry().bottomRight()))
                         .intersected(GrabScreenNow().rect());
  const QImage Desktop = Pattern.Picture().copy(Area).convertToFormat(QImage::Format_RGB32);
  ASSERT_TRUE(WaitUntil([&] { return GrabScreenNow().copy(Area).convertToFormat(QImage::Format_RGB32) != Desktop; }));
  QImage Frozen;
  KeepFrozenAndEscape(Frozen, Area);
  Form->StartCapture();
  EXPECT_TRUE(Frozen.convertToFormat(QImage::Format_RGB32) == Desktop) << "the main window is in the frozen picture";
  EXPECT_TRUE(WaitUntil([&] { return Form->isVisible(); }));
  EXPECT_TRUE(WaitUntil([&] { return GrabScreenNow().copy(Area).convertToFormat(QImage::Format_RGB32) != Desktop; }));
}

// A pop-up shown just before a capture (a message box that opens as F1 is pressed) is not yet on the
// screen: the window manager maps it a moment later. It must not be frozen into the picture. With a
// notification area the main window is hidden, not iconified (which would take its pop-ups along).
TEST_F(TCaptureFixture, APopUpShownRightBeforeACaptureIsNotFrozenIntoThePicture) {
  const TDesktopProgram Manager = WindowManager();
  if (!Manager.Found()) GTEST_SKIP() << "no window manager";
  ASSERT_TRUE(Manager.Ready());
  const TDesktopProgram Host = NotificationArea();
  if (!Host.Found()) GTEST_SKIP() << "no notification area host";
  ASSERT_TRUE(Host.Ready());
  ShowMainWindow();  // the icon finds the area that came up after it
  ASSERT_TRUE(WaitUntil([&] { return Form->rztrycn1->Enabled(); }));
  auto* PopUp = new QDialog(Form.get());  // the main window's, gone with it
  MakeRedPopUp(*PopUp);
  // Where the pop-up and its frame go, in device pixels, and the desktop there: the pattern, once the
  // window manager has taken the pattern's window in and it has painted again.
  const QRect Area = QRect(Device(PopUp->geometry().topLeft()), Device(PopUp->geometry().bottomRight()))
                         .adjusted(-10, -40, 10, 10)  // the frame: a title bar on top, thin sides
                         .intersected(GrabScreenNow().rect());
  const QImage Before = Pattern.Picture().copy(Area).convertToFormat(QImage::Format_RGB32);
  ASSERT_TRUE(WaitUntil([&] { return GrabScreenNow().copy(Area).convertToFormat(QImage::Format_RGB32) == Before; }));
  QImage Frozen;
  KeepFrozenAndEscape(Frozen, Area);
  PopUp->show();
  Form->StartCapture();
  ASSERT_EQ(Frozen.size(), Before.size());
  EXPECT_TRUE(Frozen.convertToFormat(QImage::Format_RGB32) == Before)
      << "the pop-up or its frame is in the frozen picture";
  EXPECT_TRUE(WaitUntil([&] { return RedPixels(GrabScreenNow()) > 0; }));  // on the screen after the capture
  // The icon goes before its area.
  Form.reset();
}

// A box that opens while the window is in the notification area (a download ending) leaves the screen
// for a capture too.
TEST_F(TCaptureFixture, APopUpThatOpensWhileTheWindowIsInTheTrayLeavesTheScreenForACapture) {
  const TDesktopProgram Host = NotificationArea();
  if (!Host.Found()) GTEST_SKIP() << "no notification area host";
  ASSERT_TRUE(Host.Ready());
  ShowMainWindow();  // the icon finds the area that came up after it
  ASSERT_TRUE(WaitUntil([&] { return Form->rztrycn1->Enabled(); }));
  Form->rztrycn1->MinimizeToTray();
  ASSERT_FALSE(Form->isVisible());
  auto* PopUp = new QDialog(Form.get());  // the main window's, gone with it
  MakeRedPopUp(*PopUp);
  PopUp->show();
  ASSERT_TRUE(WaitUntil([&] { return RedPixels(GrabScreenNow()) > 0; }));
  EXPECT_EQ(RedPixelsInACapture(*Form), 0);
  EXPECT_TRUE(WaitUntil([&] { return RedPixels(GrabScreenNow()) > 0; }));  // back afterwards
  // The icon goes before its area.
  Form.reset();
}

TEST_F(TCaptureFixture, EscWhileTheLeftButtonIsHeldCancels) {
  WhenModal([&] {
    ASSERT_NE(OpenOverlay(), nullptr);
    XTest::MoveTo(Device({100, 100}));
    XTest::Button(1, true);
    XTest::MoveTo(Device({200, 180}));
    QTest::qWait(50);
    XTest::Tap(XK_Escape);
    QTest::qWait(50);
    XTest::Button(1, false);
  });
  Form->StartCapture();
  EXPECT_TRUE(Form->img1->Picture().isNull());
  EXPECT_FALSE(Form->Capturing());
  EXPECT_EQ(OverlayCount(), 0);
}

TEST_F(TCaptureFixture, OverlayDimsTheScreenAndShowsTheSelectionUndimmed) {
  // Another window holds the keyboard focus before the capture: Esc must still cancel.
  QLineEdit Other;
  Other.setGeometry(1500, 900, 200, 30);
  Other.show();
  Other.activateWindow();
  Other.setFocus();
  QImage Shot;
  WhenModal([&] {
    ASSERT_NE(OpenOverlay(), nullptr);
    XTest::Drag(Device({40, 400}), Device({240, 500}));
    QTest::qWait(50);
    Shot = GrabScreenNow();
    XTest::Tap(XK_Escape);
  });
  Form->StartCapture();
  ASSERT_FALSE(Shot.isNull());
  const auto Near = [](QRgb A, QRgb B) {
    return std::abs(qRed(A) - qRed(B)) <= 2 && std::abs(qGreen(A) - qGreen(B)) <= 2 &&
           std::abs(qBlue(A) - qBlue(B)) <= 2;
  };
  const auto Dimmed = [](QRgb P) { return qRgb(qRed(P) * 200 / 255, qGreen(P) * 200 / 255, qBlue(P) * 200 / 255); };
  // Points stay clear of the main window, which stays mapped where there is no notification area.
  for (const QPoint L : {QPoint(50, 200), QPoint(900, 100), QPoint(300, 30)}) {
    const QPoint D = Device(L);
    EXPECT_TRUE(Near(Shot.pixel(D), Dimmed(PatternPixel(D.x(), D.y())))) << L.x() << "," << L.y();
  }
  for (const QPoint L : {QPoint(140, 450), QPoint(60, 480), QPoint(230, 420)}) {
    const QPoint D = Device(L);
    EXPECT_EQ(Shot.pixel(D) & 0xFFFFFF, PatternPixel(D.x(), D.y()) & 0xFFFFFF) << L.x() << "," << L.y();
  }
  // The instruction box sits above the selection: dark, with a quarter of the screen showing through.
  const QPoint Box = Device({40 + 5 + 150, 400 - 55 + 45});
  EXPECT_LT(qGray(Shot.pixel(Box)), 70);
  // Cancelled: nothing captured, the hint is gone for good.
  EXPECT_TRUE(Form->img1->Picture().isNull());
  EXPECT_TRUE(Form->pnl1->Caption().isEmpty());
  EXPECT_FALSE(Form->Capturing());
}

// Before any selection the overlay is the dimmed desktop, every pixel of it (grips at the origin
// showed as a dot in the corner).
TEST_F(TCaptureFixture, BeforeAnySelectionTheOverlayIsTheDimmedDesktopAlone) {
  QImage Shot;
  WhenModal([&] {
    TScreenFrm* Overlay = OpenOverlay();
    ASSERT_NE(Overlay, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Overlay->MarksSearched(); }, 20000));
    QTest::qWait(100);
    Shot = GrabScreenNow();
    XTest::Tap(XK_Escape);
  });
  Form->StartCapture();
  ASSERT_FALSE(Shot.isNull());
  int Wrong = 0;
  QPoint First(-1, -1);
  for (int Y = 0; Y < Shot.height(); ++Y)
    for (int X = 0; X < Shot.width(); ++X) {
      const QRgb P = Shot.pixel(X, Y), D = PatternPixel(X, Y);
      const bool Dim = std::abs(qRed(P) - qRed(D) * 200 / 255) <= 2 &&
                       std::abs(qGreen(P) - qGreen(D) * 200 / 255) <= 2 &&
                       std::abs(qBlue(P) - qBlue(D) * 200 / 255) <= 2;
      if (!Dim && Wrong++ == 0) First = QPoint(X, Y);
    }
  EXPECT_EQ(Wrong, 0) << "first at " << First.x() << "," << First.y();
}

TEST_F(TCaptureFixture, RightPressCancelsAndClearsOnlyARestingSelection) {
  WhenModal([&] {
    TScreenFrm* Overlay = OpenOverlay();
    ASSERT_NE(Overlay, nullptr);
    XTest::Drag(Device({100, 100}), Device({200, 200}));
    XTest::Click(Device({150, 150}), 3);  // clears the selection; the overlay stays
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_TRUE(Overlay->isVisible());
    EXPECT_EQ(Overlay->SnapRect().State(), ssIdle);
    XTest::Click(Device({150, 150}), 3);  // now it cancels
  });
  Form->StartCapture();
  EXPECT_TRUE(Form->img1->Picture().isNull());
  EXPECT_EQ(OverlayCount(), 0);
}

TEST_F(TCaptureFixture, ASecondCaptureDuringACaptureDoesNothing) {
  WhenModal([&] {
    ASSERT_NE(OpenOverlay(), nullptr);
    Form->StartCapture();  // returns at once
    EXPECT_EQ(OverlayCount(), 1);
    XTest::Tap(XK_Escape);
  });
  Form->StartCapture();
  EXPECT_EQ(OverlayCount(), 0);
  EXPECT_FALSE(Form->Capturing());
}

TEST_F(TCaptureFixture, DoubleClickOnThePictureStartsACaptureButNotOnTheWindowsBackground) {
  TOverlayWatcher Watcher;
  XTest::DoubleClick(Device(Form->img1->mapToGlobal(QPoint(20, 20))));
  EXPECT_TRUE(WaitUntil([&] { return Watcher.Opened == 1 && !Form->Capturing(); }));
  XTest::DoubleClick(Device(Form->mapToGlobal(QPoint(140, 240))));  // between the label and the buttons
  XTest::DoubleClick(Device(Form->lbl2->mapToGlobal(QPoint(10, 5))));
  QTest::qWait(200);
  EXPECT_EQ(Watcher.Opened, 1);
}

TEST_F(TCaptureFixture, TheWindowComesBackRestoredAfterACaptureStartedFromTheTray) {
  const TDesktopProgram Host = NotificationArea();
  if (!Host.Found()) GTEST_SKIP() << "no notification area host";
  ASSERT_TRUE(Host.Ready());
  ShowMainWindow();  // the icon finds the area that came up after it
  ASSERT_TRUE(WaitUntil([&] { return Form->rztrycn1->Enabled(); }));
  // The minimise button sends the window into the notification area; a double-click on the icon
  // brings it back.
  Form->showMinimized();
  ASSERT_TRUE(WaitUntil([&] { return !Form->isVisible(); }));
  ASSERT_TRUE(WaitUntil([&] { return !Form->rztrycn1->Geometry().isEmpty(); }));
  const auto Restored = [&] { return Form->isVisible() && !Form->isMinimized(); };
  for (int Try = 0; Try < 3 && !Restored(); ++Try) {  // a busy machine may stretch the two clicks apart
    QTest::qWait(QApplication::doubleClickInterval());
    XTest::DoubleClick(Device(Form->rztrycn1->Geometry().center()));
    WaitUntil(Restored, 2000);
  }
  EXPECT_TRUE(Restored());
  Form->rztrycn1->MinimizeToTray();
  EXPECT_FALSE(Form->isVisible());
  WhenModal([&] {
    ASSERT_NE(OpenOverlay(), nullptr);
    EXPECT_FALSE(Form->isVisible());
    XTest::Tap(XK_Escape);
  });
  Form->StartCapture();
  EXPECT_TRUE(Form->isVisible());
  EXPECT_FALSE(Form->isMinimized());
  // The icon goes before its area.
  Form.reset();
}

// Minimised with a modal box open (during a download, or over any message), the window and the box
// leave the screen; a double-click on the icon brings both back while the box's modal loop goes on.
TEST_F(TCaptureFixture, TheIconBringsTheWindowAndItsModalBoxBack) {
  const TDesktopProgram Host = NotificationArea();
  if (!Host.Found()) GTEST_SKIP() << "no notification area host";
  ASSERT_TRUE(Host.Ready());
  ShowMainWindow();
  ASSERT_TRUE(WaitUntil([&] { return Form->rztrycn1->Enabled(); }));
  ASSERT_TRUE(WaitUntil([&] { return !Form->rztrycn1->Geometry().isEmpty(); }));
  bool Restored = false, BoxBack = false;
  {
    QDialog Box(Form.get());
    MakeRedPopUp(Box);
    WhenModal([&] {
      ASSERT_TRUE(WaitUntil([&] { return RedPixels(GrabScreenNow()) > 0; }));
      Form->showMinimized();
      ASSERT_TRUE(WaitUntil([&] { return !Form->isVisible() && RedPixels(GrabScreenNow()) == 0; }));
      for (int Try = 0; Try < 3 && !Restored; ++Try) {  // a busy machine may stretch the two clicks apart
        QTest::qWait(QApplication::doubleClickInterval());
        XTest::DoubleClick(Device(Form->rztrycn1->Geometry().center()));
        Restored = WaitUntil([&] { return Form->isVisible() && !Form->isMinimized(); }, 2000);
      }
      BoxBack = WaitUntil([&] { return RedPixels(GrabScreenNow()) > 0; });
      Box.accept();
    });
    EXPECT_EQ(ExecModal(Box), QDialog::Accepted);  // as the program runs its boxes and dialogs
  }
  EXPECT_TRUE(Restored);
  EXPECT_TRUE(BoxBack);
  // The icon goes before its area.
  Form.reset();
}

// The boxes and the download dialog have a fixed size and a title bar with the close box only: they
// ask the window manager for neither minimise nor maximise (openbox keeps its minimise button on every
// dialog whatever the window asks; the managers that honour the hints drop it), and the window manager
// offers no maximise or resize.
TEST_F(TCaptureFixture, BoxesAndTheDownloadDialogOfferOnlyTheirCloseBox) {
  const TDesktopProgram Manager = WindowManager();
  if (!Manager.Found()) GTEST_SKIP() << "no window manager";
  ASSERT_TRUE(Manager.Ready());
  constexpr std::uint32_t All = 1, Minimise = 8, Maximise = 16, Close = 32;
  const QStringList Unwanted{"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"};
  const auto Check = [&](const QString& Title) {
    const TXWindow Window = WaitForXWindow(Title);
    ASSERT_TRUE(Window) << Title.toStdString();
    const std::uint32_t Functions = MotifFunctions(Window);
    EXPECT_EQ(Functions & (All | Minimise | Maximise | Close), Close) << Title.toStdString();
    QStringList Actions;
    ASSERT_TRUE(WaitUntil([&] { return !(Actions = AllowedActions(Window)).isEmpty(); }));
    EXPECT_TRUE(Actions.contains("_NET_WM_ACTION_CLOSE")) << Actions.join(' ').toStdString();
    for (const QString& Action : Unwanted) EXPECT_FALSE(Actions.contains(Action)) << Action.toStdString();
  };
  WhenModal([&] {
    Check(QStringLiteral("一个提示"));
    QApplication::activeModalWidget()->close();
  });
  MessageBox(Form.get(), QStringLiteral("文件已下载"), QStringLiteral("一个提示"), QMessageBox::Information);
  TDownloadFrm Dialog(Form.get());
  Dialog.show();
  Check(QStringLiteral("下载"));
}

// A request from another copy (a picture to show, from "Open with") that arrives during a capture
// waits until the capture has ended: nothing opens under the overlay. A capture request is the capture
// already running.
TEST_F(TCaptureFixture, ARequestDuringACaptureIsCarriedOutOnceItHasEnded) {
  QTemporaryDir Dir;
  const QString NotAPicture = Dir.filePath(QStringLiteral("not-a-picture.png"));
  QFile File(NotAPicture);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.write("text");
  File.close();
  int Boxes = 0, BoxesUnderTheOverlay = 0;
  QTimer Answer;
  QObject::connect(&Answer, &QTimer::timeout, [&] {
    if (QMessageBox* Box = ActiveMessageBox(); Box && Box->isVisible()) {
      ++Boxes;
      BoxesUnderTheOverlay += OverlayCount();
      Box->accept();
    }
  });
  Answer.start(20);
  bool ShownDuring = true;
  int Overlays = 0;
  WhenModal([&] {
    ASSERT_NE(OpenOverlay(), nullptr);
    Form->Perform(TCommand{TCommand::TKind::Open, NotAPicture});
    Form->Perform(TCommand{});
    QTest::qWait(300);
    ShownDuring = Form->isVisible() && !Form->isMinimized();
    Overlays = OverlayCount();
    XTest::Tap(XK_Escape);
  });
  Form->StartCapture();
  EXPECT_FALSE(ShownDuring);
  EXPECT_EQ(Overlays, 1);
  EXPECT_TRUE(WaitUntil([&] { return Boxes == 1; }));
  EXPECT_EQ(BoxesUnderTheOverlay, 0);
  QTest::qWait(300);
  EXPECT_EQ(OverlayCount(), 0);  // no second capture
  EXPECT_FALSE(Form->Capturing());
}

// A worker's message whose handler opens a box arrives during a capture (a download ending, its box
// "下载文件失败!"): the box waits until the capture has ended, never under the overlay, and the end
// brings the window back and lets a new capture start.
TEST_F(TCaptureFixture, AWorkersBoxDuringACaptureWaitsForItsEnd) {
  struct TBoxOnMessage final : TMessageWindow {
    LRESULT WndProc(const TMessage&) override {
      MessageBox(nullptr, QStringLiteral("下载文件失败!"), QStringLiteral("错误"), QMessageBox::Critical);
      return 1;
    }
  } Dialog;
  int Boxes = 0, BoxesUnderTheOverlay = 0;
  QTimer Answer;
  QObject::connect(&Answer, &QTimer::timeout, [&] {
    if (QMessageBox* Box = ActiveMessageBox(); Box && Box->isVisible()) {
      ++Boxes;
      BoxesUnderTheOverlay += OverlayCount();
      Box->accept();
    }
  });
  Answer.start(20);
  std::thread Worker;
  std::atomic<LRESULT> Sent{0};
  int BoxesDuring = -1;
  WhenModal([&] {
    ASSERT_NE(OpenOverlay(), nullptr);
    Worker = std::thread([&] { Sent = SendMessageA(Dialog.Handle(), WM_USER + 1002, 0, 0); });
    QTest::qWait(300);
    BoxesDuring = Boxes;
    XTest::Tap(XK_Escape);
  });
  Form->StartCapture();
  EXPECT_EQ(BoxesDuring, 0);
  EXPECT_TRUE(WaitUntil([&] { return Boxes == 1; }));
  EXPECT_EQ(BoxesUnderTheOverlay, 0);
  Worker.join();
  EXPECT_EQ(Sent, 1);  // the sender waited for the handler's answer
  EXPECT_FALSE(Form->Capturing());
  EXPECT_TRUE(Form->isVisible() && !Form->isMinimized());
}

// Puts Data on the X clipboard as Type, through another X client (xclip), which keeps it there.
void PutOnClipboard(const QByteArray& Data, const QString& Type) {
  QProcess Xclip;
  Xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", Type, "-i"});
  ASSERT_TRUE(Xclip.waitForStarted());
  Xclip.write(Data);
  Xclip.closeWriteChannel();
  ASSERT_TRUE(Xclip.waitForFinished(10000));  // it forks to serve the selection and returns
  ASSERT_TRUE(WaitUntil([&] { return QGuiApplication::clipboard()->mimeData()->hasFormat(Type); }));
}

QByteArray Png(const QImage& Image) {
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  Image.save(&Buffer, "PNG");
  return Bytes;
}

TEST_F(TCaptureFixture, CtrlVPastesAPictureFromTheClipboardAndConfirmDecodesIt) {
  const std::string Link = "http://dl.example/pasted.apk";
  const QImage Code = MakeQrImage(Link, 4);
  PutOnClipboard(Png(Code), QStringLiteral("image/png"));
  Form->activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QGuiApplication::focusWindow() == Form->windowHandle(); }));
  XTest::Tap(XK_v, {XK_Control_L});
  ASSERT_TRUE(WaitUntil([&] { return !Form->img1->Picture().isNull(); }));
  EXPECT_TRUE(SamePixels(Form->img1->Picture(), Code));
  EXPECT_TRUE(Form->pnl1->Caption().isEmpty());
  ExpectDownloadDialogFor(*Form, Link);
  // Enter on the focused "确定" presses it, as Space does.
  std::string Opened;
  QTimer Closer;  // the dialog opens from the key, in a loop of its own: closed from there
  QObject::connect(&Closer, &QTimer::timeout, [&] {
    auto* Dialog = qobject_cast<TDownloadFrm*>(QApplication::activeModalWidget());
    if (!Dialog || !Dialog->isVisible()) return;
    Opened = Dialog->LinkURL;
    Dialog->btn1->click();
  });
  Closer.start(20);
  Form->btn1->setFocus();
  XTest::Tap(XK_Return);
  EXPECT_TRUE(WaitUntil([&] { return !Opened.empty(); }));
  EXPECT_EQ(Opened, Link);

  PutOnClipboard("just text", QStringLiteral("text/plain"));  // no picture: the last one stays
  TBoxAnswerer Answer;
  XTest::Tap(XK_v, {XK_Control_L});
  EXPECT_EQ(Answer.Wait().Text, QStringLiteral("剪贴板里没有图片!"));
  EXPECT_TRUE(SamePixels(Form->img1->Picture(), Code));
}

// Reads the X clipboard as another program would.
// Reads the X clipboard as another program would (our own event loop runs meanwhile: it serves the
// clipboard).
QString ClipboardText() {
  QProcess Xclip;
  Xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
  if (!WaitUntil([&] { return Xclip.state() == QProcess::NotRunning; }, 10000)) return QStringLiteral("<xclip>");
  return QString::fromUtf8(Xclip.readAllStandardOutput());
}

// Every code on the frozen screen is marked once the search is done; a double-click that draws nothing
// on a mark takes that code with its quiet zone, exactly the device pixels under it, which decode;
// elsewhere it gives the empty picture; a drag across a mark selects what was dragged.
TEST_F(TCaptureFixture, CodesOnTheFrozenScreenAreMarkedAndADoubleClickTakesOne) {
  const auto MarksOnce = [&](const std::function<void(TScreenFrm&)>& Then) { CaptureWhenMarked(Then); };
  MarksOnce([](TScreenFrm& Overlay) {  // the pattern alone holds no code
    EXPECT_TRUE(Overlay.Marks().Marks().empty());
    XTest::Tap(XK_Escape);
  });

  const struct {
    std::string Link;
    int Module;
    QPoint At;                                                // device pixels
  } Codes[] = {{"http://dl.example/one.apk", 4, {100, 100}},  // clear of the main window at every scale
               {"http://dl.example/two.apk", 3, {100, 700}},
               {"http://dl.example/three.apk", 5, {1450, 150}}};
  std::vector<QRect> Quiet;   // each code with its quiet zone of four modules, in logical pixels
  std::vector<QRect> Pasted;  // device pixels
  for (const auto& C : Codes) {
    const QImage Code = MakeQrImage(C.Link, C.Module);
    Pattern.Paste(Code, C.At);
    Pasted.emplace_back(C.At, Code.size());
    Quiet.push_back(QRectF(QPointF(C.At) / Ratio(), QSizeF(Code.size()) / Ratio()).toAlignedRect());
  }
  Pattern.repaint();
  ASSERT_TRUE(WaitUntil([&] {
    const QImage Screen = GrabScreenNow();
    return std::all_of(Pasted.begin(), Pasted.end(),
                       [&](const QRect& R) { return SamePixels(Screen.copy(R), Pattern.Picture().copy(R)); });
  }));
  QRect Taken;
  MarksOnce([&](TScreenFrm& Overlay) {
    const auto& Marks = Overlay.Marks().Marks();
    ASSERT_EQ(Marks.size(), 3u);
    for (const QRect& Q : Quiet) {
      const TCodeMark* Mark = Overlay.Marks().At(Q.center());
      ASSERT_NE(Mark, nullptr);
      EXPECT_TRUE(SameAsQuietZone(Mark->Take, Q))
          << "mark " << Mark->Take.x() << "," << Mark->Take.y() << " " << Mark->Take.width() << "x"
          << Mark->Take.height() << " for " << Q.x() << "," << Q.y() << " " << Q.width() << "x" << Q.height();
    }
    Taken = Overlay.Marks().At(Quiet[1].center())->Take;
    XTest::DoubleClick(Device(Quiet[1].center()));
  });
  const QImage Expected = Pattern.Picture().copy(DeviceRect(Taken, Ratio()));
  EXPECT_TRUE(SamePixels(Form->img1->Picture(), Expected));
  ExpectDownloadDialogFor(*Form, Codes[1].Link);

  // On the code's white border, outside its outline: the mark answers over all it would take.
  const QPoint OnBorder(Quiet[2].left() + 3, Quiet[2].center().y());
  MarksOnce([&](TScreenFrm& Overlay) {
    ASSERT_NE(Overlay.Marks().At(OnBorder), nullptr);
    EXPECT_FALSE(Overlay.Marks().At(OnBorder)->Outline.containsPoint(QPointF(OnBorder), Qt::OddEvenFill));
    Taken = Overlay.Marks().At(OnBorder)->Take;
    XTest::DoubleClick(Device(OnBorder));
  });
  EXPECT_TRUE(SamePixels(Form->img1->Picture(), Pattern.Picture().copy(DeviceRect(Taken, Ratio()))));
  ExpectDownloadDialogFor(*Form, Codes[2].Link);

  MarksOnce([&](TScreenFrm&) { XTest::DoubleClick(Device(QPoint(600, 450))); });  // on no code
  EXPECT_TRUE(Form->img1->Picture().isNull() || Form->img1->Picture().size().isEmpty());

  const QPoint From = Quiet[0].center() - QPoint(20, 20), To = Quiet[0].center() + QPoint(40, 30);
  MarksOnce([&](TScreenFrm&) {
    XTest::Drag(Device(From), Device(To));
    XTest::DoubleClick(Device((From + To) / 2));
  });
  EXPECT_EQ(Form->img1->Picture().size(),
            DeviceRect(QRect(From, QSize(To.x() - From.x(), To.y() - From.y())), Ratio()).size());
}

// The keyboard in the overlay: Enter takes the only code marked; with several, Tab and Shift+Tab move
// the focus between them and Enter takes the one that has it; a resting selection goes before any mark;
// with several marks and none focused Enter does nothing, and Esc still cancels.
TEST_F(TCaptureFixture, TheKeyboardTakesAMarkedCodeOrTheSelection) {
  const auto Taken = [&](const QRect& Logical) {
    return SamePixels(Form->img1->Picture(), Pattern.Picture().copy(DeviceRect(Logical, Ratio())));
  };
  PasteCode("http://dl.example/only.apk", 4, {100, 100});
  QRect Take;
  CaptureWhenMarked([&](TScreenFrm& Overlay) {
    ASSERT_EQ(Overlay.Marks().Marks().size(), 1u);
    Take = Overlay.Marks().Marks()[0].Take;
    XTest::Tap(XK_Return);
  });
  EXPECT_TRUE(Taken(Take));

  PasteCode("http://dl.example/two.apk", 3, {100, 700});
  PasteCode("http://dl.example/three.apk", 5, {1450, 150});
  const struct {
    std::vector<std::pair<unsigned, bool>> Keys;  // keysym, with Shift
    size_t Mark;
  } Moves[] = {{{{XK_Tab, false}, {XK_Tab, false}}, 1},
               {{{XK_Tab, true}}, 2},
               {{{XK_Tab, false}, {XK_Tab, false}, {XK_Tab, false}, {XK_Tab, false}}, 0}};
  for (const auto& M : Moves) {
    CaptureWhenMarked([&](TScreenFrm& Overlay) {
      ASSERT_EQ(Overlay.Marks().Marks().size(), 3u);
      Take = Overlay.Marks().Marks()[M.Mark].Take;
      for (const auto& [Key, Shift] : M.Keys)
        XTest::Tap(Key, Shift ? std::initializer_list<unsigned>{XK_Shift_L} : std::initializer_list<unsigned>{});
      XTest::Tap(XK_Return);
    });
    EXPECT_TRUE(Taken(Take)) << "mark " << M.Mark;
  }

  const QImage Before = Form->img1->Picture();
  bool StillOpen = false;
  CaptureWhenMarked([&](TScreenFrm&) {
    XTest::Tap(XK_Return);  // three marks, none focused
    QTest::qWait(200);
    StillOpen = OverlayCount() == 1;
    XTest::Tap(XK_Escape);
  });
  EXPECT_TRUE(StillOpen);
  EXPECT_TRUE(SamePixels(Form->img1->Picture(), Before));

  const QPoint From(20, 20), To(90, 70);  // clear of the main window at every scale
  CaptureWhenMarked([&](TScreenFrm&) {
    XTest::Drag(Device(From), Device(To));
    XTest::Tap(XK_Tab);
    XTest::Tap(XK_Return);
  });
  EXPECT_TRUE(Taken(QRect(From, To - QPoint(1, 1))));
}

// Ctrl+C and the picture's menu entry copy the texts of every code in the picture, accepted or not.
TEST_F(TCaptureFixture, TheDecodedTextsAreOneCopyAway) {
  QTemporaryDir Dir;
  const QString Link = QStringLiteral("https://secure.example/app.apk"),
                WiFi = QStringLiteral("WIFI:S:咖啡馆;T:WPA;P:12345678;;");
  const auto Show = [&](const QImage& Picture) {
    const QString File = Dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(Picture.save(File));
    Form->LoadPictureFile(File);
  };
  EXPECT_EQ(Form->img1->contextMenuPolicy(), Qt::ActionsContextMenu);
  ASSERT_TRUE(Form->img1->actions().contains(Form->actCopyTexts));
  EXPECT_EQ(Form->actCopyTexts->text(), QStringLiteral("复制二维码内容"));

  Show(MakeQrImage(Link.toStdString(), 4));
  Form->activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QGuiApplication::focusWindow() == Form->windowHandle(); }));
  XTest::Tap(XK_c, {XK_Control_L});
  EXPECT_TRUE(WaitUntil([&] { return ClipboardText() == Link; })) << ClipboardText().toStdString();

  Show(MakeQrImage(WiFi.toUtf8().toStdString(), 4));
  Form->actCopyTexts->trigger();  // what the picture's menu entry does
  EXPECT_TRUE(WaitUntil([&] { return ClipboardText() == WiFi; })) << ClipboardText().toStdString();

  QImage Both(700, 400, QImage::Format_RGB32);
  Both.fill(Qt::white);
  QPainter(&Both).drawImage(20, 20, MakeQrImage(Link.toStdString(), 4));
  QPainter(&Both).drawImage(380, 60, MakeQrImage(WiFi.toUtf8().toStdString(), 4));
  Show(Both);
  Form->actCopyTexts->trigger();
  QStringList Lines;
  EXPECT_TRUE(WaitUntil([&] { return (Lines = ClipboardText().split('\n')).size() == 2; }));
  Lines.sort();
  QStringList Expected{WiFi, Link};
  Expected.sort();
  EXPECT_EQ(Lines, Expected);

  Show(QImage(300, 200, QImage::Format_RGB32));  // no code: the message "确定" gives
  TBoxAnswerer Answer;
  Form->actCopyTexts->trigger();
  EXPECT_EQ(Answer.Wait().Text, QStringLiteral("这可能不是二维码图片!"));
}

// The drop arrives as the toolkit delivers it; no other X client here can start a real drag.
TEST_F(TCaptureFixture, APictureFileDroppedOnTheWindowIsLoadedAndOtherFilesAreRefused) {
  QTemporaryDir Dir;
  const std::string Link = "http://dl.example/dropped.apk";
  const QImage Code = MakeQrImage(Link, 3);
  const QString Picture = Dir.filePath(QStringLiteral("code.png")), Text = Dir.filePath(QStringLiteral("notes.txt"));
  ASSERT_TRUE(Code.save(Picture));
  QFile Notes(Text);
  ASSERT_TRUE(Notes.open(QIODevice::WriteOnly));
  Notes.write("not a picture");
  Notes.close();
  const auto Drop = [&](const QString& File) {
    QMimeData Data;
    Data.setUrls({QUrl::fromLocalFile(File)});
    const QPoint At(100, 100);
    QDragEnterEvent Enter(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form.get(), &Enter);
    ASSERT_TRUE(Enter.isAccepted());
    QDropEvent Dropped(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form.get(), &Dropped);
  };
  Drop(Picture);
  ASSERT_TRUE(WaitUntil([&] { return !Form->img1->Picture().isNull(); }));
  EXPECT_TRUE(SamePixels(Form->img1->Picture(), Code));
  ExpectDownloadDialogFor(*Form, Link);
  // A named pipe would block the window until someone wrote to it: only regular files are read.
  const QString Pipe = Dir.filePath(QStringLiteral("pipe.png"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(Pipe).constData(), 0600), 0);
  for (const QString& Refused : {Text, Pipe}) {
    TBoxAnswerer Answer;
    Drop(Refused);
    const TSeenBox Box = Answer.Wait();
    EXPECT_TRUE(Box.Text.startsWith(QStringLiteral("无法读取这个文件中的图片!"))) << Box.Text.toStdString();
    EXPECT_EQ(Box.Caption, QStringLiteral("错误"));
    EXPECT_TRUE(SamePixels(Form->img1->Picture(), Code));
  }
}

// Pictures as design tools and web pages export them: a transparent background is put on white, from a
// file and from the clipboard; a large picture within the decoder's bounds is read, and one beyond
// them is said to be too large.
TEST_F(TCaptureFixture, TransparentAndLargePictures) {
  QTemporaryDir Dir;
  const std::string Link = "http://dl.example/clear.apk";
  const QImage Code = MakeQrImage(Link, 4);
  QImage Clear = Code.convertToFormat(QImage::Format_ARGB32);
  for (int Y = 0; Y < Clear.height(); ++Y)
    for (int X = 0; X < Clear.width(); ++X)
      if (Clear.pixel(X, Y) == qRgb(255, 255, 255)) Clear.setPixel(X, Y, qRgba(0, 0, 0, 0));
  const QString ClearFile = Dir.filePath(QStringLiteral("clear.png"));
  ASSERT_TRUE(Clear.save(ClearFile));
  Form->LoadPictureFile(ClearFile);
  EXPECT_TRUE(SamePixels(Form->img1->Picture(), Code));
  ExpectDownloadDialogFor(*Form, Link);
  Form->img1->SetPicture(QImage(10, 10, QImage::Format_RGB32));
  QGuiApplication::clipboard()->setImage(Clear);
  ASSERT_TRUE(WaitUntil([] { return !QGuiApplication::clipboard()->image().isNull(); }));
  Form->PastePicture();
  EXPECT_TRUE(SamePixels(Form->img1->Picture(), Code));

  QImage Large(6000, 6000, QImage::Format_RGB888);  // read as 144 MB of pixels
  Large.fill(Qt::white);
  QPainter(&Large).drawImage(100, 100, Code);
  const QString LargeFile = Dir.filePath(QStringLiteral("large.png"));
  ASSERT_TRUE(Large.save(LargeFile, "PNG", 90));
  Large = QImage();
  {
    TBoxAnswerer Unexpected;
    Form->LoadPictureFile(LargeFile);
  }
  EXPECT_EQ(Form->img1->Picture().size(), QSize(6000, 6000));

  QImage Huge(9000, 8000, QImage::Format_Mono);  // 72 million pixels: more than the decoder takes
  Huge.fill(1);
  const QString HugeFile = Dir.filePath(QStringLiteral("huge.png"));
  ASSERT_TRUE(Huge.save(HugeFile));
  TBoxAnswerer Answer;
  Form->LoadPictureFile(HugeFile);
  const TSeenBox Box = Answer.Wait();
  EXPECT_EQ(Box.Text, QStringLiteral("图片太大,本工具最多处理 6400 万像素、边长 16384 像素的图片!\r\n") + HugeFile);
  EXPECT_EQ(Box.Caption, QStringLiteral("错误"));
  EXPECT_EQ(Form->img1->Picture().size(), QSize(6000, 6000));
}

TEST(InstructionBox, PlacementAndFlips) {
  const struct {
    int L, T;
    QRect Expected;
  } Cases[] = {
      {100, 200, QRect(105, 145, 160, 50)},    // above the selection
      {100, 54, QRect(105, 59, 160, 50)},      // too near the top: inside, under the top edge
      {1800, 200, QRect(1635, 145, 160, 50)},  // too near the right: left of the selection
      {1800, 10, QRect(1635, 15, 160, 50)},    // top-right corner: both
      {1755, 55, QRect(1760, 0, 160, 50)},     // exactly fits
  };
  for (const auto& C : Cases)
    EXPECT_EQ(TScreenFrm::InstructionBox(C.L, C.T, QRect(0, 0, 1920, 1080)), C.Expected) << C.L << "," << C.T;
  // On a monitor left of the primary one, the box keeps to that monitor's edges.
  const QRect Left(-1280, 0, 1280, 1024);
  EXPECT_EQ(TScreenFrm::InstructionBox(-100, 10, Left), QRect(-265, 15, 160, 50));
  EXPECT_EQ(TScreenFrm::InstructionBox(-1280, 300, Left), QRect(-1275, 245, 160, 50));
}

}  // namespace

int main(int argc, char** argv) { return RunProgramTests(argc, argv); }
