// The global hotkey F1 under a real X server, with keys injected through XTEST.
#include "capture/uScreenFrm.h"
#include "desktop/X11.h"
#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"
#include "tests/support/Overlay.h"
#include "tests/support/ProgramTests.h"
#include "tests/support/XTest.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Asks another X client (this program in probe mode) whether it can claim F1.
bool AnotherClientCanClaimF1() {
  QProcess Probe;
  // The probe is this same executable started with --claim-probe, so the question comes from a
  // separate process. A probe that fails to start or prints nothing counts as a refusal.
  Probe.start(QCoreApplication::applicationFilePath(), {"--claim-probe"});
  Probe.waitForFinished(20000);
  return Probe.readAllStandardOutput().trimmed() == "claimed";
}

// Each test starts with F1 claimed by the main window. A failed assertion in SetUp makes gtest
// skip the test body, so a count of 0 can't come from a key that was never claimed.
struct THotkeyFixture : TMainWindowFixture {
  void SetUp() override {
    TMainWindowFixture::SetUp();
    ASSERT_TRUE(Form->HotKey()->Claimed());
  }
  // Taps F1 with the modifiers held and reports how many captures opened.
  int CapturesAfter(std::initializer_list<unsigned> Modifiers) {
    TOverlayWatcher Watcher;
    XTest::Tap(XK_F1, Modifiers);
    // The result is ignored on purpose: where no capture is expected, the wait runs its full 1500
    // ms and Opened stays 0. Where one opens, the wait lasts until Capturing() is false again, so
    // the next call starts from rest.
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
  // Num Lock is state of the X server, not of the program, so it is switched back for the tests
  // that follow.
  XTest::Tap(XK_Num_Lock);
}

TEST_F(THotkeyFixture, RepeatedPressesDuringACaptureStartNoSecondOne) {
  int Overlays = 0;
  TOverlayWatcher Watcher([&] {
    for (int I = 0; I < 5; ++I) XTest::Key(XK_F1, true);  // held down: the presses repeat
    XTest::Key(XK_F1, false);
    QTest::qWait(100);
    for (QWidget* W : QApplication::topLevelWidgets()) Overlays += qobject_cast<TScreenFrm*>(W) && W->isVisible();
  });
  XTest::Tap(XK_F1);
  EXPECT_TRUE(WaitUntil([&] { return Watcher.Opened == 1 && !Form->Capturing(); }));
  EXPECT_EQ(Overlays, 1);
  QTest::qWait(200);
  EXPECT_EQ(Watcher.Opened, 1);
}

TEST_F(THotkeyFixture, F1WithAMouseButtonHeldOrASecondLayoutActiveIsTheHotkey) {
  XTest::MoveTo({1700, 900});
  XTest::Button(1, true);
  EXPECT_EQ(CapturesAfter({}), 1);
  XTest::Button(1, false);
  // A second layout, switched to: the key's state then carries the keyboard group.
  ASSERT_EQ(QProcess::execute("setxkbmap", {"-layout", "us,ru", "-option", "grp:caps_toggle"}), 0);
  // The grp:caps_toggle option set above puts this keysym on Caps Lock. With two layouts, the
  // first tap goes from us to ru and the second wraps back to us.
  constexpr unsigned XK_ISO_Next_Group = 0xFE08;
  XTest::Tap(XK_ISO_Next_Group);
  EXPECT_EQ(CapturesAfter({}), 1);
  XTest::Tap(XK_ISO_Next_Group);
  QProcess::execute("setxkbmap", {"-layout", "us", "-option", ""});
}

TEST_F(THotkeyFixture, F1WorksWhileAMessageBoxIsOpen) {
  TOverlayWatcher Watcher;
  // MessageBox returns only when the box is closed, so both the key press and the closing are
  // scheduled beforehand and run in the box's own event loop. OK is clicked even if no capture
  // came, so a failure ends in the final check and not in a hang.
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
  // Destroying the form gives up its claim on F1. CapturesAfter reads Form, so it can't be called
  // from here on.
  Form.reset();
  EXPECT_TRUE(AnotherClientCanClaimF1());
}

// The key's state as the server reports it: modifier bits, pointer buttons held (bits 8-12) and the
// keyboard group (bits 13-14). Only the modifiers decide.
TEST(Hotkey, OnlyTheCoreModifierBitsOfTheStateCount) {
  int Presses = 0;
  TUtilWindow Window([&](const TMessage& M) { return M.Msg == WM_HOTKEY ? ++Presses : 0; });
  ASSERT_TRUE(RegisterHotKey(&Window, 7, 0, VK_F1));
  xcb_connection_t* C = X11Connection();
  const xcb_window_t Root = X11Root(C);
  const std::uint8_t F1 = X11KeyCode(C, XK_F1);
  const struct {
    std::uint16_t State;
    bool Hotkey;
  } Cases[] = {{0, true},
               {XCB_MOD_MASK_LOCK, true},
               {XCB_MOD_MASK_2, true},
               {XCB_BUTTON_MASK_1, true},
               {XCB_BUTTON_MASK_3, true},
               {0x2000, true},  // second layout
               {0x2000 | XCB_BUTTON_MASK_1 | XCB_MOD_MASK_2, true},
               {XCB_MOD_MASK_SHIFT, false},
               {XCB_MOD_MASK_CONTROL, false},
               {XCB_MOD_MASK_1 | 0x2000, false}};
  for (const auto& Case : Cases) {
    // The event is built by hand and given straight to the filter, which allows exact states. For
    // example, 0x2000 with button 1 and Mod2 is 0x2110 and still the hotkey, while Mod1 with
    // 0x2000 is 0x2008 and is not.
    xcb_key_press_event_t Press{};
    Press.response_type = XCB_KEY_PRESS;
    Press.detail = F1;
    Press.root = Press.event = Root;
    Press.state = Case.State;
    // Read just before the call, as the handler must have run by the time the filter returns: one
    // more press for the hotkey, none otherwise.
    const int Before = Presses;
    EXPECT_EQ(Window.nativeEventFilter("xcb_generic_event_t", &Press, nullptr), Case.Hotkey) << Case.State;
    EXPECT_EQ(Presses - Before, Case.Hotkey ? 1 : 0) << Case.State;
  }
  UnregisterHotKey(&Window, 7);
}

TEST(Hotkey, AnErrorInTheHandlerIsShownByTheStandardErrorBoxAndTheKeyKeepsWorking) {
  THotkey Key;
  ASSERT_TRUE(Key.Claimed());
  int Presses = 0;
  Key.OnHotKey = [&](THotkey* Sender) {
    EXPECT_EQ(Sender, &Key);
    // The count goes up before the throw, so the second press makes it 2 and passes without an
    // error.
    if (++Presses == 1) throw std::runtime_error("handler failed");
  };
  // Must exist before the key is tapped, as the error box waits for an answer.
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
    // The count is checked first, as Args[1] is an argument only from a count of 2. An empty
    // result means a normal test run.
    if (Count < 2 || QByteArray(Args[1]) != "--claim-probe") return std::nullopt;
    const THotkey Probe;
    // AnotherClientCanClaimF1 compares the trimmed output with "claimed", so the two must change
    // together.
    std::puts(Probe.Claimed() ? "claimed" : "refused");
    return 0;
  });
}
