#include "platform/Shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>

bool TShell::OpenUrl(const QUrl& Url) { return QDesktopServices::openUrl(Url); }

QString TShell::SelectDirectory(const QString& Title, const QString& Initial) {
  return QFileDialog::getExistingDirectory(QApplication::activeWindow(), Title, Initial);
}

namespace {
TShell* Current = nullptr;
}

TShell& Shell() {
  static TShell Desktop;
  return Current ? *Current : Desktop;
}

void SetShell(TShell* Replacement) { Current = Replacement; }
