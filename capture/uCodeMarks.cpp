#include "capture/uCodeMarks.h"

#include "decoder/PtBarcodeDec.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr double QuietModules = 4;

QPointF Unit(QPointF V) {
  const double Length = std::hypot(V.x(), V.y());
  return Length > 0 ? V / Length : QPointF();
}

// Where the finder pattern centred at Centre ends, walking away from the symbol along Away: its dark
// centre, light ring and dark ring, the last ending 3.5 modules out at the symbol's edge. Distances
// from Centre, in device pixels: to the end of the centre (1.5 modules) and to the edge; none when
// the rings cannot be told.
struct TFinderEdge {
  double CentreEnd = 0, Edge = 0;
};

std::optional<TFinderEdge> FinderEdge(const QImage& Picture, QPointF Centre, QPointF Away, double Reach) {
  constexpr double Step = 0.25;
  std::vector<int> Samples;
  for (double T = 0; T < Reach; T += Step) {
    const QPointF P = Centre + Away * T;
    const QPoint Pixel(int(std::floor(P.x())), int(std::floor(P.y())));  // pixel k covers [k, k + 1)
    if (!Picture.rect().contains(Pixel)) break;
    Samples.push_back(qGray(Picture.pixel(Pixel)));
  }
  if (Samples.size() < 8) return std::nullopt;
  const auto [Low, High] = std::minmax_element(Samples.begin(), Samples.end());
  const int Threshold = (*Low + *High) / 2;
  TFinderEdge Found;
  int Changes = 0;
  for (size_t I = 1; I < Samples.size(); ++I) {
    if ((Samples[I] < Threshold) == (Samples[I - 1] < Threshold)) continue;
    // The boundary lies between the two samples; going left or up, on the far side of the pixel.
    const double At = (I - (Away.x() < 0 || Away.y() < 0 ? 0.0 : 0.5)) * Step;
    if (++Changes == 1) Found.CentreEnd = At;
    if (Changes == 3) {
      Found.Edge = At;
      return Found;
    }
  }
  return std::nullopt;
}

// The module, from the finder rings that could be measured, made to fit the finder centres' distance:
// it spans the symbol's side less 7 modules, and the side is 17 + 4 x version modules. Zero when no
// ring could be measured.
double ModuleOf(const std::vector<std::optional<TFinderEdge>>& Edges, double CentreDistance) {
  double Sum = 0;
  int Measured = 0;
  for (const auto& Edge : Edges)
    if (Edge) Sum += (Edge->Edge - Edge->CentreEnd) / 2, ++Measured;  // the light ring and the dark ring
  if (Measured == 0) return 0;
  const double Module = Sum / Measured;
  if (Measured == int(Edges.size())) return Module;
  const int Version = std::clamp(int(std::lround((CentreDistance / Module - 10) / 4)), 1, 40);
  return CentreDistance / (10 + 4 * Version);
}

// A symbol the kit found on one monitor, as a mark on the desktop. The kit gives the finder centres;
// the symbol's edges are measured on its finder patterns, the module from their rings. Where a finder's
// rings cannot be measured (the symbol touches the monitor's edge), its edge lies 3.5 modules out.
TCodeMark MarkOf(const TQRSymbol& S, const TMonitorPicture& Monitor) {
  const QPointF P1(S.P1X, S.P1Y), P2(S.P2X, S.P2Y), P3(S.P3X, S.P3Y), P4(S.P4X, S.P4Y);
  const QPointF Across = Unit(P2 - P1), Down = Unit(P3 - P1);
  const double Reach = std::max(QLineF(P1, P2).length(), QLineF(P1, P3).length()) / 2;
  const std::vector<std::optional<TFinderEdge>> Edges{
      FinderEdge(Monitor.Picture, P1, -Across, Reach), FinderEdge(Monitor.Picture, P1, -Down, Reach),
      FinderEdge(Monitor.Picture, P2, Across, Reach), FinderEdge(Monitor.Picture, P3, Down, Reach)};
  const double Module = ModuleOf(Edges, (QLineF(P1, P2).length() + QLineF(P1, P3).length()) / 2);
  const auto EdgeAt = [&](const std::optional<TFinderEdge>& Edge) { return Edge ? Edge->Edge : 3.5 * Module; };
  const double L = EdgeAt(Edges[0]), T = EdgeAt(Edges[1]), R = EdgeAt(Edges[2]), B = EdgeAt(Edges[3]);
  const QPolygonF Corners{P1 - Across * L - Down * T, P2 + Across * R - Down * T, P4 + Across * R + Down * B,
                          P3 - Across * L + Down * B};
  const qreal Ratio = Monitor.Picture.devicePixelRatio();
  const QPointF Origin = Monitor.Geometry.topLeft();
  QPolygonF Outline;
  for (const QPointF& C : Corners) Outline << Origin + C / Ratio;
  const double Quiet = QuietModules * Module / Ratio;
  const QRectF Take = Outline.boundingRect().adjusted(-Quiet, -Quiet, Quiet, Quiet);
  const QRect Whole(QPoint(int(std::lround(Take.left())), int(std::lround(Take.top()))),
                    QPoint(int(std::lround(Take.right())) - 1, int(std::lround(Take.bottom())) - 1));
  return {Outline, Whole.intersected(Monitor.Geometry)};
}

}  // namespace

const TCodeMark* TCodeMarks::At(QPoint Desktop) const {
  for (const TCodeMark& Mark : FMarks)
    if (Mark.Outline.containsPoint(QPointF(Desktop) + QPointF(0.5, 0.5), Qt::OddEvenFill)) return &Mark;
  // The white border around a code is part of what its mark takes, so it answers there too; where two
  // borders meet, either mark takes a whole code.
  for (const TCodeMark& Mark : FMarks)
    if (Mark.Take.contains(Desktop)) return &Mark;
  return nullptr;
}

QRegion TCodeMarks::Area() const {
  QRegion Area;
  for (const TCodeMark& Mark : FMarks) Area += Mark.Outline.boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2);
  return Area;
}

std::vector<TCodeMark> FindCodeMarks(const std::vector<TMonitorPicture>& Monitors) {
  std::vector<TCodeMark> Marks;
  for (const TMonitorPicture& Monitor : Monitors) {
    const QImage Pixels = Monitor.Picture.convertToFormat(QImage::Format_RGB32);
    if (Pixels.isNull()) continue;
    TQRDecodeParams Params{0, 0, 0, 0, 0};
    TQRDecodeResult Result;
    PtQRDecodeInit(&Result);
    if (PtQRDecode(Pixels.constBits(), Pixels.width(), Pixels.height(), int(Pixels.bytesPerLine()), &Params, &Result) ==
        QR_DECODE_OK)
      for (std::uint32_t I = 0; I < Result.SymbolCount; ++I) Marks.push_back(MarkOf(Result.SymbolList[I], Monitor));
    PtQRDecodeFree(&Result);
  }
  return Marks;
}
