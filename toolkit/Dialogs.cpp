#include "platform/Dialogs.h"

#include "platform/Application.h"

#include <QWindow>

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
  const int Result = Dialog.exec();
  // The owner gets the focus back, as the window the user came from; left to itself, the window
  // manager may give it to another program's window.
  if (Owner && Owner->isVisible() && !Owner->isMinimized()) Owner->activateWindow();
  return Result;
}

QMessageBox::StandardButton MessageBox(QWidget* Owner, const QString& Text, const QString& Caption,
                                       QMessageBox::Icon Icon, QMessageBox::StandardButtons Buttons) {
  QMessageBox Box(Icon, Caption, Text, Buttons, Owner);
  Box.setTextInteractionFlags(Qt::TextSelectableByMouse);  // so that the text can be copied
  return static_cast<QMessageBox::StandardButton>(ExecModal(Box));
}

void ShowMessage(const QString& Text) {
  const auto* App = Application();
  MessageBox(nullptr, Text, App ? App->Title : QString(), QMessageBox::NoIcon);
}
