// Capture on a real X server with two monitors: a 1280x1024 monitor left of the 1920x1080 primary
// (Xorg's dummy driver, set up by tests/xorg-two-monitors.sh). Every monitor is frozen and selectable,
// and the crop holds exactly the device pixels of the monitor it was taken from.
#include "capture/uScreenFrm.h"
#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"
#include "tests/support/Overlay.h"
#include "tests/support/ProgramTests.h"
#include "tests/support/QrImage.h"
#include "tests/support/Screen.h"
#include "tests/support/XTest.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// Where the script placed each output, in the X server's own pixels.
const std::map<QString, QPoint> NativeOrigins{{"DUMMY0", {1280, 0}}, {"DUMMY1", {0, 0}}};

QScreen* ScreenNamed(const QString& Name) {
  for (QScreen* S : QGuiApplication::screens())
    if (S->name() == Name) return S;
  return nullptr;
}

// The server's pixel for a point in desktop coordinates on Screen.
QPoint Device(QScreen* Screen, QPoint Desktop) {
  const QPointF Local = QPointF(Desktop - Screen->geometry().topLeft()) * Screen->devicePixelRatio();
  return NativeOrigins.at(Screen->name()) + Local.toPoint();
}

int Differences(const QImage& A, const QImage& B) {
  if (A.size() != B.size()) return -1;
  int Count = 0;
  for (int Y = 0; Y < A.height(); ++Y)
    for (int X = 0; X < A.width(); ++X) {
      Count += (A.pixel(X, Y) & 0xFFFFFF) != (B.pixel(X, Y) & 0xFFFFFF);
    }
  return Count;
}

struct TTwoMonitors : TMainWindowFixture {
  QScreen* Primary = ScreenNamed("DUMMY0");
  QScreen* Left = ScreenNamed("DUMMY1");
  std::unique_ptr<TPatternWindow> PrimaryPattern, LeftPattern;

  void SetUp() override {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    ASSERT_TRUE(Primary && Left);
    ASSERT_EQ(QGuiApplication::primaryScreen(), Primary);
    PrimaryPattern = std::make_unique<TPatternWindow>(Primary, 0);
    LeftPattern = std::make_unique<TPatternWindow>(Left, 77);
    PrimaryPattern->ShowAndWait();
    LeftPattern->ShowAndWait();
    TMainWindowFixture::SetUp();
  }

  // Drags a selection from From to To (desktop coordinates, on the given screens), double-clicks in it
  // and returns what the main window received.
  QImage Capture(QScreen* FromScreen, QPoint From, QScreen* ToScreen, QPoint To) {
    WhenModal([=] {
      ASSERT_NE(OpenOverlay(), nullptr);
      QTest::qWait(100);  // the pane on the other monitor is mapped too
      XTest::Drag(Device(FromScreen, From), Device(ToScreen, To));
      XTest::DoubleClick(Device(FromScreen, From + QPoint(2, 2)) + QPoint(4, 4));
    });
    Form->StartCapture();
    return Form->img1->Picture();
  }
  // The pattern under a desktop rectangle that lies on one monitor.
  static QImage Expected(const TPatternWindow& Pattern, QScreen* Screen, const QRect& Desktop) {
    return Pattern.Picture().copy(
        DeviceRect(Desktop.translated(-Screen->geometry().topLeft()), Screen->devicePixelRatio()));
  }
  // What a selection from the left monitor onto the primary one must give: the part on each monitor at
  // the larger of the two scales, side by side (however far apart the monitors are in logical pixels,
  // they touch on the screen), black below the shorter part.
  QImage SideBySide(const QRect& Selection) const {
    const qreal Ratio = std::max(Left->devicePixelRatio(), Primary->devicePixelRatio());
    const QRect LeftPart = Selection.intersected(Left->geometry());
    const QRect PrimaryPart = Selection.intersected(Primary->geometry());
    QImage Picture(DeviceRect(QRect(0, 0, LeftPart.width() + PrimaryPart.width(), Selection.height()), Ratio).size(),
                   QImage::Format_RGB32);
    Picture.fill(Qt::black);
    QPainter P(&Picture);
    const auto Draw = [&](const TPatternWindow& Pattern, QScreen* Screen, const QRect& Part, int X) {
      const QRect Place = DeviceRect(QRect(QPoint(X, Part.top() - Selection.top()), Part.size()), Ratio);
      QImage Pixels = Expected(Pattern, Screen, Part).scaled(Place.size());
      Pixels.setDevicePixelRatio(1);  // drawn pixel for pixel
      P.drawImage(Place.topLeft(), Pixels);
    };
    Draw(*LeftPattern, Left, LeftPart, 0);
    Draw(*PrimaryPattern, Primary, PrimaryPart, LeftPart.width());
    return Picture;
  }
};

TEST_F(TTwoMonitors, ASelectionOnEitherMonitorHoldsExactlyItsDevicePixels) {
  const QRect OnLeft(Left->geometry().topLeft() + QPoint(100, 200), QSize(240, 160));
  const QImage FromLeft = Capture(Left, OnLeft.topLeft(), Left, OnLeft.topLeft() + QPoint(240, 160));
  EXPECT_EQ(Differences(FromLeft, Expected(*LeftPattern, Left, OnLeft)), 0);

  // Clear of the main window, which stays on the screen where there is no notification area.
  const QRect OnPrimary(Primary->geometry().topLeft() + QPoint(60, 400), QSize(200, 120));
  const QImage FromPrimary = Capture(Primary, OnPrimary.topLeft(), Primary, OnPrimary.topLeft() + QPoint(200, 120));
  EXPECT_EQ(Differences(FromPrimary, Expected(*PrimaryPattern, Primary, OnPrimary)), 0);
}

TEST_F(TTwoMonitors, ASelectionAcrossMonitorsJoinsBothParts) {
  const QPoint From = Left->geometry().topRight() + QPoint(-59, 100);  // 60 pixels on the left monitor
  const QPoint To = Primary->geometry().topLeft() + QPoint(40, 180);   // 40 on the primary
  const QImage Picture = Capture(Left, From, Primary, To);
  ASSERT_FALSE(Picture.isNull());
  EXPECT_EQ(Picture.devicePixelRatio(), std::max(Left->devicePixelRatio(), Primary->devicePixelRatio()));
  const QImage Expected = SideBySide(QRect(From, QSize(To.x() - From.x(), To.y() - From.y())));
  ASSERT_EQ(Picture.size(), Expected.size());
  EXPECT_EQ(Differences(Picture, Expected), 0);
}

// A drag from one monitor onto the other follows the pointer, whatever the two monitors' scales: the
// crop is the rectangle between the two points the pointer was at, at the larger scale, its parts side
// by side as on the screen.
TEST_F(TTwoMonitors, ADragOntoAMonitorOfAnotherScaleFollowsThePointer) {
  // In the server's pixels: from the left monitor onto the primary one.
  const QPoint FromNative(1220, 100), ToNative(1360, 360);
  const auto Desktop = [&](QPoint Native) {
    QScreen* On = Native.x() < 1280 ? Left : Primary;
    return On->geometry().topLeft() +
           ((QPointF(Native - NativeOrigins.at(On->name()))) / On->devicePixelRatio()).toPoint();
  };
  const QPoint From = Desktop(FromNative), To = Desktop(ToNative);
  WhenModal([=] {
    ASSERT_NE(OpenOverlay(), nullptr);
    QTest::qWait(100);
    XTest::Drag(FromNative, ToNative);
    XTest::DoubleClick(FromNative + QPoint(10, 10));
  });
  Form->StartCapture();
  const QImage Expected = SideBySide(QRect(From, QSize(To.x() - From.x(), To.y() - From.y())));
  ASSERT_EQ(Form->img1->Picture().size(), Expected.size());
  EXPECT_EQ(Differences(Form->img1->Picture(), Expected), 0);
}

// The shared-memory grab finds each monitor where the plain X11 grab does, at its scale, pixel for pixel.
TEST_F(TTwoMonitors, TheSharedMemoryGrabIsTheServersOwnPicture) {
  const TDesktopGrab Shared = GrabDesktopThrough("x11-shm");
  EXPECT_EQ(Shared.Source, QStringLiteral("x11-shm"));
  EXPECT_EQ(Shared.Monitors.size(), 2u);
  ExpectSameDesktop(Shared, GrabDesktopThrough("x11"));
}

TEST_F(TTwoMonitors, EveryMonitorIsFrozenAndDimmed) {
  WhenModal([&] {
    ASSERT_TRUE(WaitUntil([] { return qobject_cast<TScreenFrm*>(QApplication::activeModalWidget()); }));
    QTest::qWait(200);
    const QPoint At(100, 100);
    for (auto [Screen, Pattern] : {std::pair{Left, LeftPattern.get()}, {Primary, PrimaryPattern.get()}}) {
      const QImage Shot = Screen->grabWindow(0, At.x(), At.y(), 1, 1).toImage();
      const QRgb Under = Pattern->Picture().pixel((QPointF(At) * Screen->devicePixelRatio()).toPoint());
      EXPECT_NEAR(qRed(Shot.pixel(0, 0)), qRed(Under) * 200 / 255, 2) << Screen->name().toStdString();
      EXPECT_NEAR(qGreen(Shot.pixel(0, 0)), qGreen(Under) * 200 / 255, 2) << Screen->name().toStdString();
    }
    XTest::Tap(XK_Escape);
  });
  Form->StartCapture();
}

// Codes on either monitor are marked; a double-click on one takes it, from the monitor it is on.
TEST_F(TTwoMonitors, CodesOnEitherMonitorAreMarkedAndTaken) {
  struct TCode {
    TPatternWindow* Pattern;
    QScreen* Screen;
    std::string Link;
    QPoint At;      // device pixels on its monitor
    QRect Quiet{};  // the code with its quiet zone, on the desktop
  };
  std::vector<TCode> Codes{{LeftPattern.get(), Left, "http://dl.example/left.apk", {100, 100}},
                           {PrimaryPattern.get(), Primary, "http://dl.example/primary-1.apk", {60, 700}},
                           {PrimaryPattern.get(), Primary, "http://dl.example/primary-2.apk", {1600, 100}}};
  for (TCode& C : Codes) {
    const QImage Code = MakeQrImage(C.Link, 4);
    C.Pattern->Paste(Code, C.At);
    const qreal Ratio = C.Screen->devicePixelRatio();
    C.Quiet = QRectF(QPointF(C.Screen->geometry().topLeft()) + QPointF(C.At) / Ratio, QSizeF(Code.size()) / Ratio)
                  .toAlignedRect();
  }
  for (TPatternWindow* P : {LeftPattern.get(), PrimaryPattern.get()}) P->repaint();
  QTest::qWait(300);
  QRect Taken;
  WhenModal([&] {
    TScreenFrm* Overlay = OpenOverlay();
    ASSERT_NE(Overlay, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Overlay->MarksSearched(); }, 20000));
    ASSERT_EQ(Overlay->Marks().Marks().size(), Codes.size());
    for (const TCode& C : Codes) {
      const TCodeMark* Mark = Overlay->Marks().At(C.Quiet.center());
      ASSERT_NE(Mark, nullptr) << C.Link;
      EXPECT_TRUE(SameAsQuietZone(Mark->Take, C.Quiet)) << C.Link;
    }
    Taken = Overlay->Marks().At(Codes[0].Quiet.center())->Take;
    QTest::qWait(100);  // the pane on the other monitor is mapped too
    XTest::DoubleClick(Device(Left, Codes[0].Quiet.center()));
  });
  Form->StartCapture();
  EXPECT_EQ(Differences(Form->img1->Picture(), Expected(*LeftPattern, Left, Taken)), 0);
  ExpectDownloadDialogFor(*Form, Codes[0].Link);
}

// The main window makes the next capture's overlay while it waits. The primary monitor goes away after
// that: the capture's overlay covers the monitor that is left, not the one that went away.
TEST_F(TTwoMonitors, AnOverlayMadeBeforeTheMonitorsChangedIsNotUsed) {
  const auto Ready = [] {
    const QWidgetList Windows = QApplication::topLevelWidgets();
    return std::any_of(Windows.begin(), Windows.end(), [](QWidget* W) { return qobject_cast<TScreenFrm*>(W); });
  };
  ASSERT_TRUE(WaitUntil(Ready));
  QProcess::execute(QStringLiteral("xrandr"), {"--output", "DUMMY0", "--off"});
  const bool Gone = WaitUntil([] { return QGuiApplication::screens().size() == 1; });
  const QRect Left = QGuiApplication::primaryScreen()->geometry();
  QRect Covered;
  WhenModal([&] {
    const TScreenFrm* Overlay = OpenOverlay();
    if (Overlay) Covered = Overlay->geometry();
    XTest::Tap(XK_Escape);
  });
  Form->StartCapture();
  QProcess::execute(QStringLiteral("xrandr"), {"--output", "DUMMY1", "--mode", "1280x1024", "--pos", "0x0", "--output",
                                               "DUMMY0", "--mode", "1920x1080", "--pos", "1280x0", "--primary"});
  WaitUntil([] { return QGuiApplication::screens().size() == 2; });
  ASSERT_TRUE(Gone);
  EXPECT_EQ(Covered, Left);
}

// The primary monitor goes away while the window is off the screen for a capture or in the notification
// area: the window comes back wholly on the monitor that is left, not where the other one was.
TEST_F(TTwoMonitors, AWindowWhoseMonitorWentAwayComesBackWhollyOnTheOneLeft) {
  const QRect Right = Primary->availableGeometry();
  Form->move(Right.right() - Form->frameGeometry().width() - 40, Right.top() + 100);
  // Qt 6.8 moves a window onto a monitor of another scale (the primary at 2, from the left one at 1) to
  // another place than asked: there the case cannot be set up.
  if (!WaitUntil([&] { return Right.contains(Form->frameGeometry()); }))
    GTEST_SKIP() << "Qt " << qVersion() << " put the window at " << Form->frameGeometry().x() << ","
                 << Form->frameGeometry().y() << ", not in " << Right.x() << "," << Right.y() << " " << Right.width()
                 << "x" << Right.height();
  Form->rztrycn1->MinimizeToTray();
  QProcess::execute(QStringLiteral("xrandr"), {"--output", "DUMMY0", "--off"});
  const bool Gone = WaitUntil([] { return QGuiApplication::screens().size() == 1; });
  const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
  Form->rztrycn1->RestoreFromTray();
  WaitUntil([&] { return Form->isVisible() && !Form->isMinimized(); });
  QTest::qWait(200);
  const QRect Frame = Form->frameGeometry();
  QProcess::execute(QStringLiteral("xrandr"), {"--output", "DUMMY1", "--mode", "1280x1024", "--pos", "0x0", "--output",
                                               "DUMMY0", "--mode", "1920x1080", "--pos", "1280x0", "--primary"});
  WaitUntil([] { return QGuiApplication::screens().size() == 2; });
  ASSERT_TRUE(Gone);
  EXPECT_TRUE(Area.contains(Frame)) << Frame.x() << "," << Frame.y() << " " << Frame.width() << "x" << Frame.height()
                                    << " on " << Area.x() << "," << Area.y() << " " << Area.width() << "x"
                                    << Area.height();
}

}  // namespace

int main(int argc, char** argv) { return RunProgramTests(argc, argv); }
