/*
 * Runs dialogs modally: message boxes go through ExecModal, which blocks the dialog's parent
 * window or, without one, the main window.
 */
#include "platform/Dialogs.h"

#include "platform/Application.h"

#include <QWindow>

// winId() makes Qt create the native windows, as windowHandle() can be null before that. With
// neither parent nor main window, exec() falls back to application modality.
int ExecModal(QDialog& Dialog) {
  const auto* App = Application();
  QWidget* Main = App ? App->MainForm() : nullptr;
  if (Dialog.parentWidget() || Main) {
    Dialog.setWindowModality(Qt::WindowModal);
    if (!Dialog.parentWidget()) {  // placed as a window of its own, modal to the main window
      Dialog.winId();
      Main->winId();
      Dialog.windowHandle()->setTransientParent(Main->windowHandle());
    }
  }
  return Dialog.exec();
}

QMessageBox::StandardButton MessageBox(QWidget* Owner, const QString& Text, const QString& Caption,
                                       QMessageBox::Icon Icon, QMessageBox::StandardButtons Buttons) {
  QMessageBox Box(Icon, Caption, Text, Buttons, Owner);
  Box.setTextInteractionFlags(Qt::TextSelectableByMouse);  // so that the text can be copied
  return static_cast<QMessageBox::StandardButton>(ExecModal(Box));
}

// The null owner leaves it to ExecModal to tie the box to the main window.
void ShowMessage(const QString& Text) {
  const auto* App = Application();
  MessageBox(nullptr, Text, App ? App->Title : QString(), QMessageBox::NoIcon);
}
