// Which program folders count as installed: told by the layout an install creates, whatever the prefix.
#include "toolkit/Paths.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Paths, AnInstallIsToldByItsLayoutWhateverThePrefix) {
  const struct {
    QStringList Folders;  // made under a fresh prefix
    const char* Program;  // the program's folder, under the prefix
    bool Installed;
  } Cases[] = {
      {{"bin", "share/doc/zhuqingting-qrcode"}, "bin", true},             // cmake --install --prefix ~/.local
      {{"bin", "lib/x86_64-linux-gnu/zhuqingting-qrcode"}, "bin", true},  // the .deb, its documents left out
      {{"bin", "lib/zhuqingting-qrcode"}, "bin", true},
      {{"bin", "share/doc/zhuqingting-qrcode"}, "bin/", true},
      {{"bin"}, "bin", false},  // a build's bin folder
      {{"bin", "share/doc/other-program", "lib/other-program"}, "bin", false},
      {{"tools", "share/doc/zhuqingting-qrcode"}, "tools", false},  // not the layout
  };
  for (const auto& C : Cases) {
    QTemporaryDir Prefix;
    for (const QString& Folder : C.Folders) ASSERT_TRUE(QDir(Prefix.path()).mkpath(Folder));
    const QString Program = Prefix.filePath(QString::fromLatin1(C.Program));
    EXPECT_EQ(IsInstalledFolder(Program), C.Installed) << C.Folders.join(',').toStdString() << " " << C.Program;
  }
}
