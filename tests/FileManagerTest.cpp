// The file manager of an X desktop, on a session bus of its own: Thunar, running as the desktop's file
// manager (its daemon holds org.freedesktop.FileManager1), as on an Xfce desktop. Started first, as the
// bus would otherwise start whichever file manager's service it finds (Nautilus, where installed).
// And the notification server of such desktops, dunst, started the same way.
#include "desktop/Notifications.h"
#include "tests/support/Gui.h"
#include "tests/support/XWindows.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

namespace {

TEST(FileManager, ShowInFolderOpensTheFilesFolderInThunar) {
  if (QStandardPaths::findExecutable(QStringLiteral("thunar")).isEmpty()) GTEST_SKIP() << "no thunar";
  const QTemporaryDir Dir;
  const QString Folder = Dir.filePath(QStringLiteral("下载的文件"));
  ASSERT_TRUE(QDir().mkpath(Folder));
  QFile File(Folder + QStringLiteral("/app.apk"));
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.close();
  QProcess Daemon;
  Daemon.start(QStringLiteral("thunar"), {QStringLiteral("--daemon")});
  ASSERT_TRUE(WaitUntil(
      [] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.FileManager1"));
      },
      20000));
  TDesktopNotifier Desktop;
  EXPECT_TRUE(Desktop.ShowInFolder(File.fileName()));
  EXPECT_TRUE(WaitForXWindow(QStringLiteral("下载的文件 - Thunar"), 30000));
  QProcess::execute(QStringLiteral("thunar"), {QStringLiteral("--quit")});
}

// A notice's body is the file's name exactly as saved, also on a server that reads markup in bodies
// (dunst): neither an entity ("&#8238;", a right-to-left override) nor a tag ("<big>") in the name
// changes what it shows. Qt's reading of the markup dunst hands to Pango stands in for Pango's.
TEST(Notifications, DunstShowsTheNameAsItIs) {
  if (QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty()) GTEST_SKIP() << "no dunst";
  const QTemporaryDir Dir;
  QFile Config(Dir.filePath(QStringLiteral("dunstrc")));
  ASSERT_TRUE(Config.open(QIODevice::WriteOnly));
  Config.write("[global]\nmarkup = full\nformat = \"%b\"\n");
  Config.close();
  QProcess Dunst;
  Dunst.start(QStringLiteral("dunst"), {QStringLiteral("-config"), Config.fileName()});
  ASSERT_TRUE(WaitUntil(
      [] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.Notifications"));
      },
      20000));
  const auto Dunstctl = [](const QString& Command) {
    QProcess Control;
    Control.start(QStringLiteral("dunstctl"), {Command});
    Control.waitForFinished(10000);
    return Control.readAllStandardOutput();
  };
  TDesktopNotifier Desktop;
  for (const QString& Name : {QStringLiteral("invoice_&#8238;fdp.apk"), QStringLiteral("<big>OFFICIAL</big>.apk"),
                              QStringLiteral("a &amp; b <i>.apk"), QStringLiteral("微信 8.0.apk")}) {
    Desktop.Notify({QStringLiteral("文件下载完成"), Name, true}, {});
    ASSERT_TRUE(WaitUntil([&] { return Dunstctl(QStringLiteral("count")).contains("displayed: 1"); }, 10000));
    Dunstctl(QStringLiteral("close"));
    const QJsonArray History = QJsonDocument::fromJson(Dunstctl(QStringLiteral("history")))
                                   .object()[QStringLiteral("data")]
                                   .toArray()[0]
                                   .toArray();
    ASSERT_FALSE(History.isEmpty()) << Name.toStdString();
    const QString Markup =
        History[0].toObject()[QStringLiteral("message")].toObject()[QStringLiteral("data")].toString();
    EXPECT_EQ(QTextDocumentFragment::fromHtml(Markup).toPlainText().toStdString(), Name.toStdString());
  }
  Dunst.terminate();
  Dunst.waitForFinished(5000);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
