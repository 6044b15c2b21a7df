/*
 * Chooses folders by testing, afresh on each call, whether the executable's folder is writable.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
bool ProgramFolderWritable() { return QFileInfo(QCoreApplication::applicationDirPath()).isWritable(); }
}  // namespace

// The fallback folder is created here because writableLocation only names a path.
QString ProgramDataFolder() {
  if (ProgramFolderWritable()) return QCoreApplication::applicationDirPath() + QLatin1Char('/');
  const QString Folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(Folder);
  return Folder + QLatin1Char('/');
}

// Creates nothing, so the returned folder may not exist yet.
QString DefaultDownloadFolder() {
  if (ProgramFolderWritable()) return QCoreApplication::applicationDirPath() + QStringLiteral("/Download");
  return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}
