// zqt-try: the tests' own input and screenshot helpers, for trying the program by hand on a headless
// test desktop (tests/try-desktop.sh starts it as "zqt-try shell").
//   zqt-try shell [BASH ARGUMENTS]   starts the program, then a shell with zqt-try on its PATH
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
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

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
  std::vector<QByteArray> Words{"bash"};
  for (const QString& A : Arguments) Words.push_back(A.toLocal8Bit());
  std::vector<char*> Argv;
  for (QByteArray& W : Words) Argv.push_back(W.data());
  Argv.push_back(nullptr);
  ::execvp("bash", Argv.data());
  return Fail("no bash");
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
        "zqt-try shell | shot FILE.png | click X Y [right] | dblclick X Y | drag X1 Y1 X2 Y2 | move X Y | key NAME\n");
    return A.isEmpty() ? 2 : 0;
  }
  if (A[0] == "shell") return Shell(A.mid(1));
  if (A[0] == "shot") return A.size() == 2 ? Shot(A[1]) : Fail("shot FILE.png");
  return OnKWin() ? KWinCommand(A) : SwayCommand(A);
}
