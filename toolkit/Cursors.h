#pragma once
// The application-wide cursor override and the capture cursor.
#include <QCursor>

enum class TCursor { crDefault, crSizeAll, crSizeNWSE, crSizeNS, crSizeNESW, crSizeWE };

// Takes effect at once on every window of the program; crDefault removes the override.
void SetScreenCursor(TCursor Cursor);
// The capture cursor: a 32 x 32 arrow with its tip at the hot spot (3, 2).
QCursor SnapShotCursor();
