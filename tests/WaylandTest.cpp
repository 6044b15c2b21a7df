// The program on a real headless Wayland desktop (tests/sway-session.sh): sway with two outputs, the
// second at scale 2, the Screenshot portal, a virtual keyboard (wtype) and a virtual pointer.
#include "capture/uScreenFrm.h"
#include "desktop/Notifications.h"
#include "download/uDownloadFrm.h"
#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"
#include "tests/support/Overlay.h"
#include "tests/support/ProgramTests.h"
#include "tests/support/QrImage.h"
#include "tests/support/Screen.h"
#include "tests/support/WaylandPointer.h"
#include "toolkit/Application.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// The session runs without any portal (its bus activates nothing).
bool PortalRefuses() { return qEnvironmentVariableIsSet("ZQT_NO_PORTAL"); }

QScreen* ScaledOutput() {
  for (QScreen* S : QGuiApplication::screens())
    if (S->devicePixelRatio() == 2) return S;
  return nullptr;
}

void Key(const char* Name) {
  QProcess::execute(QStringLiteral("wtype"), {QStringLiteral("-k"), QString::fromLatin1(Name)});
}

// Moves the pointer to a desktop position until the overlay's window there has the pointer: sway tells
// a window that the pointer entered only on a move, and a window mapped under a still pointer misses
// the clicks that follow.
void Hover(TWaylandPointer& Pointer, TScreenFrm& Overlay, QPoint At) {
  QList<QWidget*> Windows{&Overlay};
  for (QWidget* W : Overlay.findChildren<QWidget*>())
    if (W->isWindow()) Windows.push_back(W);
  const auto Target =
      std::find_if(Windows.begin(), Windows.end(), [&](QWidget* W) { return W->geometry().contains(At); });
  if (Target == Windows.end()) return;
  for (int Step = 0; Step < 100 && !(*Target)->underMouse(); ++Step) {
    Pointer.MoveTo(At + QPoint(Step % 2, 0));
    QTest::qWait(30);
  }
}

struct TWaylandFixture : TMainWindowFixture {
  // The main window holds exactly the page's device pixels under Area (the page's own logical pixels,
  // on the scale 2 output), which decode to Link.
  void ExpectCropOf(const TPatternWindow& Page, const QRect& Area, const std::string& Link) {
    const QImage Expected = Page.Picture().copy(DeviceRect(Area, 2));
    EXPECT_EQ(Form->img1->Picture().size(), Expected.size());
    EXPECT_TRUE(Form->img1->Picture().convertToFormat(QImage::Format_RGB32) == Expected);
    ExpectDownloadDialogFor(*Form, Link);
  }
  void SetUp() override {
    if (PortalRefuses()) GTEST_SKIP() << "this session has no Screenshot portal";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    ASSERT_NE(ScaledOutput(), nullptr);
    TMainWindowFixture::SetUp();
  }
};

// Sets ZQT_CAPTURE for the test's life.
struct TCaptureWays {
  explicit TCaptureWays(const QByteArray& Names) { qputenv("ZQT_CAPTURE", Names); }
  ~TCaptureWays() { qunsetenv("ZQT_CAPTURE"); }
};

// screencopy copies each output in its own device pixels; the portal's one picture has the largest
// scale, so the scale 1 output comes at twice its pixels. Both give the scale 2 output exactly.
TEST_F(TWaylandFixture, EachWayGivesEveryOutputTheScale2OneInItsOwnDevicePixels) {
  TPatternWindow Pattern(ScaledOutput(), 5);
  Pattern.ShowAndWait();
  EXPECT_EQ(GrabDesktop().Source, QStringLiteral("screencopy"));  // the native way first
  for (const auto& [Way, PlainRatio] : {std::pair{"screencopy", 1}, std::pair{"portal", 2}}) {
    SCOPED_TRACE(Way);
    const TCaptureWays Only(Way);
    const TDesktopGrab Desktop = GrabDesktop();
    EXPECT_EQ(Desktop.Source, QString::fromLatin1(Way));
    ASSERT_EQ(Desktop.Monitors.size(), 2u);
    EXPECT_EQ(Desktop.Monitors.front().Geometry, QGuiApplication::primaryScreen()->geometry());
    for (const TMonitorPicture& M : Desktop.Monitors) {
      const int Ratio = M.Geometry == ScaledOutput()->geometry() ? 2 : PlainRatio;
      EXPECT_EQ(M.Picture.devicePixelRatio(), Ratio);
      EXPECT_EQ(M.Picture.size(), M.Geometry.size() * Ratio);
      if (Ratio == 2 && M.Geometry == ScaledOutput()->geometry()) {
        EXPECT_TRUE(M.Picture == Pattern.Picture());
      }
    }
  }
}

// Screencopy into kept memory: while a grab's pictures are held, the next grab takes other memory; once
// they are let go, their memory is taken again. Each time the desktop as the compositor gives it.
TEST_F(TWaylandFixture, KeptGrabMemoryIsTakenAgainOnlyOnceLetGo) {
  TPatternWindow Pattern(ScaledOutput(), 6);
  Pattern.ShowAndWait();
  const auto PixelsOf = [](const TDesktopGrab& Desktop) {
    std::set<const uchar*> Pixels;
    for (const TMonitorPicture& M : Desktop.Monitors) Pixels.insert(M.Picture.constBits());
    return Pixels;
  };
  const TGrabMemory Memory;
  TDesktopGrab First = GrabDesktopThrough("screencopy", &Memory);
  ASSERT_EQ(First.Monitors.size(), 2u);
  const std::set<const uchar*> FirstPixels = PixelsOf(First);
  const TDesktopGrab Second = GrabDesktopThrough("screencopy", &Memory);
  const TDesktopGrab Plain = GrabDesktopThrough("screencopy");
  for (const uchar* P : PixelsOf(Second)) EXPECT_EQ(FirstPixels.count(P), 0u);
  ExpectSameDesktop(First, Plain);
  ExpectSameDesktop(Second, Plain);
  First = {};
  const TDesktopGrab Third = GrabDesktopThrough("screencopy", &Memory);
  EXPECT_EQ(PixelsOf(Third), FirstPixels);
  ExpectSameDesktop(Third, Plain);
}

TEST_F(TWaylandFixture, ACodeOnTheScale2OutputIsCroppedExactlyAndDecoded) {
  const std::string Link = "http://dl.example/wayland.apk";
  TPatternWindow Page(ScaledOutput(), 9);
  const QPoint CodeAt(400, 300);  // device pixels on that output
  const QImage Code = MakeQrImage(Link, 4);
  Page.Paste(Code, CodeAt);
  Page.ShowAndWait();
  TWaylandPointer Pointer;
  ASSERT_TRUE(Pointer.Available());
  // The selection, in desktop pixels: the code and some of the pattern around it.
  const QPoint Origin = ScaledOutput()->geometry().topLeft();
  const QRect Selection(Origin + CodeAt / 2 - QPoint(10, 10), (Code.size() / 2) + QSize(20, 20));
  const TWhenOverlayOpens Select([&](TScreenFrm& Overlay) {
    Hover(Pointer, Overlay, Selection.topLeft());
    Pointer.Drag(Selection.topLeft(), Selection.topLeft() + QPoint(Selection.width(), Selection.height()));
    Pointer.DoubleClick(Selection.center());
  });
  Form->StartCapture();
  ExpectCropOf(Page, Selection.translated(-Origin), Link);
}

QString SwayTree();

// Where sway shows the window of that title: its content's top-left corner in desktop pixels.
QPoint SwayContentOrigin(const QWidget& Window) {
  std::function<QPoint(const QJsonObject&)> Find = [&](const QJsonObject& Node) -> QPoint {
    if (Node.value("name").toString() == Window.windowTitle() && Node.contains("window_rect")) {
      const QJsonObject Outer = Node.value("rect").toObject(), Inner = Node.value("window_rect").toObject();
      const QMargins Frame = Window.windowHandle()->frameMargins();  // the title bar Qt draws itself
      return QPoint(Outer.value("x").toInt() + Inner.value("x").toInt() + Frame.left(),
                    Outer.value("y").toInt() + Inner.value("y").toInt() + Frame.top());
    }
    for (const char* Kind : {"nodes", "floating_nodes"})
      for (const QJsonValue Child : Node.value(Kind).toArray())
        if (const QPoint At = Find(Child.toObject()); At != QPoint(-1, -1)) return At;
    return QPoint(-1, -1);
  };
  return Find(QJsonDocument::fromJson(SwayTree().toUtf8()).object());
}

// The crop of a code on the scale 2 output, shown by the main window on either output: what the
// screen shows there is every device pixel of the crop, none left out, as far as the picture's place
// reaches (it was drawn at half size, every other row and column gone).
TEST_F(TWaylandFixture, TheMainWindowShowsEveryPixelOfACropFromAnotherScale) {
  TPatternWindow Page(ScaledOutput(), 12);
  const QPoint CodeAt(300, 200);  // device pixels on that output
  const QImage Code = MakeQrImage("http://dl.example/rows.apk", 3);
  Page.Paste(Code, CodeAt);
  Page.ShowAndWait();
  TWaylandPointer Pointer;
  ASSERT_TRUE(Pointer.Available());
  const QPoint Origin = ScaledOutput()->geometry().topLeft();
  const QRect Selection(Origin + CodeAt / 2 - QPoint(5, 5), Code.size() / 2 + QSize(10, 10));
  const TWhenOverlayOpens Select([&](TScreenFrm& Overlay) {
    Hover(Pointer, Overlay, Selection.topLeft());
    Pointer.Drag(Selection.topLeft(), Selection.bottomRight() + QPoint(1, 1));
    Pointer.DoubleClick(Selection.center());
  });
  Form->StartCapture();
  const QImage Crop = Form->img1->Picture().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(Crop.size(), DeviceRect(Selection.translated(-Origin), 2).size());
  ASSERT_TRUE(WaitUntil([&] { return Form->isVisible() && Form->windowHandle()->isExposed(); }, 5000));
  // On each output, the window's device pixels show the crop's one for one.
  for (const char* Output : {"HEADLESS-1", "HEADLESS-2"}) {
    SCOPED_TRACE(Output);
    QProcess::execute(QStringLiteral("swaymsg"),
                      {QStringLiteral("[title=\"^%1$\"]").arg(Form->windowTitle()), QStringLiteral("move"),
                       QStringLiteral("container"), QStringLiteral("to"), QStringLiteral("output"), Output});
    const QList<QScreen*> Screens = QGuiApplication::screens();
    const auto Named = std::find_if(Screens.begin(), Screens.end(),
                                    [&](const QScreen* S) { return S->name() == QLatin1String(Output); });
    ASSERT_NE(Named, Screens.end());
    const QScreen* Screen = *Named;
    EXPECT_TRUE(WaitUntil([&] { return Screen->geometry().contains(SwayContentOrigin(*Form)); }, 5000));
    EXPECT_TRUE(WaitUntil(
        [&] {
          const QPoint At = SwayContentOrigin(*Form);
          for (const TMonitorPicture& M : GrabDesktopThrough("screencopy").Monitors) {
            if (!M.Geometry.contains(At)) continue;
            const qreal Ratio = M.Picture.devicePixelRatio();
            const QPoint Window = (At - M.Geometry.topLeft()) * Ratio;
            const QRect Place(Form->img1->mapTo(Form.get(), QPoint()) * Ratio, Form->img1->size() * Ratio);
            const QPoint PictureAt = Place.topLeft() + Form->img1->PictureOrigin() * Ratio;
            const QRect Shown = QRect(PictureAt, Crop.size()).intersected(Place);
            const QImage OnScreen = M.Picture.copy(Shown.translated(Window)).convertToFormat(QImage::Format_RGB32);
            return !Shown.isEmpty() && OnScreen == Crop.copy(Shown.translated(-PictureAt));
          }
          return false;
        },
        5000))
        << "the screen does not show the crop pixel for pixel";
  }
}

// The code on the scale 2 output is marked; a double-click on it, without a drag, takes it.
TEST_F(TWaylandFixture, ACodeIsMarkedAndADoubleClickTakesIt) {
  const std::string Link = "http://dl.example/marked.apk";
  TPatternWindow Page(ScaledOutput(), 11);
  const QPoint CodeAt(600, 240);  // device pixels on that output
  const QImage Code = MakeQrImage(Link, 4);
  Page.Paste(Code, CodeAt);
  Page.ShowAndWait();
  TWaylandPointer Pointer;
  ASSERT_TRUE(Pointer.Available());
  const QPoint Origin = ScaledOutput()->geometry().topLeft();
  const QRect Quiet(Origin + CodeAt / 2, Code.size() / 2);
  QRect Taken;
  const TWhenOverlayOpens Take([&](TScreenFrm& Overlay) {
    ASSERT_TRUE(WaitUntil([&] { return Overlay.MarksSearched(); }, 20000));
    ASSERT_EQ(Overlay.Marks().Marks().size(), 1u);
    Taken = Overlay.Marks().Marks().front().Take;
    EXPECT_TRUE(SameAsQuietZone(Taken, Quiet));
    Hover(Pointer, Overlay, Quiet.center());
    Pointer.DoubleClick(Quiet.center());
  });
  Form->StartCapture();
  ExpectCropOf(Page, Taken.translated(-Origin), Link);
}

// Ctrl+C puts the decoded text on the Wayland clipboard, where another program (wl-paste) reads it.
TEST_F(TWaylandFixture, CtrlCCopiesTheDecodedTextToTheClipboard) {
  if (QStandardPaths::findExecutable(QStringLiteral("wl-paste")).isEmpty()) GTEST_SKIP() << "no wl-paste";
  QTemporaryDir Dir;
  const QString Text = QStringLiteral("WIFI:S:咖啡馆;T:WPA;P:12345678;;"),
                File = Dir.filePath(QStringLiteral("code.png"));
  ASSERT_TRUE(MakeQrImage(Text.toUtf8().toStdString(), 4).save(File));
  Form->LoadPictureFile(File);
  ASSERT_TRUE(WaitUntil([&] { return Form->isActiveWindow(); }, 5000));
  QProcess::execute(QStringLiteral("wtype"), {"-M", "ctrl", "c", "-m", "ctrl"});
  QString Pasted;
  EXPECT_TRUE(WaitUntil(
      [&] {
        QProcess Paste;
        Paste.start(QStringLiteral("wl-paste"), {QStringLiteral("-n")});
        WaitUntil([&] { return Paste.state() == QProcess::NotRunning; }, 5000);
        Pasted = QString::fromUtf8(Paste.readAllStandardOutput());
        return Pasted == Text;
      },
      10000))
      << Pasted.toStdString();
}

bool SwayShows(const QString& Title);

// sway has no notification area here and ignores a request to minimise: the main window is hidden for
// the capture instead, and the picture is taken once sway has taken it off. The outputs hold nothing
// else, so each frozen output is one colour, the background's.
TEST_F(TWaylandFixture, TheMainWindowIsNotInThePictureAndComesBackAfterwards) {
  std::vector<QImage> Frozen;
  const TWhenOverlayOpens Cancel([&](TScreenFrm& Overlay) {
    for (QScreen* Screen : QGuiApplication::screens()) Frozen.push_back(Overlay.Crop(Screen->geometry()));
    Key("Escape");
  });
  const auto OtherPixels = [](const QImage& Output) {
    int Other = 0;
    for (int Y = 0; Y < Output.height(); ++Y)
      for (int X = 0; X < Output.width(); ++X) Other += Output.pixel(X, Y) != Output.pixel(0, 0);
    return Other;
  };
  // The main window is on the screen first (sway maps it a little after Qt sees it exposed).
  ASSERT_TRUE(WaitUntil([&] { return SwayShows(Form->windowTitle()); }, 5000));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const TDesktopGrab Before = GrabDesktop();
        return std::any_of(Before.Monitors.begin(), Before.Monitors.end(),
                           [&](const TMonitorPicture& M) { return OtherPixels(M.Picture) > 0; });
      },
      5000));
  Form->StartCapture();
  ASSERT_EQ(Frozen.size(), 2u);
  for (const QImage& Output : Frozen) {
    ASSERT_FALSE(Output.isNull());
    EXPECT_EQ(OtherPixels(Output), 0);
  }
  EXPECT_TRUE(WaitUntil([&] { return Form->isVisible() && Form->isActiveWindow(); }, 5000));
}

// Our own pop-ups (a box, the download dialog) are never frozen into the picture.
TEST_F(TWaylandFixture, OurOwnPopUpsLeaveTheScreenForACaptureAndComeBack) {
  ExpectPopUpsToLeaveTheScreenForACapture(*Form);
}

// Without a notification area no icon could bring a hidden window back: the user's own minimise
// leaves the window minimised (on the taskbar, where the compositor has one), never hidden.
TEST_F(TWaylandFixture, MinimisingWithoutANotificationAreaDoesNotHideTheWindow) {
  Form->setWindowState(Form->windowState() | Qt::WindowMinimized);  // as the title bar's button does
  QTest::qWait(300);
  EXPECT_TRUE(Form->isVisible());
}

// A capture started while a modal box is open (the download dialog's "错误" box): the overlay's window
// on the other output must not stay blocked by the box, so Esc, which goes to the window that has the
// focus, ends the capture; the box is still open afterwards.
TEST_F(TWaylandFixture, EscEndsACaptureStartedOverAModalBox) {
  bool BoxAfter = false;
  const TWhenOverlayOpens Cancel([&](TScreenFrm&) { Key("Escape"); });
  WhenModal([&] {
    QTimer::singleShot(300, [&] {
      Form->StartCapture();
      QMessageBox* Box = ActiveMessageBox();
      BoxAfter = Box && Box->isVisible();
      if (Box) Box->accept();
    });
  });
  QMessageBox::critical(Form.get(), QStringLiteral("错误"), QStringLiteral("无法连接服务器。"));
  EXPECT_TRUE(BoxAfter);
  EXPECT_TRUE(Form->isVisible());
}

TEST_F(TWaylandFixture, EscCancelsWithoutAKeyboardGrab) {
  const TWhenOverlayOpens Cancel([](TScreenFrm&) { Key("Escape"); });  // a real key, to the focused overlay
  Form->StartCapture();
  EXPECT_TRUE(Form->img1->Picture().isNull());
  EXPECT_FALSE(Form->Capturing());
  EXPECT_TRUE(Form->isVisible());
}

TEST_F(TWaylandFixture, ARightClickCancelsAndNothingIsCaptured) {
  TWaylandPointer Pointer;
  ASSERT_TRUE(Pointer.Available());
  const QPoint At = ScaledOutput()->geometry().center();
  const TWhenOverlayOpens Cancel([&](TScreenFrm& Overlay) {
    Hover(Pointer, Overlay, At);
    Pointer.Click(At, true);
  });
  Form->StartCapture();
  EXPECT_TRUE(Form->img1->Picture().isNull());
  EXPECT_FALSE(Form->Capturing());
}

QString SwayTree() {
  QProcess Tree;
  Tree.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
  Tree.waitForFinished(5000);
  return QString::fromUtf8(Tree.readAllStandardOutput());
}

// Whether sway shows a window of that title, of any client.
bool SwayShows(const QString& Title) { return SwayTree().contains(QStringLiteral("\"name\": \"%1\"").arg(Title)); }

TEST_F(TWaylandFixture, TheCaptureCommandReachesTheRunningCopy) {
  TearDown();  // the program itself, not this test's window, holds the socket
  const QString Program = QCoreApplication::applicationDirPath() + QStringLiteral("/ZhuQingTing_QRCode");
  QProcess Running;
  Running.start(Program, {});
  ASSERT_TRUE(WaitUntil([] { return SwayShows(QStringLiteral("竹蜻蜓二维码电脑下载器")); }, 15000));
  // The desktop knows the window by the application id its desktop entry is named after.
  EXPECT_TRUE(SwayTree().contains(QStringLiteral("\"app_id\": \"%1\"").arg(ZQT_APP_ID)));
  QTest::qWait(500);
  EXPECT_EQ(QProcess::execute(Program, {QStringLiteral("--capture")}), 0);
  EXPECT_TRUE(WaitUntil([] { return SwayShows(QStringLiteral("截图助手")); }, 15000));
  QTest::qWait(500);
  Key("Escape");
  EXPECT_TRUE(WaitUntil([] { return !SwayShows(QStringLiteral("截图助手")); }, 10000));
  Running.kill();
  Running.waitForFinished(5000);
  // Nothing went wrong: the program said nothing (there is no notification area here).
  EXPECT_EQ(Running.readAllStandardError().toStdString(), "");
}

// A portal that answers every screenshot request with "refused", as one does when the user says no.
// A stand-in: no real portal here refuses without asking someone.
class TRefusingPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
  TRefusingPortal() {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    Bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
    Bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
  }
  ~TRefusingPortal() override {
    QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
  }
  int Requests = 0;

public slots:
  QDBusObjectPath Screenshot(const QString&, const QVariantMap& Options, const QDBusMessage& Call) {
    ++Requests;
    const QString Path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                             .arg(Call.service().mid(1).replace('.', '_'), Options.value("handle_token").toString());
    QTimer::singleShot(50, this, [Path] {
      QDBusMessage Response = QDBusMessage::createSignal(Path, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
      Response << uint(1) << QVariantMap();
      QDBusConnection::sessionBus().send(Response);
    });
    return QDBusObjectPath(Path);
  }
};

// The notification server here is mako (the session starts it, whatever other server is installed): it
// gets the program's name, icon, title, file name and actions, and an action taken there reaches the
// program.
TEST(WaylandNotices, MakoGetsTheNoticeAndItsActionsComeBack) {
  if (PortalRefuses()) GTEST_SKIP() << "this session's bus starts no service";
  if (QStandardPaths::findExecutable(QStringLiteral("mako")).isEmpty()) GTEST_SKIP() << "no mako";
  TDesktopNotifier Notifier;
  QStringList Taken;
  Notifier.Notify({QStringLiteral("文件下载完成"), QStringLiteral("app.apk"), true},
                  [&](const QString& Action) { Taken << Action; });
  QDBusInterface Mako(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/fr/emersion/Mako"),
                      QStringLiteral("fr.emersion.Mako"));
  const QDBusMessage Listed = Mako.call(QStringLiteral("ListNotifications"));
  ASSERT_EQ(Listed.type(), QDBusMessage::ReplyMessage) << Listed.errorMessage().toStdString();
  QList<QVariantMap> Shown;
  Listed.arguments().at(0).value<QDBusArgument>() >> Shown;
  ASSERT_EQ(Shown.size(), 1);
  const QVariantMap& Notice = Shown.front();
  EXPECT_EQ(Notice.value(QStringLiteral("app-name")).toString(), QStringLiteral("竹蜻蜓二维码工具"));
  EXPECT_EQ(Notice.value(QStringLiteral("app-icon")).toString(), QStringLiteral(ZQT_APP_ID));
  EXPECT_EQ(Notice.value(QStringLiteral("summary")).toString(), QStringLiteral("文件下载完成"));
  EXPECT_EQ(Notice.value(QStringLiteral("body")).toString(), QStringLiteral("app.apk"));
  const auto Actions = qdbus_cast<QMap<QString, QString>>(Notice.value(QStringLiteral("actions")));
  const QMap<QString, QString> Offered{{QStringLiteral("default"), QString()},
                                       {QStringLiteral("open"), QStringLiteral("打开")},
                                       {QStringLiteral("folder"), QStringLiteral("打开文件夹")}};
  EXPECT_EQ(Actions, Offered);
  Mako.call(QStringLiteral("InvokeAction"), Notice.value(QStringLiteral("id")).toUInt(), QStringLiteral("folder"));
  EXPECT_TRUE(WaitUntil([&] { return Taken == QStringList{QStringLiteral("folder")}; }))
      << Taken.join(", ").toStdString();
}

TEST(WaylandWithoutPortal, AMissingOrRefusingPortalEndsTheCaptureWithAMessageAndNoOverlay) {
  if (!PortalRefuses()) GTEST_SKIP() << "this session has a portal";
  TVzMainFrm Form;
  TakeAsMainForm(Form);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  const TSeenBox Missing = CaptureEndingInABox(Form);  // no portal on the bus at all
  EXPECT_TRUE(Missing.Text.startsWith(QStringLiteral("无法获取屏幕图像"))) << Missing.Text.toStdString();
  EXPECT_EQ(Missing.Caption, QStringLiteral("竹蜻蜓二维码工具"));
  TRefusingPortal Portal;
  const TSeenBox Refused = CaptureEndingInABox(Form);
  EXPECT_EQ(Portal.Requests, 1);
  EXPECT_TRUE(Refused.Text.startsWith(QStringLiteral("无法获取屏幕图像"))) << Refused.Text.toStdString();
  VzMainFrm = nullptr;
}

}  // namespace

int main(int argc, char** argv) { return RunProgramTests(argc, argv); }

#include "WaylandTest.moc"
