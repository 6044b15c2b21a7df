/*
 * Sends addresses and folder choices to the desktop through one replaceable object; a replacement
 * is not owned here and must outlive its use.
 */
#include "toolkit/Shell.h"

#include "toolkit/Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>

bool TShell::OpenUrl(const QUrl& Url) { return QDesktopServices::openUrl(Url); }

QString TShell::SelectDirectory(const QString& Title, const QString& Initial) {
  QFileDialog Dialog(QApplication::activeWindow(), Title, Initial);
  Dialog.setFileMode(QFileDialog::Directory);
  Dialog.setOption(QFileDialog::ShowDirsOnly);
  // A path is returned only when the dialog was accepted with something selected, so callers can
  // treat an empty string as no choice.
  return ExecModal(Dialog) == QDialog::Accepted && !Dialog.selectedFiles().isEmpty() ? Dialog.selectedFiles().front()
                                                                                     : QString();
}

namespace {
TShell* Current = nullptr;
}

TShell& Shell() {
  static TShell Desktop;
  return Current ? *Current : Desktop;
}

void SetShell(TShell* Replacement) { Current = Replacement; }
