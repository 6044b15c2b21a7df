#include "tests/support/ProgramTests.h"

#include "main/uVzMainFrm.h"
#include "platform/Application.h"
#include "tests/support/Gui.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <gtest/gtest.h>

int RunProgramTests(int argc, char** argv, const std::function<std::optional<int>(int, char**)>& ChildMode) {
  TApplication App(argc, argv);
  InitApplication(App);
  if (ChildMode)
    if (const std::optional<int> Result = ChildMode(argc, argv)) return *Result;
  TRecordingShell Desktop;
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer the program takes so long over a click (a full-screen repaint) that the
  // second click of a test's double-click comes later than the usual interval allows.
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(2000);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
