#pragma once
// Makes the program's pictures (":/app-16.png", ":/glyph-ok.png", ":/curSnapShot.png", ...) available;
// call once where the program, a test or a benchmark starts, before any window is made.
void InitResources();
