/*
 * Decides from a file's extension, or failing that its first bytes, whether opening it would run
 * something.
 */
#include "download/RunnableFile.h"

#include <QFile>
#include <QFileInfo>

namespace {
constexpr const char* RunnableSuffixes[] = {"desktop", "sh",  "bash", "csh", "ksh", "run",
                                            "deb",     "rpm", "jar",  "py",  "pl",  "appimage"};

bool RunnableName(const QString& Path) {
  // Only the part after the last dot counts, in lower case: "a.tar.SH" gives "sh".
  const QString Suffix = QFileInfo(Path).suffix().toLower();
  for (const char* Runnable : RunnableSuffixes)
    if (Suffix == QLatin1String(Runnable)) return true;
  return false;
}

bool RunnableContent(const QString& Path) {
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly)) return false;
  const QByteArray Start = File.read(4);
  // The literal is split because "\x7FELF" would take the E as a third hex digit.
  return Start.startsWith(
             "\x7F"
             "ELF") ||
         Start.startsWith("#!");
}
}  // namespace

bool RunsPrograms(const QString& Path) { return RunnableName(Path) || RunnableContent(Path); }
