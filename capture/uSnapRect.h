#pragma once
// The rubber-band selection of the capture overlay: a model driven by pointer messages, with the
// selected rectangle as its bounds. It paints nothing; the overlay paints from its bounds.
#include "toolkit/Cursors.h"
#include "toolkit/Messages.h"

#include <array>
#include <cstdint>
#include <functional>

struct TPoint {
  int X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

// Left and top inclusive, right and bottom exclusive.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Contains(TPoint P) const { return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom; }
  bool operator==(const TRect&) const = default;
};

// The 4 x 4 grip square around a point.
constexpr TRect GripRect(int X, int Y) { return {X - 2, Y - 2, X + 2, Y + 2}; }

enum TSnapState : std::uint8_t { ssNone = 0, ssIdle = 1, ssSelecting = 2, ssSelected = 4, ssAdjusting = 8 };

enum THitZone : int {
  hzNone = -1,
  hzBody,
  hzTopLeft,
  hzTop,
  hzTopRight,
  hzRight,
  hzBottomRight,
  hzBottom,
  hzBottomLeft,
  hzLeft
};

// A pointer position packed as the second parameter of a pointer message.
constexpr LPARAM MakePointParam(int X, int Y) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(Y)) << 16) |
                             static_cast<std::uint16_t>(X));
}

class TSnapRect {
public:
  using TNotifyEvent = std::function<void(TSnapRect* Sender)>;
  using TBoundsSource = std::function<TRect()>;  // the desktop's rectangle, every monitor in it
  using TCursorSink = std::function<void(TCursor)>;

  // Desktop is read anew at each use; Cursor receives every change of the application-wide cursor.
  // A press that moves less than DragDistance (the desktop's drag distance, in the pointer's Manhattan
  // length) before its release is a click, not a drag: a shaky double-click draws and moves nothing.
  TSnapRect(TBoundsSource Desktop, TCursorSink Cursor, int DragDistance = 0);

  void HandleMouseMessage(const TMessage& Message);
  void Reset();

  int Left() const { return FBounds.Left; }
  int Top() const { return FBounds.Top; }
  int Width() const { return FBounds.Right - FBounds.Left; }
  int Height() const { return FBounds.Bottom - FBounds.Top; }
  const TRect& BoundsRect() const { return FBounds; }
  TSnapState State() const { return FState; }
  int HitZone() const { return FHitZone; }
  // The centres of the eight grips, clockwise from the top-left corner.
  std::array<TPoint, 8> GripCentres() const;

  TNotifyEvent OnCancel;
  TNotifyEvent OnAccept;

private:
  void HandleMove();
  void HandleLeftDown();
  void HandleLeftUp();
  void HandleDblClick();
  void HandleRightDown();
  void DragStep();
  void MoveStep();
  void UpdateBounds();
  void SetCursor(TCursor Cursor) { FCursorSink(Cursor); }

  TPoint FMousePos;
  TPoint FStartPoint;
  TPoint FEndPoint;
  TPoint FDragOrigin;
  TPoint FDragPoint;
  TSnapState FState = ssNone;
  std::array<TRect, 9> FHitRects{};
  int FHitZone = hzBody;
  TRect FBounds;
  TBoundsSource FDesktop;
  TCursorSink FCursorSink;
  int FDragDistance = 0;
  TPoint FPressPoint;      // where the left button went down
  bool FDragging = false;  // the pointer has gone the drag distance since
};
