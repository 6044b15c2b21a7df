#include "toolkit/Shell.h"

#include "toolkit/Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {
// How long an opener is given to say that it failed; one still running then has started a program (a
// desktop without its own opener runs the program in the opener's place).
constexpr int OpenerVerdictMs = 3000;

// Opens Url with xdg-open, which tells by its exit status whether anything could open it (3 or 4 where
// no program takes the type: an .apk on most desktops). Left running after the wait, it is not stopped.
bool OpenWithXdgOpen(const QString& Opener, const QUrl& Url) {
  auto* Process = new QProcess(qApp);  // deletes itself once it ends
  QObject::connect(Process, &QProcess::finished, Process, &QObject::deleteLater);
  Process->setProcessChannelMode(QProcess::ForwardedChannels);
  QEventLoop Wait;
  QObject::connect(Process, &QProcess::finished, &Wait, &QEventLoop::quit);
  QObject::connect(Process, &QProcess::errorOccurred, &Wait, &QEventLoop::quit);
  QTimer::singleShot(OpenerVerdictMs, &Wait, &QEventLoop::quit);
  Process->start(Opener, {Url.isLocalFile() ? Url.toLocalFile() : Url.toString(QUrl::FullyEncoded)});
  if (!Process->waitForStarted(OpenerVerdictMs)) {
    Process->deleteLater();
    return false;
  }
  if (Process->state() != QProcess::NotRunning) Wait.exec();
  if (Process->state() != QProcess::NotRunning) return true;
  return Process->exitStatus() == QProcess::NormalExit && Process->exitCode() == 0;
}
}  // namespace

bool TShell::OpenUrl(const QUrl& Url) {
  const QString Opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  return Opener.isEmpty() ? QDesktopServices::openUrl(Url) : OpenWithXdgOpen(Opener, Url);
}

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
