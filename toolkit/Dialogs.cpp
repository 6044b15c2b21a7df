/*
 * Both functions end in one QMessageBox run through ExecModal, which decides what the box is modal
 * to.
 */
#include "toolkit/Dialogs.h"

#include "toolkit/Application.h"

QMessageBox::StandardButton MessageBox(QWidget* Owner, const QString& Text, const QString& Caption,
                                       QMessageBox::Icon Icon, QMessageBox::StandardButtons Buttons) {
  QMessageBox Box(Icon, Caption, Text, Buttons, Owner);
  Box.setTextInteractionFlags(Qt::TextSelectableByMouse);  // so that the text can be copied
  // For a message box the dialog's result is the value of the standard button pressed.
  return static_cast<QMessageBox::StandardButton>(ExecModal(Box));
}

void ShowMessage(const QString& Text) {
  const auto* App = Application();
  MessageBox(nullptr, Text, App ? App->Title : QString(), QMessageBox::NoIcon);
}
