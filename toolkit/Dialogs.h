#pragma once
// Message boxes with the program's captions and icons, run modally as ExecModal says.
#include "toolkit/Application.h"

#include <QMessageBox>

// A modal box owned by Owner; returns the button pressed.
QMessageBox::StandardButton MessageBox(QWidget* Owner, const QString& Text, const QString& Caption,
                                       QMessageBox::Icon Icon, QMessageBox::StandardButtons Buttons = QMessageBox::Ok);
// The application's plain message dialog: its title as caption, no icon, centred on the screen.
void ShowMessage(const QString& Text);
