// The command line, read before anything needs a display: run the program without one.
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

struct TRun {
  int ExitCode = -1;
  QString Out, Err;
};

TRun RunProgram(const QStringList& Arguments) {
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) Environment.remove(Name);
  QProcess Program;
  Program.setProcessEnvironment(Environment);
  Program.start(ZQT_PROGRAM, Arguments);
  TRun Result;
  if (!Program.waitForFinished(10000)) {
    Program.kill();
    Program.waitForFinished();
    return Result;
  }
  Result.ExitCode = Program.exitStatus() == QProcess::NormalExit ? Program.exitCode() : -1;
  Result.Out = QString::fromLocal8Bit(Program.readAllStandardOutput());
  Result.Err = QString::fromLocal8Bit(Program.readAllStandardError());
  return Result;
}

// Without any display the program says so, and how to run it, instead of Qt's abort.
TEST(CommandLine, NoDisplayIsSaidPlainly) {
  for (const QStringList& Arguments : {QStringList{}, QStringList{"picture.png"}}) {
    const TRun Run = RunProgram(Arguments);
    EXPECT_EQ(Run.ExitCode, 1) << Run.Err.toStdString();
    EXPECT_TRUE(Run.Err.startsWith("ZhuQingTing_QRCode: there is no display")) << Run.Err.toStdString();
    EXPECT_TRUE(Run.Err.contains("xvfb-run ZhuQingTing_QRCode")) << Run.Err.toStdString();
  }
}

TEST(CommandLine, HelpAndVersionPrintWithoutADisplay) {
  for (const char* Option : {"--help", "-h"}) {
    const TRun Help = RunProgram({Option});
    EXPECT_EQ(Help.ExitCode, 0) << Option;
    EXPECT_TRUE(Help.Out.startsWith("Usage: ZhuQingTing_QRCode [options] [PICTURE]\n") &&
                Help.Out.contains("--capture") && Help.Out.contains("PICTURE") && Help.Out.contains("--version"))
        << Help.Out.toStdString();
    EXPECT_EQ(Help.Err, QString());
  }
  const TRun Version = RunProgram({"--version"});
  EXPECT_EQ(Version.ExitCode, 0);
  EXPECT_EQ(Version.Out, QStringLiteral("ZhuQingTing_QRCode %1\n").arg(ZQT_VERSION));
  EXPECT_EQ(Version.Err, QString());
}

// A mistaken command line gets a clear message and a failure, and starts nothing (no display is needed
// to say so).
TEST(CommandLine, MistakesAreReportedAndStartNothing) {
  const struct {
    QStringList Arguments;
    const char* Message;
  } Cases[] = {
      {{"--bogus"}, "Unknown option 'bogus'."},
      {{"-x"}, "Unknown option 'x'."},
      {{"a.png", "b.png"}, "only one picture at a time"},
      {{"--capture", "a.png"}, "--capture takes no picture"},
  };
  for (const auto& C : Cases) {
    const TRun R = RunProgram(C.Arguments);
    EXPECT_EQ(R.ExitCode, 2) << C.Arguments.join(' ').toStdString();
    EXPECT_EQ(R.Out, QString());
    EXPECT_EQ(R.Err, QStringLiteral("ZhuQingTing_QRCode: %1\nTry 'ZhuQingTing_QRCode --help'.\n").arg(C.Message));
  }
}

// Qt's own options are the application object's: they are let through, with their values, and what
// follows them is read as usual (here, the version, which needs no display).
TEST(CommandLine, QtsOwnOptionsAreLetThrough) {
  const QStringList Cases[] = {
      {"-platform", "offscreen", "--version"},
      {"--platform=offscreen", "--version"},
      {"-display", ":99", "-qwindowtitle", "T", "--version"},
      {"-reverse", "-style", "Fusion", "--version"},
  };
  for (const QStringList& Arguments : Cases) {
    const TRun R = RunProgram(Arguments);
    EXPECT_EQ(R.ExitCode, 0) << Arguments.join(' ').toStdString();
    EXPECT_EQ(R.Out, QStringLiteral("ZhuQingTing_QRCode %1\n").arg(ZQT_VERSION)) << Arguments.join(' ').toStdString();
    EXPECT_EQ(R.Err, QString());
  }
  const TRun Both = RunProgram({"-platform", "offscreen", "a.png", "b.png"});  // the rest is still checked
  EXPECT_EQ(Both.ExitCode, 2);
  EXPECT_TRUE(Both.Err.contains("only one picture at a time")) << Both.Err.toStdString();
}

}  // namespace
