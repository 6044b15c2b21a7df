#include "tests/support/ProgramTests.h"

#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"
#include "toolkit/Application.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

void TakeAsMainForm(TVzMainFrm& Form) {
  static const QTemporaryDir Own;
  VzMainFrm = &Form;
  PictureFileName = Own.filePath(QStringLiteral("temp.bmp"));
}

int RunProgramTests(int argc, char** argv, const std::function<std::optional<int>(int, char**)>& ChildMode) {
  TApplication App(argc, argv);
  InitApplication(App);
  if (ChildMode)
    if (const std::optional<int> Result = ChildMode(argc, argv)) return *Result;
  TRecordingShell Desktop;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
