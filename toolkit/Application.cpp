#include "toolkit/Application.h"

#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QWindow>

#include <algorithm>
#include <iterator>

namespace {
// Warnings of Qt's that say nothing is wrong: its own runtime folder; on Wayland, a full-screen
// configure without a size (sway's first one, which leaves the size to the program, as Qt then does),
// and a virtual keyboard that sends no keymap (wtype, ydotool and other input tools).
bool NothingIsWrong(const QString& Text) {
  static const char* const Notices[] = {"QStandardPaths: XDG_RUNTIME_DIR not set",
                                        "Configure event with maximized or fullscreen state contains invalid",
                                        "unknown keymap format"};
  return std::any_of(std::begin(Notices), std::end(Notices),
                     [&](const char* Notice) { return Text.startsWith(QLatin1String(Notice)); });
}
}  // namespace

void QuietQtNotices() {
  static const QtMessageHandler Earlier =
      qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
        if (Type == QtWarningMsg && NothingIsWrong(Text)) return;
        Earlier(Type, Context, Text);
      });
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) { setQuitOnLastWindowClosed(false); }

TApplication* Application() { return dynamic_cast<TApplication*>(QCoreApplication::instance()); }

void TApplication::SetMainForm(QWidget* Form) { FMainForm = Form; }

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    const bool Result = QApplication::notify(Receiver, Event);
    if (Event->type() == QEvent::Close && Receiver == FMainForm && Event->isAccepted()) quit();
    return Result;
  } catch (const std::exception& E) {
    ShowException(QString::fromUtf8(E.what()));
  }
  return false;
}

void TApplication::ShowException(const QString& Text) {
  const auto* App = Application();
  QMessageBox Box(QMessageBox::Critical, App ? App->Title : QString(), Text, QMessageBox::Ok);
  ExecModal(Box);
}

namespace {
// The dialog's modal loop, which only the dialog's end (done: accept, reject, a button, the close box)
// ends. QDialog::exec ends it on any hide too, and a capture takes the program's pop-ups off the screen
// by hiding them where nothing else can (Wayland), to show them again afterwards.
int RunModalLoop(QDialog& Dialog) {
  if (Dialog.windowModality() == Qt::NonModal) Dialog.setWindowModality(Qt::ApplicationModal);
  Dialog.setResult(0);
  QEventLoop Loop;
  QObject::connect(&Dialog, &QDialog::finished, &Loop, &QEventLoop::quit);
  QObject::connect(&Dialog, &QObject::destroyed, &Loop, &QEventLoop::quit);
  const QPointer<QDialog> Alive(&Dialog);
  Dialog.show();
  Loop.exec(QEventLoop::DialogExec);
  return Alive ? Dialog.result() : int(QDialog::Rejected);
}
}  // namespace

int ExecModal(QDialog& Dialog) {
  const auto* App = Application();
  QWidget* Main = App ? App->MainForm() : nullptr;
  QWidget* Owner = Dialog.parentWidget() ? Dialog.parentWidget()->window() : Main;
  if (Owner) {
    Dialog.setWindowModality(Qt::WindowModal);
    if (!Dialog.parentWidget()) {  // placed as a window of its own, modal to the main window
      Dialog.winId();
      Main->winId();
      Dialog.windowHandle()->setTransientParent(Main->windowHandle());
    }
  }
  const int Result = RunModalLoop(Dialog);
  // The owner gets the focus back, as the window the user came from; left to itself, the window
  // manager may give it to another program's window.
  if (Owner && Owner->isVisible() && !Owner->isMinimized()) Owner->activateWindow();
  return Result;
}
