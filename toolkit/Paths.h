#pragma once
// Where the program keeps its picture file and where downloads go by default: beside the executable
// when it runs from a folder of its own that it can write (a build, a user's own prefix); installed
// system-wide, or in a folder it cannot write, in the user's own data and download folders.
#include <QString>

// With its trailing separator.
QString ProgramDataFolder();
// Without a trailing separator.
QString DefaultDownloadFolder();

// Whether a program in this folder is installed system-wide (under /usr, /opt, ...): such a program
// writes only into the user's folders, whoever runs it.
bool IsSystemFolder(const QString& ProgramFolder);
