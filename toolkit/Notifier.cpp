/*
 * Opens a file's folder and discards notices, unless SetNotifier has installed a replacement,
 * which is borrowed and must stay alive while installed.
 */
#include "toolkit/Notifier.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

bool TNotifier::ShowInFolder(const QString& Path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(Path).absolutePath()));
}

void TNotifier::Notify(const TNotice&, TActivated) {}

namespace {
TNotifier* Current = nullptr;
}

TNotifier& Notifier() {
  static TNotifier Plain;
  return Current ? *Current : Plain;
}

void SetNotifier(TNotifier* Replacement) { Current = Replacement; }
