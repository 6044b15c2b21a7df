/*
 * Turns the argument list into either a command to carry out or an exit code to end with at once.
 * Qt's own options are dropped first, since the parser would reject them as unknown, and the rest
 * goes through QCommandLineParser. Help, version and errors print their text and set ExitCode; a
 * capture or a picture sets Command; a plain start leaves both empty. No application object is
 * needed, but the application's name and version must be set beforehand, as the printed texts use
 * them.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {
void Print(FILE* Stream, const QString& Text) {
  std::fputs(Text.toLocal8Bit().constData(), Stream);
  std::fflush(Stream);
}

// The options every Qt program takes (QGuiApplication's, QApplication's and the X11 ones), with one or
// two leading dashes, a value after a space or "=": left to the application object, which reads them.
QStringList WithoutQtOptions(const QStringList& Arguments) {
  static const QStringList WithValue{"platform",      "platformpluginpath",
                                     "platformtheme", "plugin",
                                     "qmljsdebugger", "qwindowgeometry",
                                     "qwindowicon",   "qwindowtitle",
                                     "session",       "display",
                                     "geometry",      "style",
                                     "stylesheet",    "title",
                                     "name"};
  static const QStringList Alone{"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
  QStringList Rest;
  for (qsizetype I = 0; I < Arguments.size(); ++I) {
    const QString& Argument = Arguments[I];
    // The program's name stays first because the parser skips that entry. A lone "-" also stays:
    // its name is empty and in neither list.
    if (I == 0 || !Argument.startsWith(QLatin1Char('-')) || Argument == QLatin1String("--")) {
      Rest << Argument;
      continue;
    }
    QString Name = Argument.mid(Argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const bool Joined = Name.contains(QLatin1Char('='));
    Name = Name.section(QLatin1Char('='), 0, 0);
    if (WithValue.contains(Name)) {
      // "-platform xcb --style=fusion --capture" leaves only "--capture": xcb is skipped with its
      // option, while fusion is part of its own argument. A missing value at the end just ends the
      // loop.
      if (!Joined) ++I;  // its value
    } else if (!Alone.contains(Name)) {
      Rest << Argument;
    }
  }
  return Rest;
}
}  // namespace

TCommandLine ParseCommandLine(const QStringList& Arguments) {
  QCommandLineParser Parser;
  Parser.setApplicationDescription(
      QStringLiteral("竹蜻蜓二维码工具: 把屏幕上二维码里的下载链接拿到电脑上, 在这里下载文件。\n"
                     "Gets the download link of a QR code shown on the screen and downloads the file here."));
  const QCommandLineOption Help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("显示这些说明 (show this help)"));
  const QCommandLineOption Version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("显示版本 (show the version)"));
  const QCommandLineOption Capture(
      QStringLiteral("capture"),
      QStringLiteral("截取屏幕上的二维码; 程序已在运行时由它截取 (capture a QR code from the screen; the running "
                     "copy does it)"));
  Parser.addOption(Help);
  Parser.addOption(Version);
  Parser.addOption(Capture);
  Parser.addPositionalArgument(QStringLiteral("PICTURE"),
                               QStringLiteral("在主窗口中显示的二维码图片文件 (a picture file of a QR code to show)"),
                               QStringLiteral("[PICTURE]"));
  TCommandLine Line;
  // Used only before Command is set, so a failed line carries an exit code and no command.
  const auto Fail = [&](const QString& Text) {
    Print(stderr, QStringLiteral("%1: %2\n").arg(QCoreApplication::applicationName(), Text));
    Print(stderr, QStringLiteral("Try '%1 --help'.\n").arg(QCoreApplication::applicationName()));
    Line.ExitCode = 2;
    return Line;
  };
  // parse() reports errors instead of ending the process. It comes before the help check, so an
  // unknown option beside --help still gives exit code 2.
  if (!Parser.parse(WithoutQtOptions(Arguments))) return Fail(Parser.errorText());
  if (Parser.isSet(Help)) {
    // Read before the application object exists, which is where the parser looks up the program's name.
    Print(stdout, Parser.helpText().replace(QStringLiteral("<executable_name>"), QCoreApplication::applicationName()));
    Line.ExitCode = 0;
    return Line;
  }
  if (Parser.isSet(Version)) {
    Print(stdout,
          QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()));
    Line.ExitCode = 0;
    return Line;
  }
  const QStringList Pictures = Parser.positionalArguments();
  if (Pictures.size() > 1) return Fail(QStringLiteral("only one picture at a time"));
  if (Parser.isSet(Capture) && !Pictures.isEmpty()) return Fail(QStringLiteral("--capture takes no picture"));
  if (Parser.isSet(Capture)) Line.Command = TCommand{};
  // Made absolute here because the command may be handed to a running copy, whose working
  // directory can differ.
  if (!Pictures.isEmpty())
    Line.Command = TCommand{TCommand::TKind::Open, QFileInfo(Pictures.front()).absoluteFilePath()};
  return Line;
}
