// The file manager of an X desktop, on a session bus of its own: Thunar, which the bus starts for
// org.freedesktop.FileManager1, as a desktop starts it when a program asks to show a file.
#include "desktop/Notifications.h"
#include "tests/support/Gui.h"
#include "tests/support/XWindows.h"

#include <QApplication>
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
