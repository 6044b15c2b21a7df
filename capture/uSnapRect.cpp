/*
 * Runs a selection as a state machine: HandleMouseMessage stores the pointer position, and the
 * handler for the message moves FState between idle, selecting, selected and adjusting. A drag
 * edits two corner points, which may cross; UpdateBounds then derives the ordered bounds and the
 * hit rectangles that later moves are tested against. Reset must run once before the first press,
 * because a press in the initial ssNone starts nothing.
 */
#include "capture/uSnapRect.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {
// Indexed by THitZone from hzBody on, so the order must follow that enum.
constexpr std::array<TCursor, 9> ZoneCursors{TCursor::crSizeAll,  TCursor::crSizeNWSE, TCursor::crSizeNS,
                                             TCursor::crSizeNESW, TCursor::crSizeWE,   TCursor::crSizeNWSE,
                                             TCursor::crSizeNS,   TCursor::crSizeNESW, TCursor::crSizeWE};
}

TSnapRect::TSnapRect(TBoundsSource Desktop, TCursorSink Cursor, int DragDistance)
    : FDesktop(std::move(Desktop)), FCursorSink(std::move(Cursor)), FDragDistance(DragDistance) {}

void TSnapRect::HandleMouseMessage(const TMessage& Message) {
  // The casts restore the sign of each 16-bit half: a monitor left of or above the primary one
  // gives negative coordinates.
  FMousePos = {static_cast<std::int16_t>(Message.LParam & 0xFFFF),
               static_cast<std::int16_t>((Message.LParam >> 16) & 0xFFFF)};
  switch (Message.Msg) {
    case WM_MOUSEMOVE: HandleMove(); break;
    case WM_LBUTTONDOWN: HandleLeftDown(); break;
    case WM_LBUTTONUP: HandleLeftUp(); break;
    case WM_LBUTTONDBLCLK: HandleDblClick(); break;
    case WM_RBUTTONDOWN: HandleRightDown(); break;
    default: break;
  }
}

void TSnapRect::HandleLeftDown() {
  FPressPoint = FMousePos;
  FDragging = false;
  if (FState == ssIdle) {
    FState = ssSelecting;
    FStartPoint = FEndPoint = FMousePos;
  } else if (FState == ssSelected) {
    // No zone is looked up here; the drag acts on the one the last move in ssSelected stored.
    FState = ssAdjusting;
    FDragOrigin = FDragPoint = FMousePos;
  }
}

void TSnapRect::HandleLeftUp() {
  if (FState != ssSelecting && FState != ssAdjusting) return;
  FState = ssSelected;
  // Corners that crossed in the drag are put in order, since DragStep takes the start point for
  // top-left and the end point for bottom-right.
  const TPoint A = FStartPoint, B = FEndPoint;
  FStartPoint = {std::min(A.X, B.X), std::min(A.Y, B.Y)};
  FEndPoint = {std::max(A.X, B.X), std::max(A.Y, B.Y)};
}

void TSnapRect::HandleMove() {
  if ((FState == ssSelecting || FState == ssAdjusting) && !FDragging) {
    const int Moved = std::abs(FMousePos.X - FPressPoint.X) + std::abs(FMousePos.Y - FPressPoint.Y);
    // With a distance of 10, a move of 4 across and 5 down is ignored, while 6 and 4 start the
    // drag.
    if (Moved < FDragDistance) return;  // not a drag yet
    FDragging = true;
  }
  switch (FState) {
    case ssSelecting:
      FEndPoint = FMousePos;
      UpdateBounds();
      break;
    case ssSelected: {
      int Zone = hzNone;
      // The last match wins, so a grip beats the body it overlaps: with bounds from (10, 10), the
      // point (11, 11) gives hzTopLeft.
      for (int I = 0; I < 9; ++I)
        if (FHitRects[I].Contains(FMousePos)) Zone = I;
      FHitZone = Zone;
      SetCursor(Zone == hzNone ? TCursor::crDefault : ZoneCursors[Zone]);
      break;
    }
    case ssAdjusting:
      FDragPoint = FMousePos;
      DragStep();
      UpdateBounds();
      break;
    default: break;
  }
}

void TSnapRect::HandleDblClick() {
  // This object is still used after OnAccept returns, so the handler must not destroy it.
  if (FState == ssSelected && OnAccept) OnAccept(this);
  SetCursor(TCursor::crDefault);
}

void TSnapRect::HandleRightDown() {
  if (FState == ssSelected)
    Reset();
  else if (OnCancel)
    OnCancel(this);
}

void TSnapRect::DragStep() {
  const int DX = FDragPoint.X - FDragOrigin.X, DY = FDragPoint.Y - FDragOrigin.Y;
  switch (FHitZone) {
    case hzBody: MoveStep(); break;
    case hzTopLeft: FStartPoint = FDragPoint; break;
    case hzTop: FStartPoint.Y = FDragPoint.Y; break;
    case hzTopRight:
      // Offsets are added here, so the origin must follow the pointer: moves from 100 to 105 and
      // 108 add 5 and 3, not 5 and 8.
      FStartPoint.Y += DY;
      FEndPoint.X += DX;
      FDragOrigin = FDragPoint;
      break;
    case hzRight: FEndPoint.X = FDragPoint.X; break;
    case hzBottomRight: FEndPoint = FDragPoint; break;
    case hzBottom: FEndPoint.Y = FDragPoint.Y; break;
    case hzBottomLeft:
      FStartPoint.X += DX;
      FEndPoint.Y += DY;
      FDragOrigin = FDragPoint;
      break;
    case hzLeft: FStartPoint.X = FDragPoint.X; break;
    default: break;
  }
}

// The axes are handled apart, so a selection stopped at one side can still slide along it.
void TSnapRect::MoveStep() {
  const TRect Desktop = FDesktop();
  const int DX = FDragPoint.X - FDragOrigin.X, DY = FDragPoint.Y - FDragOrigin.Y;
  if (FEndPoint.X < Desktop.Right) FStartPoint.X += DX;
  if (FEndPoint.Y < Desktop.Bottom) FStartPoint.Y += DY;
  if (FStartPoint.X > Desktop.Left) FEndPoint.X += DX;
  if (FStartPoint.Y > Desktop.Top) FEndPoint.Y += DY;
  FStartPoint.X = std::max(FStartPoint.X, Desktop.Left);
  FStartPoint.Y = std::max(FStartPoint.Y, Desktop.Top);
  FEndPoint.X = std::min(FEndPoint.X, Desktop.Right);
  FEndPoint.Y = std::min(FEndPoint.Y, Desktop.Bottom);
  FDragOrigin = FDragPoint;
}

// Drops the selection without calling OnCancel.
void TSnapRect::Reset() {
  FStartPoint = FEndPoint = FDragOrigin = FDragPoint = {};
  UpdateBounds();
  FState = ssIdle;
  SetCursor(TCursor::crDefault);
}

std::array<TPoint, 8> TSnapRect::GripCentres() const {
  const int L = Left(), T = Top(), W = Width(), H = Height();
  return {{{L, T},
           {L + W / 2, T},
           {L + W, T},
           {L + W, T + H / 2},
           {L + W, T + H},
           {L + W / 2, T + H},
           {L, T + H},
           {L, T + H / 2}}};
}

void TSnapRect::UpdateBounds() {
  const int L = std::min(FStartPoint.X, FEndPoint.X), T = std::min(FStartPoint.Y, FEndPoint.Y);
  const int R = std::max(FStartPoint.X, FEndPoint.X), B = std::max(FStartPoint.Y, FEndPoint.Y);
  // Must be set before GripCentres, which reads it. Corners (300, 200) and (100, 50) give {100,
  // 50, 300, 200}.
  FBounds = {L, T, R, B};
  FHitRects[0] = FBounds;
  const auto Centres = GripCentres();
  for (size_t I = 0; I < Centres.size(); ++I) FHitRects[I + 1] = GripRect(Centres[I].X, Centres[I].Y);
}
