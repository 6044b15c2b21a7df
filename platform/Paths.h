#pragma once
// Where the program keeps its picture file and where downloads go by default: beside the executable
// while that folder is writable, else in the user's own data and download folders.
#include <QString>

// With its trailing separator.
QString ProgramDataFolder();
// Without a trailing separator.
QString DefaultDownloadFolder();
