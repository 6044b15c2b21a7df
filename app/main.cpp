// ZhuQingTing_QRCode: gets a download link shown as a QR code on the screen onto this computer.
#include "app/CommandLine.h"
#include "desktop/CaptureCommand.h"
#include "main/uVzMainFrm.h"
#include "toolkit/Application.h"
#include "toolkit/Worker.h"

#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {
// How long a copy that lost the race to start waits for the winner to listen.
constexpr int StartingCopyWaitMs = 10000;
// How often a copy started beside the running one looks whether that one has ended.
constexpr int TakeOverPollMs = 1000;

// The exit code of a request handed to the running copy: 0 taken, 1 (said on standard error) not taken.
int Reported(TSent Sent) {
  if (Sent == TSent::Taken) return 0;
  std::fputs("ZhuQingTing_QRCode: the running copy did not take the request; it may be stopped or hung\n", stderr);
  return 1;
}

// Whether there is a display to show windows on: X11's, Wayland's, or a platform the session names.
// Without one, Qt would only abort, with a hint about a missing library.
bool DisplayKnown() {
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (!qEnvironmentVariableIsEmpty(Name)) return true;
  const QByteArray Runtime = qgetenv("XDG_RUNTIME_DIR");
  return !Runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(Runtime) + QStringLiteral("/wayland-0"));
}

QStringList ArgumentList(int argc, char** argv) {
  QStringList Arguments;
  for (int I = 0; I < argc; ++I) Arguments << QString::fromLocal8Bit(argv[I]);
  return Arguments;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("ZhuQingTing_QRCode"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ZQT_VERSION));
  const TCommandLine Line = ParseCommandLine(ArgumentList(argc, argv));
  if (Line.ExitCode) return *Line.ExitCode;
  QuietQtNotices();
  // A request for a copy that already runs goes to it before anything of a GUI starts: a key bound to
  // --capture waits for no display connection, fonts or platform plugin.
  if (Line.Command)
    if (const std::optional<TSent> Sent = HandToRunningCopy(*Line.Command)) return Reported(*Sent);
  if (!DisplayKnown()) {
    std::fputs(
        "ZhuQingTing_QRCode: there is no display to show the window on (neither DISPLAY nor\n"
        "WAYLAND_DISPLAY is set). Start it in a graphical session (X11 or Wayland), or, on a machine\n"
        "without one, under a virtual X server: xvfb-run ZhuQingTing_QRCode (package xvfb)\n",
        stderr);
    return 1;
  }
  TApplication App(argc, argv);
  // The first copy to start answers the others and holds F1; a request made while a copy runs, or
  // starts, goes to it. A copy started beside it takes both over once it has ended.
  TInstanceLock Instance;
  if (Line.Command && !Instance.Held()) {
    if (const TSent Sent = SendCommand(*Line.Command, StartingCopyWaitMs); Sent != TSent::NoCopy) return Reported(Sent);
  }
  std::unique_ptr<TCaptureServer> Server;
  const auto Serve = [&Server] {
    Server = std::make_unique<TCaptureServer>([](const TCommand& Command) {
      if (VzMainFrm) Guarded([&] { VzMainFrm->Perform(Command); });
    });
  };
  if (Instance.Held()) Serve();
  InitApplication(App);
  int Result = 0;
  {
    TVzMainFrm Form(nullptr, Instance.Held());
    QTimer TakeOver;
    QObject::connect(&TakeOver, &QTimer::timeout, [&] {
      if (!Instance.TryTake()) return;
      TakeOver.stop();
      Serve();
      Form.ClaimHotKey();
    });
    if (!Instance.Held()) TakeOver.start(TakeOverPollMs);
    VzMainFrm = &Form;
    App.SetMainForm(&Form);
    Form.show();
    if (Line.Command) QTimer::singleShot(0, &Form, [&Form, &Line] { Guarded([&] { Form.Perform(*Line.Command); }); });
    Result = App.exec();
    VzMainFrm = nullptr;
  }
  Server.reset();
  return TThread::EndProgram(Result);
}
