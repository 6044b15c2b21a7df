#include "capture/uSnapRect.h"

#include <algorithm>
#include <utility>

namespace {
constexpr std::array<TCursor, 9> ZoneCursors{TCursor::crSizeAll,  TCursor::crSizeNWSE, TCursor::crSizeNS,
                                             TCursor::crSizeNESW, TCursor::crSizeWE,   TCursor::crSizeNWSE,
                                             TCursor::crSizeNS,   TCursor::crSizeNESW, TCursor::crSizeWE};
}

TSnapRect::TSnapRect(TSizeSource ScreenSize, TCursorSink Cursor)
    : FScreenSize(std::move(ScreenSize)), FCursorSink(std::move(Cursor)) {}

void TSnapRect::HandleMouseMessage(const TMessage& Message) {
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
  if (FState == ssIdle) {
    FState = ssSelecting;
    FStartPoint = FEndPoint = FMousePos;
  } else if (FState == ssSelected) {
    FState = ssAdjusting;
    FDragOrigin = FDragPoint = FMousePos;
  }
}

void TSnapRect::HandleLeftUp() {
  if (FState != ssSelecting && FState != ssAdjusting) return;
  FState = ssSelected;
  const TPoint A = FStartPoint, B = FEndPoint;
  FStartPoint = {std::min(A.X, B.X), std::min(A.Y, B.Y)};
  FEndPoint = {std::max(A.X, B.X), std::max(A.Y, B.Y)};
}

void TSnapRect::HandleMove() {
  switch (FState) {
    case ssSelecting:
      FEndPoint = FMousePos;
      UpdateBounds();
      break;
    case ssSelected: {
      int Zone = hzNone;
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

void TSnapRect::MoveStep() {
  const TPoint Screen = FScreenSize();
  const int DX = FDragPoint.X - FDragOrigin.X, DY = FDragPoint.Y - FDragOrigin.Y;
  if (FEndPoint.X < Screen.X) FStartPoint.X += DX;
  if (FEndPoint.Y < Screen.Y) FStartPoint.Y += DY;
  if (FStartPoint.X > 0) FEndPoint.X += DX;
  if (FStartPoint.Y > 0) FEndPoint.Y += DY;
  FStartPoint.X = std::max(FStartPoint.X, 0);
  FStartPoint.Y = std::max(FStartPoint.Y, 0);
  FEndPoint.X = std::min(FEndPoint.X, Screen.X);
  FEndPoint.Y = std::min(FEndPoint.Y, Screen.Y);
  FDragOrigin = FDragPoint;
}

void TSnapRect::Reset() {
  FStartPoint = FEndPoint = FDragOrigin = FDragPoint = {};
  UpdateBounds();
  FState = ssIdle;
  SetCursor(TCursor::crDefault);
}

void TSnapRect::UpdateBounds() {
  const int L = std::min(FStartPoint.X, FEndPoint.X), T = std::min(FStartPoint.Y, FEndPoint.Y);
  const int R = std::max(FStartPoint.X, FEndPoint.X), B = std::max(FStartPoint.Y, FEndPoint.Y);
  FBounds = {L, T, R, B};
  const int W = Width(), H = Height();
  FHitRects = {FBounds,
               GripRect(L, T),
               GripRect(L + W / 2, T),
               GripRect(L + W, T),
               GripRect(L + W, T + H / 2),
               GripRect(L + W, T + H),
               GripRect(L + W / 2, T + H),
               GripRect(L, T + H),
               GripRect(L, T + H / 2)};
}
