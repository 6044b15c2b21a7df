#pragma once
// The QR codes found on the frozen desktop, marked for the user beside the selection: each code's
// outline, and the rectangle a double-click on it takes (the code with its quiet zone of four modules,
// within its monitor). All in desktop coordinates (logical pixels), like TSnapRect.
#include "desktop/ScreenGrab.h"

#include <QPoint>
#include <QPolygonF>
#include <QRect>
#include <QRegion>

#include <vector>

struct TCodeMark {
  QPolygonF Outline;  // through the symbol's four corners
  QRect Take;
};

class TCodeMarks {
public:
  void Set(std::vector<TCodeMark> Marks) { FMarks = std::move(Marks); }
  const std::vector<TCodeMark>& Marks() const { return FMarks; }
  // The mark whose outline holds the point, else one whose taken rectangle (the code with its white
  // border) holds it; null for none.
  const TCodeMark* At(QPoint Desktop) const;
  // What painting the marks covers.
  QRegion Area() const;

private:
  std::vector<TCodeMark> FMarks;
};

// Every QR code on the monitors' pictures, searched with the kit; safe to run on a worker thread.
std::vector<TCodeMark> FindCodeMarks(const std::vector<TMonitorPicture>& Monitors);
