// The selection model, driven by pointer messages without any display.
#include "capture/uSnapRect.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int SW = 1920, SH = 1080;

struct TSnapFixture : ::testing::Test {
  TRect Desktop{0, 0, SW, SH};
  TSnapRect Snap{[this] { return Desktop; }, [this](TCursor C) { Cursors.push_back(C); }};
  std::vector<TCursor> Cursors;
  int Accepts = 0, Cancels = 0;

  TSnapFixture() {
    Snap.OnAccept = [this](TSnapRect*) { ++Accepts; };
    Snap.OnCancel = [this](TSnapRect*) { ++Cancels; };
  }
  void Msg(UINT Number, int X, int Y) { Snap.HandleMouseMessage({Number, 0, MakePointParam(X, Y)}); }
  void Move(int X, int Y) { Msg(WM_MOUSEMOVE, X, Y); }
  // Draws a selection from (L, T) to (R, B) and releases it.
  void Select(int L, int T, int R, int B) {
    Msg(WM_LBUTTONDOWN, L, T);
    Move(R, B);
    Msg(WM_LBUTTONUP, R, B);
  }
  // Hovers over (X, Y), presses, moves to (X2, Y2) and releases.
  void Adjust(int X, int Y, int X2, int Y2) {
    Move(X, Y);
    Msg(WM_LBUTTONDOWN, X, Y);
    Move(X2, Y2);
    Msg(WM_LBUTTONUP, X2, Y2);
  }
  TRect Bounds() const { return Snap.BoundsRect(); }
};

TEST_F(TSnapFixture, ResetGivesIdleEmptySelectionAndDefaultCursor) {
  Snap.Reset();
  EXPECT_EQ(Snap.State(), ssIdle);
  EXPECT_EQ(Bounds(), (TRect{0, 0, 0, 0}));
  EXPECT_EQ(Cursors.back(), TCursor::crDefault);
}

TEST_F(TSnapFixture, DrawingFollowsThePointerInAnyDirectionAndNormalisesOnRelease) {
  Snap.Reset();
  Msg(WM_LBUTTONDOWN, 300, 200);
  EXPECT_EQ(Snap.State(), ssSelecting);
  Move(100, 50);
  EXPECT_EQ(Bounds(), (TRect{100, 50, 300, 200}));
  Msg(WM_LBUTTONUP, 100, 50);
  EXPECT_EQ(Snap.State(), ssSelected);
  // After normalisation the bottom-right grip is at (300, 200).
  Adjust(300, 200, 310, 220);
  EXPECT_EQ(Bounds(), (TRect{100, 50, 310, 220}));
}

// A press and release closer together than the desktop's drag distance (10 here, Qt's default) is a
// click: a shaky double-click draws nothing (so a marked code is taken) and moves no finished selection;
// a real drag, once past the distance, follows the pointer to the last pixel.
TEST(SnapRectDragDistance, AShakyClickDrawsAndMovesNothing) {
  std::vector<TCursor> Cursors;
  TSnapRect Snap{[] { return TRect{0, 0, SW, SH}; }, [&](TCursor C) { Cursors.push_back(C); }, 10};
  int Accepts = 0;
  Snap.OnAccept = [&](TSnapRect*) { ++Accepts; };
  const auto Msg = [&](UINT Number, int X, int Y) { Snap.HandleMouseMessage({Number, 0, MakePointParam(X, Y)}); };
  Snap.Reset();
  for (const auto& [DX, DY] : {std::pair{1, 1}, {2, 2}, {-4, 5}, {9, 0}}) {
    Snap.Reset();
    Msg(WM_LBUTTONDOWN, 500, 400);
    Msg(WM_MOUSEMOVE, 500 + DX, 400 + DY);
    Msg(WM_LBUTTONUP, 500 + DX, 400 + DY);
    EXPECT_EQ(Snap.Width(), 0) << DX << "," << DY;
    EXPECT_EQ(Snap.Height(), 0) << DX << "," << DY;
  }
  Snap.Reset();
  Msg(WM_LBUTTONDOWN, 500, 400);
  Msg(WM_MOUSEMOVE, 506, 405);  // 11: a drag
  Msg(WM_MOUSEMOVE, 502, 401);  // back within the distance: still the drag, to the pixel
  Msg(WM_LBUTTONUP, 502, 401);
  EXPECT_EQ(Snap.BoundsRect(), (TRect{500, 400, 502, 401}));
  Snap.Reset();
  Msg(WM_LBUTTONDOWN, 100, 100);
  Msg(WM_MOUSEMOVE, 300, 200);
  Msg(WM_LBUTTONUP, 300, 200);
  Msg(WM_MOUSEMOVE, 200, 150);  // over the body
  Msg(WM_LBUTTONDOWN, 200, 150);
  Msg(WM_MOUSEMOVE, 202, 151);  // a shaky double-click on the selection
  Msg(WM_LBUTTONUP, 202, 151);
  Msg(WM_LBUTTONDBLCLK, 202, 151);
  EXPECT_EQ(Snap.BoundsRect(), (TRect{100, 100, 300, 200}));
  EXPECT_EQ(Accepts, 1);
}

TEST_F(TSnapFixture, CoordinatesAreSigned16Bit) {
  Snap.Reset();
  Msg(WM_LBUTTONDOWN, 10, 10);
  Snap.HandleMouseMessage({WM_MOUSEMOVE, 0, static_cast<LPARAM>(0xFFF6FFECu)});  // (-20, -10)
  EXPECT_EQ(Bounds(), (TRect{-20, -10, 10, 10}));
}

TEST_F(TSnapFixture, HoverZonesAndCursors) {
  Snap.Reset();
  Select(100, 100, 300, 200);  // L 100, T 100, W 200, H 100
  const struct {
    int X, Y, Zone;
    TCursor Cursor;
  } Cases[] = {
      {50, 50, hzNone, TCursor::crDefault},           {150, 150, hzBody, TCursor::crSizeAll},
      {100, 100, hzTopLeft, TCursor::crSizeNWSE},     {98, 98, hzTopLeft, TCursor::crSizeNWSE},
      {102, 102, hzBody, TCursor::crSizeAll},         {200, 100, hzTop, TCursor::crSizeNS},
      {300, 100, hzTopRight, TCursor::crSizeNESW},    {300, 150, hzRight, TCursor::crSizeWE},
      {300, 200, hzBottomRight, TCursor::crSizeNWSE}, {200, 200, hzBottom, TCursor::crSizeNS},
      {100, 200, hzBottomLeft, TCursor::crSizeNESW},  {100, 150, hzLeft, TCursor::crSizeWE},
      {301, 201, hzBottomRight, TCursor::crSizeNWSE}, {302, 202, hzNone, TCursor::crDefault},
  };
  for (const auto& C : Cases) {
    Move(C.X, C.Y);
    EXPECT_EQ(Snap.HitZone(), C.Zone) << C.X << "," << C.Y;
    EXPECT_EQ(Cursors.back(), C.Cursor) << C.X << "," << C.Y;
  }
}

TEST_F(TSnapFixture, OverlappingGripsOfASmallSelectionGiveTheHighestZone) {
  Snap.Reset();
  Select(100, 100, 104, 104);  // W = H = 4: every grip overlaps its neighbours
  Move(101, 101);              // inside TopLeft, Top, Left, ... grips
  EXPECT_EQ(Snap.HitZone(), hzLeft);
  Move(104, 104);
  EXPECT_EQ(Snap.HitZone(), hzBottomRight);
}

TEST_F(TSnapFixture, GripDragSteps) {
  const struct {
    int X, Y;  // grip grabbed on the selection (100, 100)-(300, 200)
    int ToX, ToY;
    TRect Expected;
  } Cases[] = {
      {100, 100, 90, 80, {90, 80, 300, 200}},     // top-left jumps to the pointer
      {200, 100, 250, 80, {100, 80, 300, 200}},   // top: only y
      {300, 100, 310, 90, {100, 90, 310, 200}},   // top-right shifts by the displacement
      {301, 101, 311, 91, {100, 90, 310, 200}},   // ... keeping the offset to the pointer
      {300, 150, 350, 10, {100, 100, 350, 200}},  // right: only x
      {300, 200, 320, 230, {100, 100, 320, 230}},
      {200, 200, 10, 250, {100, 100, 300, 250}},
      {100, 200, 90, 210, {90, 100, 300, 210}},  // bottom-left shifts by the displacement
      {100, 150, 50, 999, {50, 100, 300, 200}},
      {300, 150, 40, 150, {40, 100, 100, 200}},  // dragged past the opposite edge: flips
  };
  for (const auto& C : Cases) {
    Snap.Reset();
    Select(100, 100, 300, 200);
    Adjust(C.X, C.Y, C.ToX, C.ToY);
    EXPECT_EQ(Bounds(), C.Expected) << "grip at " << C.X << "," << C.Y;
    EXPECT_EQ(Snap.State(), ssSelected);
  }
}

TEST_F(TSnapFixture, AfterAResetTheGripsSitAtTheOrigin) {
  Snap.Reset();
  Msg(WM_LBUTTONDOWN, 500, 500);  // a click without moving: selected, bounds still empty at the origin
  Msg(WM_LBUTTONUP, 500, 500);
  ASSERT_EQ(Snap.State(), ssSelected);
  const struct {
    int X, Y, Zone;
  } Cases[] = {{0, 0, hzLeft}, {-2, -2, hzLeft}, {1, 1, hzLeft}, {2, 0, hzNone}, {0, -3, hzNone}};
  for (const auto& C : Cases) {
    Move(C.X, C.Y);
    EXPECT_EQ(Snap.HitZone(), C.Zone) << C.X << "," << C.Y;
  }
  EXPECT_EQ(Cursors.back(), TCursor::crDefault);
}

TEST_F(TSnapFixture, ADesktopLeftOfAndAboveTheOriginBoundsTheMove) {
  Desktop = {-1280, -200, 1920, 1080};
  Snap.Reset();
  Select(-1200, -100, -1000, 0);
  Move(-1100, -50);
  Msg(WM_LBUTTONDOWN, -1100, -50);
  Move(-1300, -300);  // past the desktop's left and top edges: pinned there, far edges stay
  EXPECT_EQ(Bounds(), (TRect{-1280, -200, -1000, 0}));
  Move(-1290, -290);  // a step back moves both edges
  EXPECT_EQ(Bounds(), (TRect{-1270, -190, -990, 10}));
  Move(-1280, -280);
  Msg(WM_LBUTTONUP, -1280, -280);
  EXPECT_EQ(Bounds(), (TRect{-1260, -180, -980, 20}));
}

TEST_F(TSnapFixture, MoveKeepsSizeAwayFromEdges) {
  Snap.Reset();
  Select(100, 100, 300, 200);
  Move(150, 150);
  Msg(WM_LBUTTONDOWN, 150, 150);
  Move(170, 140);
  Move(180, 160);
  Msg(WM_LBUTTONUP, 180, 160);
  EXPECT_EQ(Bounds(), (TRect{130, 110, 330, 210}));
}

TEST_F(TSnapFixture, MoveAgainstTheRightAndBottomEdges) {
  Snap.Reset();
  Select(1800, 1000, 1900, 1060);
  Move(1850, 1030);
  Msg(WM_LBUTTONDOWN, 1850, 1030);
  Move(1880, 1060);  // overshoot right by 10, bottom by 10: narrows by the overshoot
  EXPECT_EQ(Bounds(), (TRect{1830, 1030, SW, SH}));
  Move(1900, 1080);  // pinned: stays in place
  EXPECT_EQ(Bounds(), (TRect{1830, 1030, SW, SH}));
  Move(1890, 1070);  // first step back: only the right and bottom edges move
  EXPECT_EQ(Bounds(), (TRect{1830, 1030, 1910, 1070}));
  Move(1880, 1060);  // later steps move both edges
  EXPECT_EQ(Bounds(), (TRect{1820, 1020, 1900, 1060}));
}

TEST_F(TSnapFixture, MoveAgainstTheLeftAndTopEdges) {
  Snap.Reset();
  Select(20, 30, 120, 130);
  Move(50, 50);
  Msg(WM_LBUTTONDOWN, 50, 50);
  Move(20, 10);  // left passes 0: pinned and the right edge stays (widens); top likewise
  EXPECT_EQ(Bounds(), (TRect{0, 0, 120, 130}));
  Move(0, 0);  // further left: in place
  EXPECT_EQ(Bounds(), (TRect{0, 0, 120, 130}));
  Move(10, 5);  // a step right and down moves both edges at once
  EXPECT_EQ(Bounds(), (TRect{10, 5, 130, 135}));
}

TEST_F(TSnapFixture, AFullWidthSelectionDoesNotMoveHorizontally) {
  Snap.Reset();
  Select(0, 100, SW, 200);
  Move(500, 150);
  Msg(WM_LBUTTONDOWN, 500, 150);
  Move(450, 160);
  Move(550, 170);
  EXPECT_EQ(Bounds().Left, 0);
  EXPECT_EQ(Bounds().Right, SW);
}

TEST_F(TSnapFixture, RightPressPerState) {
  Snap.Reset();
  Msg(WM_RBUTTONDOWN, 5, 5);  // idle
  EXPECT_EQ(Cancels, 1);
  Msg(WM_LBUTTONDOWN, 10, 10);
  Msg(WM_RBUTTONDOWN, 10, 10);  // selecting
  EXPECT_EQ(Cancels, 2);
  Snap.Reset();
  Select(10, 10, 50, 50);
  Msg(WM_RBUTTONDOWN, 20, 20);  // selected: only clears
  EXPECT_EQ(Cancels, 2);
  EXPECT_EQ(Snap.State(), ssIdle);
  EXPECT_EQ(Bounds(), (TRect{0, 0, 0, 0}));
  Select(10, 10, 50, 50);
  Move(20, 20);
  Msg(WM_LBUTTONDOWN, 20, 20);
  Msg(WM_RBUTTONDOWN, 20, 20);  // adjusting
  EXPECT_EQ(Cancels, 3);
}

TEST_F(TSnapFixture, DoubleClickAcceptsOnlyARestingSelectionAndAlwaysClearsTheCursor) {
  Snap.Reset();
  for (const UINT Before : {0u, WM_LBUTTONDOWN}) {  // idle, then selecting
    if (Before) Msg(Before, 10, 10);
    Cursors.clear();
    Msg(WM_LBUTTONDBLCLK, 10, 10);
    EXPECT_EQ(Accepts, 0);
    EXPECT_EQ(Cursors, std::vector<TCursor>{TCursor::crDefault});
  }
  Msg(WM_LBUTTONUP, 40, 40);
  Move(500, 500);  // far outside the selection still accepts
  Msg(WM_LBUTTONDBLCLK, 500, 500);
  EXPECT_EQ(Accepts, 1);
  EXPECT_EQ(Cursors.back(), TCursor::crDefault);
}

TEST_F(TSnapFixture, ClickWithoutMovingSelectsTheClickPointButKeepsTheBounds) {
  Snap.Reset();
  Msg(WM_LBUTTONDOWN, 400, 300);
  Msg(WM_LBUTTONUP, 400, 300);
  EXPECT_EQ(Snap.State(), ssSelected);
  EXPECT_EQ(Bounds(), (TRect{0, 0, 0, 0}));
  Msg(WM_LBUTTONDBLCLK, 400, 300);
  EXPECT_EQ(Accepts, 1);  // an empty selection is accepted
}

TEST_F(TSnapFixture, PressOutsideTheSelectionChangesNothing) {
  Snap.Reset();
  Select(100, 100, 200, 200);
  Adjust(600, 600, 700, 650);
  EXPECT_EQ(Bounds(), (TRect{100, 100, 200, 200}));
  EXPECT_EQ(Snap.State(), ssSelected);
}

TEST_F(TSnapFixture, PressRightAfterTheFirstReleaseMovesTheSelection) {
  // A fresh control's zone is the body until a hover says otherwise.
  Snap.Reset();
  Select(100, 100, 200, 200);
  Msg(WM_LBUTTONDOWN, 700, 700);
  Move(710, 720);
  EXPECT_EQ(Bounds(), (TRect{110, 120, 210, 220}));
}

TEST_F(TSnapFixture, AFreshControlAnswersOnlyRightPressAndDoubleClick) {
  Msg(WM_LBUTTONDOWN, 10, 10);
  Move(50, 50);
  Msg(WM_LBUTTONUP, 50, 50);
  EXPECT_EQ(Snap.State(), ssNone);
  EXPECT_TRUE(Cursors.empty());
  Msg(WM_LBUTTONDBLCLK, 50, 50);
  EXPECT_EQ(Accepts, 0);
  EXPECT_EQ(Cursors, std::vector<TCursor>{TCursor::crDefault});
  Msg(WM_RBUTTONDOWN, 50, 50);
  EXPECT_EQ(Cancels, 1);
}

TEST_F(TSnapFixture, MoveStepClampsNegativePointerPositions) {
  Snap.Reset();
  Select(10, 10, 60, 60);
  Move(30, 30);
  Msg(WM_LBUTTONDOWN, 30, 30);
  Move(-100, -100);
  EXPECT_EQ(Bounds().Left, 0);
  EXPECT_EQ(Bounds().Top, 0);
}

}  // namespace
