// The whole road as a user walks it: the program installed into a folder of its own and started from
// there, on a desktop with a window manager and a notification area, driven only through the X server.
#include "desktop/CaptureCommand.h"
#include "tests/support/Gui.h"
#include "tests/support/HttpServer.h"
#include "tests/support/QrImage.h"
#include "tests/support/XTest.h"
#include "tests/support/XWindows.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <unistd.h>
#include <csignal>

#include <functional>
#include <memory>

namespace {

const QString MainTitle = QStringLiteral("竹蜻蜓二维码电脑下载器");

// The middle of a button of the forms, from its place in the form (left, top) and the default button
// size (75 x 25).
QPoint At(const TXWindow& W, QPoint ButtonTopLeft) { return W.Client.topLeft() + ButtonTopLeft + QPoint(37, 12); }

// Where the forms put the buttons the test clicks.
const QPoint MainConfirm(154, 225), MainExit(235, 225);         // 确定, 退出
const QPoint DialogDownload(173, 168), DialogCancel(254, 168);  // 下载, 取消

// A window manager and a notification-area host for the whole run.
class TDesktop : public ::testing::Environment {
public:
  void SetUp() override {
    for (auto [Process, Program] : {std::pair{&FWm, "openbox"}, {&FTray, "trayer"}}) {
      const QString Path = QStandardPaths::findExecutable(QString::fromLatin1(Program));
      ASSERT_FALSE(Path.isEmpty()) << Program << " is missing";
      Process->start(Path, {});
    }
    ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 15000));
    QTest::qWait(500);
  }
  void TearDown() override {
    for (QProcess* P : {&FTray, &FWm}) {
      P->terminate();
      P->waitForFinished(3000);
    }
  }

private:
  QProcess FWm, FTray;
};

// The program installed into a temporary prefix and started from there.
class TInstalledProgram {
public:
  using TAdjust = std::function<void(QProcessEnvironment&)>;
  // Adjust changes the environment of every copy started; Start false installs only.
  explicit TInstalledProgram(const QStringList& Arguments = {}, const TAdjust& Adjust = {}, bool Start = true,
                             const QString& AtPrefix = {})
      : FPrefix(AtPrefix.isEmpty() ? FDir.filePath("prefix") : AtPrefix) {
    QProcess Install;
    Install.start("cmake", {"--install", ZQT_BUILD_DIR, "--prefix", Prefix()});
    EXPECT_TRUE(Install.waitForFinished(120000));
    EXPECT_EQ(Install.exitCode(), 0) << Install.readAllStandardError().toStdString();
    QDir().mkpath(FDir.filePath("runtime"));
    QFile::setPermissions(FDir.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FEnvironment = QProcessEnvironment::systemEnvironment();
    FEnvironment.remove("LD_LIBRARY_PATH");
    FEnvironment.insert("HOME", FDir.filePath("home"));
    FEnvironment.insert("XDG_RUNTIME_DIR", FDir.filePath("runtime"));  // this copy's own capture socket
    if (Adjust) Adjust(FEnvironment);
    FProgram.setProcessEnvironment(FEnvironment);
    if (Start) FProgram.start(Program(), Arguments);
  }
  QString Program() const { return Prefix() + "/bin/ZhuQingTing_QRCode"; }
  // Starts one more copy, as a user's key binding or file manager would.
  std::unique_ptr<QProcess> StartAnother(const QStringList& Arguments) const {
    auto Again = std::make_unique<QProcess>();
    Again->setProcessEnvironment(FEnvironment);
    Again->start(Program(), Arguments);
    return Again;
  }
  // Runs one more copy (in an environment Adjust changed) and returns its exit code.
  int Run(const QStringList& Arguments, const TAdjust& Adjust = {}) const {
    QProcess Again;
    QProcessEnvironment Environment = FEnvironment;
    if (Adjust) Adjust(Environment);
    Again.setProcessEnvironment(Environment);
    Again.start(Program(), Arguments);
    return Again.waitForFinished(10000) && Again.exitStatus() == QProcess::NormalExit ? Again.exitCode() : -1;
  }
  QString SocketPath() const { return FDir.filePath("runtime/" + SessionFileName(QStringLiteral("socket"))); }
  ~TInstalledProgram() {
    if (FProgram.state() != QProcess::NotRunning) FProgram.kill();
    FProgram.waitForFinished(3000);
  }
  QString Prefix() const { return FPrefix; }
  QString Path(const QString& Name) const { return FDir.filePath(Name); }
  QProcess& Process() { return FProgram; }

private:
  QTemporaryDir FDir;
  const QString FPrefix;
  QProcess FProgram;
  QProcessEnvironment FEnvironment;
};

// A page-like window that shows a QR code.
class TPage : public QLabel {
public:
  void Show(const std::string& Text) {
    setPixmap(QPixmap::fromImage(MakeQrImage(Text, 4)));
    setWindowTitle(QStringLiteral("page"));
    setGeometry(80, 120, pixmap().width() + 40, pixmap().height() + 40);
    setAlignment(Qt::AlignCenter);
    show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    raise();
    QTest::qWait(300);
  }
  QRect Code() const {
    const QSize S = pixmap().size();
    return QRect(mapToGlobal(QPoint((width() - S.width()) / 2, (height() - S.height()) / 2)), S);
  }
};

// Presses F1, draws a rectangle around Area with the pointer and double-clicks inside it.
void Capture(const QRect& Area) {
  XTest::Tap(XK_F1);
  ASSERT_TRUE(WaitForXWindow(QStringLiteral("截图助手")));
  QTest::qWait(300);
  XTest::Drag(Area.topLeft() - QPoint(12, 12), Area.bottomRight() + QPoint(12, 12), 6);
  QTest::qWait(100);
  XTest::DoubleClick(Area.center());
  ASSERT_TRUE(WaitUntil([] { return !FindXWindow(QStringLiteral("截图助手")); }));
}

// Selects the first line of the message box titled Title with a triple click, reads it back from
// the X selection and answers the box with Key.
QString ReadAndAnswerBox(const QString& Title, unsigned Key) {
  const TXWindow Box = WaitForXWindow(Title);
  if (!Box) return QStringLiteral("<no box titled %1>").arg(Title);
  QTest::qWait(300);
  // Its text is selectable: a triple-click on the first line selects it. Where that line lies depends on
  // the toolkit's version (icon size, margins), so points across the box's top are tried in turn.
  QString Text;
  for (const int Y : {19, 28, 38, 48}) {
    for (const int X : {70, 100, 140}) {
      QGuiApplication::clipboard()->clear(QClipboard::Selection);
      XTest::MoveTo(Box.Client.topLeft() + QPoint(X, Y));
      for (int I = 0; I < 3; ++I) {
        XTest::Button(1, true);
        XTest::Button(1, false);
      }
      if (WaitUntil([&] { return !(Text = QGuiApplication::clipboard()->text(QClipboard::Selection)).isEmpty(); }, 700))
        break;
    }
    if (!Text.isEmpty()) break;
  }
  XTest::Tap(Key);
  WaitUntil([&] { return !FindXWindow(Title); }, 5000);
  return Text;
}

// The download dialog's caption: "下载" and the host of the links these tests show.
const QString DialogTitle = QStringLiteral("下载 - 127.0.0.1");

TXWindow MainWindow() { return WaitForXWindow(MainTitle); }

void Quit(TInstalledProgram& Program) {
  const TXWindow Main = MainWindow();
  ASSERT_TRUE(Main);
  XTest::Click(At(Main, MainExit));
  EXPECT_TRUE(Program.Process().waitForFinished(10000));
  EXPECT_EQ(Program.Process().exitCode(), 0);
}

// Presses "确定" on a picture whose link leads nowhere: its download dialog reports the failed
// resolution and is cancelled.
void ConfirmAnUnreachableLink() {
  XTest::Click(At(MainWindow(), MainConfirm));
  const TXWindow Dialog = WaitForXWindow(DialogTitle);
  ASSERT_TRUE(Dialog);
  EXPECT_TRUE(ReadAndAnswerBox(QStringLiteral("错误"), XK_Return).contains(QStringLiteral("解析下载地址错误!")));
  XTest::Click(At(Dialog, DialogCancel));
  EXPECT_TRUE(WaitUntil([] { return !FindXWindow(DialogTitle); }));
}

std::string Body() {
  std::string Bytes(300000, '\0');
  for (size_t I = 0; I < Bytes.size(); ++I) Bytes[I] = static_cast<char>((I * 131 + I / 7) & 0xFF);
  return Bytes;
}

// Over https, with a certificate the session trusts (SSL_CERT_FILE); the code holds a label before the
// link and the scheme in capitals, as codes are printed.
TEST(EndToEnd, FromACodeOnTheScreenToTheFileOnDisk) {
  const TTestCertificate Certificate;
  THttpServer Server(
      [](const TRequest& R) {
        if (R.Target == "/go") return Redirect(302, "/files/app.bin");
        if (R.Target == "/files/app.bin") return Answer(200, Body());
        return Answer(404, "");
      },
      Certificate);
  TInstalledProgram Program({}, [&](QProcessEnvironment& Environment) {
    Environment.insert("SSL_CERT_FILE", QString::fromStdString(Certificate.CertFile()));
  });
  ASSERT_TRUE(MainWindow());
  TPage Page;
  Page.Show("下载地址:HTTPS" + Server.Url("/go").substr(5));
  ASSERT_NO_FATAL_FAILURE(Capture(Page.Code()));

  TXWindow Main = MainWindow();
  ASSERT_TRUE(Main);
  XTest::Click(At(Main, MainConfirm));
  const TXWindow Dialog = WaitForXWindow(DialogTitle);
  ASSERT_TRUE(Dialog);
  // "下载" is enabled once the name and size are in; press it until the download has begun.
  WaitUntil(
      [&] {
        XTest::Click(At(Dialog, DialogDownload));
        QTest::qWait(300);
        return bool(FindXWindow(QStringLiteral("恭喜")));
      },
      20000);
  EXPECT_TRUE(
      ReadAndAnswerBox(QStringLiteral("恭喜"), XK_Escape).contains(QStringLiteral("文件下载完成!是否打开文件?")));
  EXPECT_TRUE(WaitUntil([] { return !FindXWindow(DialogTitle); }));
  // The main window has the focus again, not another program's window.
  EXPECT_TRUE(WaitUntil([] { return ActiveXWindowTitle() == MainTitle; }, 3000)) << ActiveXWindowTitle().toStdString();

  // Installed, whatever the prefix, the program writes into the user's folders, nothing beside itself.
  QFile File(Program.Path("home/Downloads/app.bin"));
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  EXPECT_TRUE(File.readAll().toStdString() == Body());
  EXPECT_TRUE(QFile::exists(Program.Path("home/.local/share/ZhuQingTing_QRCode/temp.bmp")));
  EXPECT_EQ(QDir(Program.Prefix() + "/bin").entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList{"ZhuQingTing_QRCode"});
  Quit(Program);
}

TEST(EndToEnd, ARefusedLinkAndAFailedResolutionShowTheirBoxes) {
  TInstalledProgram Program;
  ASSERT_TRUE(MainWindow());
  TPage Page;

  Page.Show("http://127.0.0.1:1/app.apk");  // nobody listens there
  ASSERT_NO_FATAL_FAILURE(Capture(Page.Code()));
  ASSERT_NO_FATAL_FAILURE(ConfirmAnUnreachableLink());

  Page.Show("market://details?id=app");
  ASSERT_NO_FATAL_FAILURE(Capture(Page.Code()));
  XTest::Click(At(MainWindow(), MainConfirm));
  const QString Refusal = ReadAndAnswerBox(QStringLiteral("很遗憾~"), XK_Return);
  EXPECT_TRUE(Refusal.contains(QStringLiteral("这个二维码使用了私有协议,本工具无法支持!"))) << Refusal.toStdString();
  Quit(Program);
}

bool OverlayOpen() { return bool(FindXWindow(QStringLiteral("截图助手"))); }

// Asks the running copy for a capture with --capture: taken at once, the overlay opens, and Esc ends it.
void CaptureByCommand(const TInstalledProgram& Program) {
  EXPECT_EQ(Program.Run({"--capture"}), 0);
  ASSERT_TRUE(WaitForXWindow(QStringLiteral("截图助手")));
  QTest::qWait(300);
  XTest::Tap(XK_Escape);
  EXPECT_TRUE(WaitUntil([] { return !OverlayOpen(); }));
}

TEST(EndToEnd, TheCaptureCommandReachesTheRunningCopyOrStartsOne) {
  {
    TInstalledProgram Program;
    ASSERT_TRUE(MainWindow());
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Program.SocketPath()); }));
    {
      QLocalSocket Stranger;  // anything but the request is ignored
      Stranger.connectToServer(Program.SocketPath());
      ASSERT_TRUE(Stranger.waitForConnected(3000));
      Stranger.write("format c:\n");
      Stranger.waitForBytesWritten(3000);
    }
    QTest::qWait(500);
    EXPECT_FALSE(OverlayOpen());
    EXPECT_EQ(Program.Run({"--capture"}), 0);  // returns at once
    ASSERT_TRUE(WaitForXWindow(QStringLiteral("截图助手")));
    QTest::qWait(300);
    XTest::Tap(XK_Escape);
    EXPECT_TRUE(WaitUntil([] { return !OverlayOpen(); }));
    // The request is handed over before any GUI starts: a client that could not even open the display
    // (no X authority) still gets it to the running copy.
    EXPECT_EQ(Program.Run({"--capture"}, [](QProcessEnvironment& E) { E.insert("XAUTHORITY", "/nonexistent"); }), 0);
    ASSERT_TRUE(WaitForXWindow(QStringLiteral("截图助手")));
    QTest::qWait(300);
    XTest::Tap(XK_Escape);
    EXPECT_TRUE(WaitUntil([] { return !OverlayOpen(); }));
    Quit(Program);
  }
  TInstalledProgram Started({"--capture"});  // none runs: this one starts and captures
  ASSERT_TRUE(WaitForXWindow(QStringLiteral("截图助手")));
  QTest::qWait(300);
  XTest::Tap(XK_Escape);
  EXPECT_TRUE(WaitUntil([] { return !OverlayOpen(); }));
  Quit(Started);
}

// A running copy that is stopped (or hung) takes no request: a capture asked of it ends within its
// bound, says so and exits non-zero, also when the copy's queue of connections is full; none starts
// a copy of its own. Once the copy goes on, requests are taken again.
TEST(EndToEnd, AStoppedRunningCopyIsReportedNotWaitedFor) {
  TInstalledProgram Program;
  ASSERT_TRUE(MainWindow());
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Program.SocketPath()); }));
  const qint64 Pid = Program.Process().processId();
  ASSERT_EQ(::kill(pid_t(Pid), SIGSTOP), 0);
  const auto AskAndExpectRefusal = [&] {
    const auto Client = Program.StartAnother({"--capture"});
    ASSERT_TRUE(Client->waitForFinished(30000));
    EXPECT_EQ(Client->exitCode(), 1);
    EXPECT_TRUE(Client->readAllStandardError().contains("did not take the request"));
  };
  AskAndExpectRefusal();
  // What 64 requests of earlier presses leave behind: a queue the stopped copy never empties.
  std::vector<int> Waiting;
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  const QByteArray Path = QFile::encodeName(Program.SocketPath());
  std::memcpy(Address.sun_path, Path.constData(), size_t(Path.size()));
  for (int I = 0; I < 80; ++I) {
    const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (::connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
      ::close(Fd);
      break;
    }
    Waiting.push_back(Fd);
  }
  EXPECT_LT(Waiting.size(), 80u);  // the queue is full
  AskAndExpectRefusal();
  for (const int Fd : Waiting) ::close(Fd);
  ASSERT_EQ(::kill(pid_t(Pid), SIGCONT), 0);
  ASSERT_NO_FATAL_FAILURE(CaptureByCommand(Program));
  EXPECT_TRUE(WaitUntil([] { return CountXWindows(MainTitle) == 1; })) << CountXWindows(MainTitle);
  Quit(Program);
}

// A runtime folder whose path leaves no room in a socket address for the socket's name: the private
// folder in the temporary folder serves instead, and a request reaches the running copy.
TEST(EndToEnd, ALongRuntimeFolderStillGivesOneRunningCopy) {
  QTemporaryDir Dir;
  QString Runtime = Dir.filePath(QStringLiteral("runtime-"));
  Runtime += QString(std::max<qsizetype>(1, 75 - Runtime.size()), QLatin1Char('r'));
  ASSERT_TRUE(QDir().mkpath(Runtime));
  QFile::setPermissions(Runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  TInstalledProgram Program({},
                            [&](QProcessEnvironment& Environment) { Environment.insert("XDG_RUNTIME_DIR", Runtime); });
  ASSERT_TRUE(MainWindow());
  QTest::qWait(500);
  ASSERT_NO_FATAL_FAILURE(CaptureByCommand(Program));
  EXPECT_EQ(CountXWindows(MainTitle), 1);
  Quit(Program);
}

// Another session of the same user (here a second X server) has its own running copy: a capture asked
// for there is never served on this session's screen.
TEST(EndToEnd, EachDesktopSessionHasItsOwnRunningCopy) {
  QProcess Server;  // the other session's display
  Server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
  ASSERT_TRUE(WaitUntil([&] { return Server.canReadLine(); }, 10000));
  const QString Other = QStringLiteral(":") + QString::fromLatin1(Server.readLine()).trimmed();
  TInstalledProgram Program;
  ASSERT_TRUE(MainWindow());
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Program.SocketPath()); }));
  QProcessEnvironment There = Program.Process().processEnvironment();
  There.insert("DISPLAY", Other);
  QProcess Elsewhere;
  Elsewhere.setProcessEnvironment(There);
  Elsewhere.start(Program.Program(), {"--capture"});
  // It becomes that session's running copy and captures there: it goes on running, and this session's
  // copy opens no overlay.
  EXPECT_FALSE(Elsewhere.waitForFinished(3000)) << Elsewhere.readAllStandardError().toStdString();
  EXPECT_FALSE(OverlayOpen());
  Elsewhere.kill();
  Elsewhere.waitForFinished(3000);
  Server.terminate();
  Server.waitForFinished(3000);
  Quit(Program);
}

// Many clients at once, each holding a connection, from a program that may open only 64 files: the
// running copy serves a few, closes the rest, and goes on listening.
TEST(EndToEnd, TheCaptureSocketKeepsListeningThroughABurstOfClients) {
  TInstalledProgram Program({}, {}, false);
  QProcess& Limited = Program.Process();
  Limited.start("prlimit", {"--nofile=64:64", "--", Program.Program()});
  ASSERT_TRUE(MainWindow());
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Program.SocketPath()); }));
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  const QByteArray Path = QFile::encodeName(Program.SocketPath());
  std::memcpy(Address.sun_path, Path.constData(), size_t(Path.size()));
  std::vector<int> Clients;
  for (int I = 0; I < 200; ++I) {
    const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address);
    Clients.push_back(Fd);
  }
  QTest::qWait(1000);
  for (const int Fd : Clients) ::close(Fd);
  EXPECT_TRUE(QFile::exists(Program.SocketPath()));
  EXPECT_EQ(Program.Run({"--capture"}), 0);  // handed to the running copy, not a copy of its own
  ASSERT_TRUE(WaitForXWindow(QStringLiteral("截图助手")));
  QTest::qWait(300);
  XTest::Tap(XK_Escape);
  EXPECT_TRUE(WaitUntil([] { return !OverlayOpen(); }));
  ASSERT_TRUE(MainWindow());
  EXPECT_EQ(CountXWindows(MainTitle), 1);
  Quit(Program);
}

// A copy started beside the running one claims no hotkey; once the running one has ended it takes
// over: F1 and the requests of other copies reach it.
TEST(EndToEnd, ASecondCopyTakesOverTheHotkeyWhenTheFirstEnds) {
  TInstalledProgram Program;
  ASSERT_TRUE(MainWindow());
  const auto Second = Program.StartAnother({});
  ASSERT_TRUE(WaitUntil([] { return CountXWindows(MainTitle) == 2; }));
  Program.Process().terminate();
  ASSERT_TRUE(Program.Process().waitForFinished(10000));
  ASSERT_TRUE(WaitUntil([] { return CountXWindows(MainTitle) == 1; }));
  bool Captured = false;
  for (int Try = 0; Try < 20 && !Captured; ++Try) {
    XTest::Tap(XK_F1);
    Captured = bool(WaitForXWindow(QStringLiteral("截图助手"), 500));
  }
  ASSERT_TRUE(Captured);
  QTest::qWait(300);
  XTest::Tap(XK_Escape);
  EXPECT_TRUE(WaitUntil([] { return !OverlayOpen(); }));
  ASSERT_NO_FATAL_FAILURE(CaptureByCommand(Program));
  XTest::Click(At(MainWindow(), MainExit));
  EXPECT_TRUE(Second->waitForFinished(10000));
}

// Two requests at the same moment with no copy running start one copy, which does the capture once.
TEST(EndToEnd, TwoCaptureCommandsAtOnceStartOneCopy) {
  TInstalledProgram Program({}, {}, false);
  const auto First = Program.StartAnother({"--capture"});
  const auto Second = Program.StartAnother({"--capture"});
  ASSERT_TRUE(WaitForXWindow(QStringLiteral("截图助手")));
  // The copy that lost hands its request over and ends.
  EXPECT_TRUE(
      WaitUntil([&] { return First->state() == QProcess::NotRunning || Second->state() == QProcess::NotRunning; }));
  QProcess& Loser = First->state() == QProcess::NotRunning ? *First : *Second;
  QProcess& Winner = &Loser == First.get() ? *Second : *First;
  EXPECT_EQ(Loser.exitCode(), 0);
  QTest::qWait(1000);
  EXPECT_EQ(CountXWindows(QStringLiteral("截图助手")), 1);
  XTest::Tap(XK_Escape);
  EXPECT_TRUE(WaitUntil([] { return !OverlayOpen(); }));
  ASSERT_TRUE(MainWindow());
  EXPECT_EQ(CountXWindows(MainTitle), 1);
  XTest::Click(At(MainWindow(), MainExit));
  EXPECT_TRUE(Winner.waitForFinished(10000));
}

// Without a runtime folder the socket goes into a folder of the user's own in the temporary folder;
// one that is not private, or not the user's, is never used: a private folder of a name nobody can
// take first stands in for it.
TEST(EndToEnd, WithoutARuntimeFolderTheSocketLivesInAPrivateFolderOfTheUsers) {
  const auto NoRuntimeFolder = [](const QString& Temp) {
    return [Temp](QProcessEnvironment& E) {
      E.remove("XDG_RUNTIME_DIR");
      E.insert("TMPDIR", Temp);
    };
  };
  {
    QTemporaryDir Temp;
    const QString Folder = Temp.filePath(QStringLiteral("zhuqingting-qrcode-%1").arg(::getuid()));
    TInstalledProgram Program({}, NoRuntimeFolder(Temp.path()));
    ASSERT_TRUE(MainWindow());
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Folder + "/" + SessionFileName(QStringLiteral("socket"))); }));
    struct stat S {};
    ASSERT_EQ(::lstat(QFile::encodeName(Folder).constData(), &S), 0);
    EXPECT_EQ(S.st_mode & 0777, 0700u);
    ASSERT_NO_FATAL_FAILURE(CaptureByCommand(Program));
    Quit(Program);
    // Nothing is wrong: the program says nothing (Qt would announce its own fallback folder).
    EXPECT_EQ(Program.Process().readAllStandardError().toStdString(), "");
  }
  // A folder of that name that others may enter, or (as root) that another user owns.
  std::vector<std::function<void(const QByteArray&)>> Spoilers{
      [](const QByteArray& F) { ::chmod(F.constData(), 0777); }};
  if (::getuid() == 0)
    Spoilers.push_back([](const QByteArray& F) { EXPECT_EQ(::chown(F.constData(), 65534, 65534), 0); });
  for (const auto& Spoil : Spoilers) {
    QTemporaryDir Temp;
    const QString Folder = Temp.filePath(QStringLiteral("zhuqingting-qrcode-%1").arg(::getuid()));
    ASSERT_TRUE(QDir().mkpath(Folder));
    Spoil(QFile::encodeName(Folder));
    TInstalledProgram Program({}, NoRuntimeFolder(Temp.path()));
    ASSERT_TRUE(MainWindow());
    QTest::qWait(500);
    EXPECT_EQ(QDir(Folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList());
    // The single-copy guard still holds, in a private folder the squatter could not make: the running
    // copy answers, and a second start finds it too.
    ASSERT_NO_FATAL_FAILURE(CaptureByCommand(Program));
    EXPECT_EQ(CountXWindows(MainTitle), 1);
    Quit(Program);
  }
}

// "Open with": a picture named on the command line is shown by the copy that starts, or by the one that
// runs; what is not a regular file gets the same message as an unreadable picture, and blocks nothing.
TEST(EndToEnd, APictureNamedOnTheCommandLineIsShownByTheRunningCopy) {
  TInstalledProgram Program({}, {}, false);
  const QString Refused = Program.Path("refused.png"), Link = Program.Path("link.png"), Pipe = Program.Path("pipe.png");
  ASSERT_TRUE(MakeQrImage("market://details?id=app", 4).save(Refused));
  ASSERT_TRUE(MakeQrImage("http://127.0.0.1:1/app.apk", 4).save(Link));
  ASSERT_EQ(::mkfifo(QFile::encodeName(Pipe).constData(), 0600), 0);
  Program.Process().start(Program.Program(), {Refused});
  ASSERT_TRUE(MainWindow());
  XTest::Click(At(MainWindow(), MainConfirm));
  EXPECT_TRUE(ReadAndAnswerBox(QStringLiteral("很遗憾~"), XK_Return).contains(QStringLiteral("私有协议")));

  EXPECT_EQ(Program.Run({Pipe}), 0);
  EXPECT_TRUE(
      ReadAndAnswerBox(QStringLiteral("错误"), XK_Return).contains(QStringLiteral("无法读取这个文件中的图片!")));
  EXPECT_EQ(Program.Run({Link}), 0);
  ASSERT_NO_FATAL_FAILURE(ConfirmAnUnreachableLink());
  EXPECT_EQ(CountXWindows(MainTitle), 1);
  Quit(Program);
}

// Installed system-wide and run as root, who could write there, the program still writes only into
// the user's folders.
TEST(EndToEnd, InstalledSystemWideTheProgramWritesOnlyIntoTheUsersFolders) {
  if (::getuid() != 0) GTEST_SKIP() << "installing under /opt needs root";
  QTemporaryDir Opt(QStringLiteral("/opt/zqt-test-XXXXXX"));
  ASSERT_TRUE(Opt.isValid());
  TInstalledProgram Program({}, {}, false, Opt.path());
  const QString Picture = Program.Path("code.png");
  ASSERT_TRUE(MakeQrImage("market://details?id=app", 4).save(Picture));
  Program.Process().start(Program.Program(), {Picture});
  ASSERT_TRUE(MainWindow());
  XTest::Click(At(MainWindow(), MainConfirm));
  EXPECT_TRUE(ReadAndAnswerBox(QStringLiteral("很遗憾~"), XK_Return).contains(QStringLiteral("私有协议")));
  EXPECT_TRUE(QFile::exists(Program.Path("home/.local/share/ZhuQingTing_QRCode/temp.bmp")));
  EXPECT_EQ(QDir(Opt.path() + "/bin").entryList(QDir::Files), QStringList{"ZhuQingTing_QRCode"});
  Quit(Program);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new TDesktop);  // gtest owns it
  return RUN_ALL_TESTS();
}
