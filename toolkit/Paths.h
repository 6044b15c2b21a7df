#pragma once
// Where the program keeps its picture file and where downloads go by default: beside the executable
// when it runs from a folder of its own that it can write (a build); installed (under any prefix, the
// user's own ~/.local too), or in a folder it cannot write, in the user's own data and download folders.
#include <QString>

// With its trailing separator.
QString ProgramDataFolder();
// Without a trailing separator.
QString DefaultDownloadFolder();

// Whether a program in this folder was installed, told by the layout the install creates, whatever the
// prefix: the program in <prefix>/bin, with <prefix>/share/doc/zhuqingting-qrcode or the decoding kit's
// folder under <prefix>/lib. Such a program writes only into the user's folders, whoever runs it.
bool IsInstalledFolder(const QString& ProgramFolder);
