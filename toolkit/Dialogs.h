#pragma once
// Message boxes with the program's captions and icons.
#include <QMessageBox>

// Runs Dialog's modal loop, modal to the program's main window (through its owner, or directly when it
// has none) rather than to the whole program: the notification-area icon is a window of its own, and
// it must still answer while a dialog is open, or a user who minimised the program then could not
// bring it back. Without a main window the dialog is modal to the whole program. When it closes, its
// owner gets the focus back. Returns its result.
int ExecModal(QDialog& Dialog);
// A modal box owned by Owner; returns the button pressed.
QMessageBox::StandardButton MessageBox(QWidget* Owner, const QString& Text, const QString& Caption,
                                       QMessageBox::Icon Icon, QMessageBox::StandardButtons Buttons = QMessageBox::Ok);
// The application's plain message dialog: its title as caption, no icon, centred on the screen.
void ShowMessage(const QString& Text);
