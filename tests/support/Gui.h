#pragma once
// Helpers for tests that drive the program's windows.
#include <QMessageBox>
#include <QStringList>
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
  QStringList Buttons;  // the texts of its buttons
};
// Answers the next message box with Button as soon as it opens, also inside a nested loop; arm it
// before the action that opens the box.
class TBoxAnswerer {
public:
  explicit TBoxAnswerer(QMessageBox::StandardButton Button = QMessageBox::Ok);
  // Answers with the button that shows ButtonText.
  explicit TBoxAnswerer(const QString& ButtonText);
  // Answers only a box with that caption (one that opens while another is answered, say).
  TBoxAnswerer(const QString& Caption, QMessageBox::StandardButton Button);
  TBoxAnswerer(const QString& Caption, const QString& ButtonText);
  // What the box showed, once it has been answered.
  TSeenBox Wait(int TimeoutMs = 15000);

private:
  void Answer(const std::function<QAbstractButton*(QMessageBox&)>& Choose, const QString& Caption = {});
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
    return CanOpen;
  }
  QString SelectDirectory(const QString& Title, const QString&) override {
    Titles << Title;
    return NextFolder;
  }
  QStringList Opened, Titles;
  QString NextFolder;
  bool CanOpen = true;
};

#include "toolkit/Notifier.h"

#include <vector>

// Stands in for the desktop's file manager and notification server: remembers the folders asked for and
// the notices sent, and lets the test take a notice's action.
class TRecordingNotifier : public TNotifier {
public:
  TRecordingNotifier() { SetNotifier(this); }
  ~TRecordingNotifier() override { SetNotifier(nullptr); }
  bool ShowInFolder(const QString& Path) override {
    Shown << Path;
    return CanShow;
  }
  void Notify(const TNotice& Notice, TActivated Activated) override {
    Notices.push_back(Notice);
    Actions.push_back(std::move(Activated));
  }
  QStringList Shown;
  bool CanShow = true;
  std::vector<TNotice> Notices;
  std::vector<TActivated> Actions;
};
