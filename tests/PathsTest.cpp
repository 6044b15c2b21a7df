// Which program folders count as installed system-wide.
#include "toolkit/Paths.h"

#include <gtest/gtest.h>

TEST(Paths, SystemFoldersAreTheSystemsPrefixes) {
  const struct {
    const char* Folder;
    bool System;
  } Cases[] = {
      {"/usr/bin", true},
      {"/usr/local/bin", true},
      {"/opt/zhuqingting/bin", true},
      {"/bin", true},
      {"/snap/zqt/1/usr/bin", true},
      {"/usr/bin/", true},
      {"/home/user/build/bin", false},
      {"/tmp/prefix/bin", false},
      {"/usr2/bin", false},
      {"/optional/bin", false},
      {"/work/usr/bin", false},
  };
  for (const auto& C : Cases) EXPECT_EQ(IsSystemFolder(QString::fromLatin1(C.Folder)), C.System) << C.Folder;
}
