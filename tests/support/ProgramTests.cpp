#include "tests/support/ProgramTests.h"

#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"
#include "toolkit/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

void TakeAsMainForm(TVzMainFrm& Form) {
  static const QTemporaryDir Own;
  VzMainFrm = &Form;
  PictureFileName = Own.filePath(QStringLiteral("temp.bmp"));
}

namespace {
// A message box that no step of the test answers would keep the test program waiting in its modal
// loop until the run's time bound: one left open a minute fails the test, naming its text, and is
// closed, so that the run goes on.
class TUnansweredBoxCloser {
public:
  TUnansweredBoxCloser() {
    QObject::connect(&FPoll, &QTimer::timeout, [this] { Check(); });
    FPoll.start(1000);
  }

private:
  static constexpr int LongestOpenMs = 60000;
  void Check() {
    auto* const Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (Box != FBox) {
      FBox = Box;
      FOpen.start();
      return;
    }
    if (!Box || FOpen.elapsed() < LongestOpenMs) return;
    ADD_FAILURE() << "a message box stayed open " << LongestOpenMs / 1000 << " s without an answer: \""
                  << Box->windowTitle().toStdString() << "\" \"" << Box->text().toStdString() << '"';
    Box->reject();
    FBox = nullptr;
  }
  QTimer FPoll;
  QPointer<QMessageBox> FBox;
  QElapsedTimer FOpen;
};
}  // namespace

int RunProgramTests(int argc, char** argv, const std::function<std::optional<int>(int, char**)>& ChildMode) {
  TApplication App(argc, argv);
  InitApplication(App);
  if (ChildMode)
    if (const std::optional<int> Result = ChildMode(argc, argv)) return *Result;
  TRecordingShell Desktop;
  const TUnansweredBoxCloser Closer;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
