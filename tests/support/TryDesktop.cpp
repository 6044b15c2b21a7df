// zqt-try: the tests' own input and screenshot helpers, for trying the program by hand on a headless
// test desktop (tests/try-desktop.sh starts it as "zqt-try shell").
//   zqt-try shell [BASH ARGUMENTS]   starts the program, then a shell with zqt-try on its PATH
//   zqt-try show FILE.png            the picture in a window of its own on the desktop (a code to capture)
//   zqt-try shot FILE.png            the desktop as the program's capture sees it (one file per monitor)
//   zqt-try click X Y [right]        a click at desktop (logical) pixel X,Y
//   zqt-try dblclick X Y             a double-click (sway)
//   zqt-try drag X1 Y1 X2 Y2         a drag with the left button (sway)
//   zqt-try key NAME                 a key press: F1, Escape, Return (sway: any name wtype knows)
#include "desktop/ScreenGrab.h"
#include "tests/support/KWinInput.h"
#include "tests/support/WaylandPointer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QTemporaryFile>
#include <QThread>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <vector>

namespace {

bool OnKWin() { return qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE")); }

int Fail(const char* Text) {
  std::fprintf(stderr, "zqt-try: %s\n", Text);
  return 2;
}

QPoint Point(const QStringList& A, int At) { return QPoint(A.value(At).toInt(), A.value(At + 1).toInt()); }

int Shell(const QStringList& Arguments) {
  const QString Here = QCoreApplication::applicationDirPath();
  const QString Program = qEnvironmentVariable("ZQT_INSTALLED", Here + QStringLiteral("/ZhuQingTing_QRCode"));
  if (!QProcess::startDetached(Program, {})) return Fail("the program did not start");
  if (qEnvironmentVariableIsSet("SWAYSOCK"))  // F1 bound as the README tells a sway user to bind it
    QProcess::execute(QStringLiteral("swaymsg"),
                      {QStringLiteral("bindsym"), QStringLiteral("F1"), QStringLiteral("exec"),
                       QStringLiteral("'%1' --capture").arg(Program)});
  qputenv("PATH", (Here + QLatin1Char(':') + qEnvironmentVariable("PATH")).toLocal8Bit());
  std::printf("The program runs on this desktop. zqt-try (see zqt-try help) drives it; exit ends the desktop.\n");
  std::fflush(stdout);
  // Tried by hand: the shell gets a terminal of its own, through script, as the desktop's session has none
  // (job control, Ctrl+C to the shell's command, not to the script that holds the desktop).
  std::vector<QByteArray> Words{"bash"};
  if (Arguments.isEmpty() && ::isatty(STDIN_FILENO)) {
    qputenv("SHELL", "/bin/bash");
    Words = {"script", "--quiet", "--return", "--command", "bash", "/dev/null"};
  }
  for (const QString& A : Arguments) Words.push_back(A.toLocal8Bit());
  std::vector<char*> Argv;
  for (QByteArray& W : Words) Argv.push_back(W.data());
  Argv.push_back(nullptr);
  ::execvp(Argv[0], Argv.data());
  return Fail("no bash");
}

// The picture on white, at the top left of its window (desktops put the program's own window in the
// middle), as large as it is. It says "shown" once the desktop has asked for the frame after the first,
// so the first is on the screen.
class TPictureWindow : public QRasterWindow {
public:
  explicit TPictureWindow(QImage Picture) : FPicture(std::move(Picture)) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter P(this);
    P.fillRect(QRect(QPoint(), size()), Qt::white);
    P.drawImage(Margin, Margin, FPicture);
    if (!FAsked) {
      FAsked = true;
      requestUpdate();
    }
  }
  bool event(QEvent* Event) override {
    if (Event->type() == QEvent::UpdateRequest && FAsked && !FSaid) {
      std::printf("shown\n");  // the caller waits for this line
      std::fflush(stdout);
      FSaid = true;
    }
    return QRasterWindow::event(Event);
  }

public:
  static constexpr int Margin = 20;

private:
  QImage FPicture;
  bool FAsked = false;
  bool FSaid = false;
};

int ShowWindow(const QString& File) {
  const QImage Picture(File);
  TPictureWindow Window(Picture);
  Window.setTitle(QStringLiteral("zqt-try: ") + QFileInfo(File).fileName());
  Window.resize(Picture.size() + 2 * QSize(TPictureWindow::Margin, TPictureWindow::Margin));
  Window.show();
  return QGuiApplication::exec();
}

// Starts the window in a process of its own and returns once it has painted, so the shell goes on.
int Show(const QString& File) {
  if (QImage(File).isNull()) return Fail("cannot read the picture");
  QTemporaryFile Said;
  if (!Said.open()) return Fail("no temporary file");
  QProcess Window;
  Window.setProgram(QCoreApplication::applicationFilePath());
  Window.setArguments({QStringLiteral("show-window"), QFileInfo(File).absoluteFilePath()});
  Window.setStandardOutputFile(Said.fileName());
  if (!Window.startDetached()) return Fail("the window did not start");
  QElapsedTimer Waited;
  Waited.start();
  while (!Said.readAll().contains("shown")) {
    if (Waited.hasExpired(15000)) return Fail("the window was not shown within 15 s");
    QThread::msleep(50);
    Said.seek(0);
  }
  return 0;
}

int Shot(const QString& File) {
  const TDesktopGrab Grab = GrabDesktop();
  if (Grab.Monitors.empty()) return Fail(Grab.NeedsPermission ? "the desktop asks for permission" : "no picture");
  const QFileInfo Info(File);
  for (size_t I = 0; I < Grab.Monitors.size(); ++I) {
    const QString Name =
        I == 0 ? File
               : Info.dir().filePath(QStringLiteral("%1-%2.%3").arg(Info.completeBaseName()).arg(I).arg(Info.suffix()));
    const TMonitorPicture& M = Grab.Monitors[I];
    if (!M.Picture.save(Name)) return Fail("cannot write the picture");
    std::printf("%s: monitor at %d,%d %dx%d (%dx%d device pixels), through %s\n", qPrintable(Name), M.Geometry.x(),
                M.Geometry.y(), M.Geometry.width(), M.Geometry.height(), M.Picture.width(), M.Picture.height(),
                qPrintable(Grab.Source));
  }
  return 0;
}

int KWinCommand(const QStringList& A) {
  TKWinInput Input;
  if (!Input.Available()) return Fail("KWin offers no fake input to this program");
  static const std::map<QString, std::uint32_t> Keys{
      {"F1", TKWinInput::KeyF1}, {"Escape", TKWinInput::KeyEsc}, {"Esc", TKWinInput::KeyEsc}, {"Return", 28}};
  if (A[0] == "key") {
    const auto Key = Keys.find(A.value(1));
    if (Key == Keys.end()) return Fail("on KWin only F1, Escape and Return");
    Input.Key(Key->second);
  } else if (A[0] == "click") {
    Input.Click(Point(A, 1), A.value(3) == "right");
  } else {
    return Fail("on KWin only click and key");
  }
  return 0;
}

int SwayCommand(const QStringList& A) {
  if (A[0] == "key") return QProcess::execute(QStringLiteral("wtype"), {QStringLiteral("-k"), A.value(1)});
  TWaylandPointer Pointer;
  if (!Pointer.Available()) return Fail("this desktop offers no virtual pointer");
  if (A[0] == "click")
    Pointer.Click(Point(A, 1), A.value(3) == "right");
  else if (A[0] == "dblclick")
    Pointer.DoubleClick(Point(A, 1));
  else if (A[0] == "drag")
    Pointer.Drag(Point(A, 1), Point(A, 3));
  else if (A[0] == "move")
    Pointer.MoveTo(Point(A, 1));
  else
    return Fail("unknown command (zqt-try help)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication App(argc, argv);
  const QStringList A = App.arguments().mid(1);
  if (A.isEmpty() || A[0] == "help") {
    std::printf(
        "zqt-try shell | show FILE.png | shot FILE.png | click X Y [right] | dblclick X Y | drag X1 Y1 X2 Y2 | move X "
        "Y | key NAME\n");
    return A.isEmpty() ? 2 : 0;
  }
  if (A[0] == "shell") return Shell(A.mid(1));
  if (A[0] == "shot") return A.size() == 2 ? Shot(A[1]) : Fail("shot FILE.png");
  if (A[0] == "show") return A.size() == 2 ? Show(A[1]) : Fail("show FILE.png");
  if (A[0] == "show-window") return ShowWindow(A.value(1));
  return OnKWin() ? KWinCommand(A) : SwayCommand(A);
}
