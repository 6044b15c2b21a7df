#pragma once
// Files that run a program or install one when opened: a download tool never hands them to the
// desktop's opener on its own, as browsers do not (a desktop entry named by a server runs its Exec
// line under Xfce's opener, with no question).
#include <QString>

// Whether the file at Path can run native code or install a system package when opened: by its
// extension (desktop entries, shell scripts, .run, .deb, .rpm, .jar, .py, .pl, .AppImage), or by
// its first bytes (an ELF executable, a "#!" script). An .apk is none of these: only an Android
// emulator's sandbox takes it.
bool RunsPrograms(const QString& Path);
