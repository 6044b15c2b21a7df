// The file manager of an X desktop, on a session bus of its own: Thunar, running as the desktop's file
// manager (its daemon holds org.freedesktop.FileManager1), as on an Xfce desktop. Started first, as the
// bus would otherwise start whichever file manager's service it finds (Nautilus, where installed).
#include "desktop/Notifications.h"
#include "tests/support/Gui.h"
#include "tests/support/XWindows.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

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

}  // namespace

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
