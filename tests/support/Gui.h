#pragma once
// Helpers for tests that drive the program's windows.
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

// Processes events until Condition holds or TimeoutMs passes; returns whether it holds.
bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = 5000);

// The message box that is open now, or null.
QMessageBox* ActiveMessageBox();

struct TSeenBox {
  QString Caption, Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QWidget* Owner = nullptr;
};
// Answers the next message box with Button as soon as it opens, also inside a nested loop; arm it
// before the action that opens the box.
class TBoxAnswerer {
public:
  explicit TBoxAnswerer(QMessageBox::StandardButton Button = QMessageBox::Ok);
  // What the box showed, once it has been answered.
  TSeenBox Wait(int TimeoutMs = 15000);

private:
  QTimer FPoll;
  bool FAnswered = false;
  TSeenBox FSeen;
};

// Waits for a message box, notes what it shows and answers it with Button.
TSeenBox AnswerMessageBox(QMessageBox::StandardButton Button = QMessageBox::Ok, int TimeoutMs = 15000);

// Runs Step from the event loop as soon as the caller enters a modal loop.
void WhenModal(std::function<void()> Step);

#include "toolkit/Shell.h"

#include <QStringList>

// Stands in for the desktop: remembers what the program asked it to open, answers the folder chooser.
class TRecordingShell : public TShell {
public:
  TRecordingShell() { SetShell(this); }
  ~TRecordingShell() override { SetShell(nullptr); }
  bool OpenUrl(const QUrl& Url) override {
    Opened << Url.toString();
    return true;
  }
  QString SelectDirectory(const QString& Title, const QString&) override {
    Titles << Title;
    return NextFolder;
  }
  QStringList Opened, Titles;
  QString NextFolder;
};
