// The global hotkey F1 under a real X server, with keys injected through XTEST.
#include "capture/uScreenFrm.h"
#include "main/uVzMainFrm.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "tests/support/Gui.h"
#include "tests/support/ProgramTests.h"
#include "tests/support/XTest.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Counts the overlays that open and cancels each with Esc once it holds the keyboard.
class TOverlayWatcher {
public:
  explicit TOverlayWatcher(std::function<void()> WhileOpen = {}) : FWhileOpen(std::move(WhileOpen)) {
    QObject::connect(&FPoll, &QTimer::timeout, [this] {
      auto* Overlay = qobject_cast<TScreenFrm*>(QApplication::activeModalWidget());
      if (!Overlay || !Overlay->isVisible() || QWidget::keyboardGrabber() != Overlay || Overlay == FLast) return;
      FLast = Overlay;
      ++Opened;
      if (FWhileOpen) FWhileOpen();
      XTest::Tap(XK_Escape);
    });
    FPoll.start(20);
  }
  int Opened = 0;

private:
  std::function<void()> FWhileOpen;
  QTimer FPoll;
  QPointer<TScreenFrm> FLast;
};

// Asks another X client (this program in probe mode) whether it can claim F1.
bool AnotherClientCanClaimF1() {
  QProcess Probe;
  Probe.start(QCoreApplication::applicationFilePath(), {"--claim-probe"});
  Probe.waitForFinished(20000);
  return Probe.readAllStandardOutput().trimmed() == "claimed";
}

struct THotkeyFixture : ::testing::Test {
  std::unique_ptr<TVzMainFrm> Form;
  void SetUp() override {
    Form = std::make_unique<TVzMainFrm>();
    VzMainFrm = Form.get();
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    ASSERT_TRUE(Form->HotKey()->Claimed());
  }
  void TearDown() override { Form.reset(); }
  // Taps F1 with the modifiers held and reports how many captures opened.
  int CapturesAfter(std::initializer_list<unsigned> Modifiers) {
    TOverlayWatcher Watcher;
    XTest::Tap(XK_F1, Modifiers);
    WaitUntil([&] { return Watcher.Opened > 0 && !Form->Capturing(); }, 1500);
    return Watcher.Opened;
  }
};

TEST_F(THotkeyFixture, F1StartsACaptureFromTheWindowAndFromTheTray) {
  EXPECT_EQ(CapturesAfter({}), 1);
  Form->rztrycn1->MinimizeToTray();
  EXPECT_EQ(CapturesAfter({}), 1);
  EXPECT_TRUE(Form->isVisible());
  EXPECT_FALSE(Form->isMinimized());
}

TEST_F(THotkeyFixture, F1WithModifiersIsNotTheHotkey) {
  EXPECT_EQ(CapturesAfter({XK_Shift_L}), 0);
  EXPECT_EQ(CapturesAfter({XK_Control_L}), 0);
  EXPECT_EQ(CapturesAfter({XK_Alt_L}), 0);
}

TEST_F(THotkeyFixture, F1WithNumLockOnIsTheHotkey) {
  XTest::Tap(XK_Num_Lock);
  EXPECT_EQ(CapturesAfter({}), 1);
  XTest::Tap(XK_Num_Lock);
}

TEST_F(THotkeyFixture, RepeatedPressesDuringACaptureStartNoSecondOne) {
  int Overlays = 0;
  TOverlayWatcher Watcher([&] {
    for (int I = 0; I < 5; ++I) XTest::Key(XK_F1, true);  // held down: the presses repeat
    XTest::Key(XK_F1, false);
    QTest::qWait(100);
    for (QWidget* W : QApplication::topLevelWidgets()) Overlays += qobject_cast<TScreenFrm*>(W) != nullptr;
  });
  XTest::Tap(XK_F1);
  EXPECT_TRUE(WaitUntil([&] { return Watcher.Opened == 1 && !Form->Capturing(); }));
  EXPECT_EQ(Overlays, 1);
  QTest::qWait(200);
  EXPECT_EQ(Watcher.Opened, 1);
}

TEST_F(THotkeyFixture, F1WorksWhileAMessageBoxIsOpen) {
  TOverlayWatcher Watcher;
  QTimer::singleShot(100, [] { XTest::Tap(XK_F1); });
  QTimer::singleShot(100, [&] {
    WaitUntil([&] { return Watcher.Opened == 1 && !Form->Capturing(); });
    if (QMessageBox* Box = ActiveMessageBox()) Box->button(QMessageBox::Ok)->click();
  });
  MessageBox(Form.get(), QStringLiteral("请先获取二维码图片!"), QStringLiteral("错误"), QMessageBox::Critical);
  EXPECT_EQ(Watcher.Opened, 1);
}

TEST_F(THotkeyFixture, ASecondCopyGetsNoHotkeyAndF1IsFreeAfterTheFirstEnds) {
  EXPECT_FALSE(AnotherClientCanClaimF1());
  EXPECT_EQ(CapturesAfter({}), 1);  // the first copy keeps it
  Form.reset();
  EXPECT_TRUE(AnotherClientCanClaimF1());
}

TEST(Hotkey, AnErrorInTheHandlerIsShownByTheStandardErrorBoxAndTheKeyKeepsWorking) {
  THotkey Key;
  ASSERT_TRUE(Key.Claimed());
  int Presses = 0;
  Key.OnHotKey = [&](THotkey* Sender) {
    EXPECT_EQ(Sender, &Key);
    if (++Presses == 1) throw std::runtime_error("handler failed");
  };
  TBoxAnswerer Answer;
  XTest::Tap(XK_F1);
  const TSeenBox Box = Answer.Wait(5000);
  EXPECT_EQ(Box.Caption, QStringLiteral("竹蜻蜓二维码工具"));
  EXPECT_EQ(Box.Text, QStringLiteral("handler failed"));
  EXPECT_EQ(Box.Icon, QMessageBox::Critical);
  XTest::Tap(XK_F1);
  EXPECT_TRUE(WaitUntil([&] { return Presses == 2; }));
}

}  // namespace

int main(int argc, char** argv) {
  // Probe mode: another X client that reports whether it could claim F1.
  return RunProgramTests(argc, argv, [](int Count, char** Args) -> std::optional<int> {
    if (Count < 2 || QByteArray(Args[1]) != "--claim-probe") return std::nullopt;
    const THotkey Probe;
    std::puts(Probe.Claimed() ? "claimed" : "refused");
    return 0;
  });
}
