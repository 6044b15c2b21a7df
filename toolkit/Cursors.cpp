/*
 * Translates the program's cursor names into Qt shapes and applies them as an override for all its
 * windows; the capture cursor is made separately, from a picture in the resources.
 */
#include "toolkit/Cursors.h"

#include <QGuiApplication>
#include <QPixmap>

namespace {
Qt::CursorShape ShapeOf(TCursor Cursor) {
  switch (Cursor) {
    case TCursor::crSizeAll: return Qt::SizeAllCursor;
    // Qt's FDiag runs from top left to bottom right, its BDiag from top right to bottom left.
    case TCursor::crSizeNWSE: return Qt::SizeFDiagCursor;
    case TCursor::crSizeNS: return Qt::SizeVerCursor;
    case TCursor::crSizeNESW: return Qt::SizeBDiagCursor;
    case TCursor::crSizeWE: return Qt::SizeHorCursor;
    case TCursor::crDefault: break;
  }
  return Qt::ArrowCursor;
}
}  // namespace

void SetScreenCursor(TCursor Cursor) {
  // Keep at most one override on the stack, so that crDefault always clears it.
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  if (Cursor != TCursor::crDefault) QGuiApplication::setOverrideCursor(QCursor(ShapeOf(Cursor)));
}

QCursor SnapShotCursor() { return QCursor(QPixmap(QStringLiteral(":/curSnapShot.png")), 3, 2); }
