/*
 * Chooses the data and download folders by one shared test, so both follow the executable or both
 * follow the user's standard locations.
 */
#include "toolkit/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

bool IsInstalledFolder(const QString& ProgramFolder) {
  const QDir Bin(QDir::cleanPath(ProgramFolder));
  // With /usr/bin the prefix becomes /usr; a program folder with any other last name counts as not
  // installed, whatever surrounds it.
  if (Bin.dirName() != QLatin1String("bin")) return false;
  const QDir Prefix(QDir::cleanPath(Bin.absolutePath() + QStringLiteral("/..")));
  if (Prefix.exists(QStringLiteral("share/doc/zhuqingting-qrcode"))) return true;
  // The decoding kit's own folder: lib/zhuqingting-qrcode, or lib/<architecture>/zhuqingting-qrcode.
  if (Prefix.exists(QStringLiteral("lib/zhuqingting-qrcode"))) return true;
  const QDir Lib(Prefix.filePath(QStringLiteral("lib")));
  for (const QString& Architecture : Lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (Lib.exists(Architecture + QStringLiteral("/zhuqingting-qrcode"))) return true;
  return false;
}

namespace {
// How the program was put there decides, not whether the folder can be written: root can write /usr/bin.
bool KeepsFilesBesideItself() {
  const QString Folder = QCoreApplication::applicationDirPath();
  // The canonical path resolves symbolic links, so a program reached through a linked folder is
  // judged by the layout it really sits in.
  return !IsInstalledFolder(QFileInfo(Folder).canonicalFilePath()) && QFileInfo(Folder).isWritable();
}
}  // namespace

QString ProgramDataFolder() {
  if (KeepsFilesBesideItself()) return QCoreApplication::applicationDirPath() + QLatin1Char('/');
  const QString Folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // writableLocation only names the folder, which may not exist yet on a first run.
  QDir().mkpath(Folder);
  return Folder + QLatin1Char('/');
}

QString DefaultDownloadFolder() {
  if (KeepsFilesBesideItself()) return QCoreApplication::applicationDirPath() + QStringLiteral("/Download");
  return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}
