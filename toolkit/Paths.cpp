#include "toolkit/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

bool IsSystemFolder(const QString& ProgramFolder) {
  const QString Folder = QDir::cleanPath(ProgramFolder) + QLatin1Char('/');
  for (const char* Prefix : {"/usr/", "/opt/", "/bin/", "/sbin/", "/snap/", "/app/", "/nix/store/"})
    if (Folder.startsWith(QLatin1String(Prefix))) return true;
  return false;
}

namespace {
// Where the program stands decides, not whether the folder can be written: root can write /usr/bin.
bool KeepsFilesBesideItself() {
  const QString Folder = QCoreApplication::applicationDirPath();
  return !IsSystemFolder(QFileInfo(Folder).canonicalFilePath()) && QFileInfo(Folder).isWritable();
}
}  // namespace

QString ProgramDataFolder() {
  if (KeepsFilesBesideItself()) return QCoreApplication::applicationDirPath() + QLatin1Char('/');
  const QString Folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(Folder);
  return Folder + QLatin1Char('/');
}

QString DefaultDownloadFolder() {
  if (KeepsFilesBesideItself()) return QCoreApplication::applicationDirPath() + QStringLiteral("/Download");
  return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}
