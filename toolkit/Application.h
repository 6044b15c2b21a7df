#pragma once
// The application object: title, main window and the standard error box for an error that escapes an
// event handler.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

// Called before the application object exists: Qt's notices that say nothing is wrong (it chose a
// runtime folder of its own, as for a start without a login session; on Wayland, a full-screen
// configure that leaves the size to the program, a virtual keyboard without a keymap) are not printed;
// every other message of Qt's goes where it went before.
void QuietQtNotices();

class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv);

  QString Title;
  // Closing the main window ends the program; other windows closing never does.
  void SetMainForm(QWidget* Form);
  QWidget* MainForm() const { return FMainForm; }

  bool notify(QObject* Receiver, QEvent* Event) override;
  // The error's text under the application title, with the error icon; the program goes on.
  static void ShowException(const QString& Text);

private:
  QPointer<QWidget> FMainForm;
};

TApplication* Application();
// Runs Dialog's modal loop, modal to the program's main window (through its owner, or directly when it
// has none) rather than to the whole program: the notification-area icon is a window of its own, and
// it must still answer while a dialog is open, or a user who minimised the program then could not
// bring it back. Without a main window the dialog is modal to the whole program. When it closes, its
// owner gets the focus back. Returns its result.
int ExecModal(QDialog& Dialog);
// Runs Handler and shows any error that escapes it in the standard error box.
template <class F>
void Guarded(F&& Handler) {
  try {
    Handler();
  } catch (const std::exception& E) {
    TApplication::ShowException(QString::fromUtf8(E.what()));
  }
}
