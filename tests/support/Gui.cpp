/*
 * Lets a test wait for a condition while Qt events keep running, and answers modal message boxes
 * that would otherwise block it. Each TBoxAnswerer constructor turns its button choice into a
 * function and hands it to Answer, which starts a polling timer. The timer's handler records what
 * the box shows and clicks; Wait pumps events until that has happened and returns the record.
 */
#include "tests/support/Gui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs) {
  QElapsedTimer Timer;
  Timer.start();
  while (!Condition()) {
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    if (Timer.elapsed() > TimeoutMs) return false;
    QTest::qWait(10);
  }
  return true;
}

QMessageBox* ActiveMessageBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

TBoxAnswerer::TBoxAnswerer(QMessageBox::StandardButton Button) {
  Answer([Button](QMessageBox& Box) { return Box.button(Button); });
}

namespace {
QAbstractButton* ButtonShowing(QMessageBox& Box, const QString& Text) {
  for (QAbstractButton* B : Box.buttons())
    if (B->text() == Text) return B;
  return nullptr;
}
}  // namespace

TBoxAnswerer::TBoxAnswerer(const QString& ButtonText) {
  Answer([ButtonText](QMessageBox& Box) { return ButtonShowing(Box, ButtonText); });
}

TBoxAnswerer::TBoxAnswerer(const QString& Caption, const QString& ButtonText) {
  Answer([ButtonText](QMessageBox& Box) { return ButtonShowing(Box, ButtonText); }, Caption);
}

TBoxAnswerer::TBoxAnswerer(const QString& Caption, QMessageBox::StandardButton Button) {
  Answer([Button](QMessageBox& Box) { return Box.button(Button); }, Caption);
}

void TBoxAnswerer::Answer(const std::function<QAbstractButton*(QMessageBox&)>& Choose, const QString& Caption) {
  // Answered from a timer, so that a box opened in a loop nested inside a wait is answered too.
  QObject::connect(&FPoll, &QTimer::timeout, [this, Choose, Caption] {
    QMessageBox* Box = ActiveMessageBox();
    if (FAnswered || !Box || !Box->isVisible()) return;
    if (!Caption.isEmpty() && Box->windowTitle() != Caption) return;
    // Set before the click, so one object answers one box and later ticks return early.
    FAnswered = true;
    // Copied before the click, which may close the box.
    FSeen = {Box->windowTitle(), Box->text(), Box->icon(), Box->parentWidget(), {}};
    for (const QAbstractButton* B : Box->buttons()) FSeen.Buttons << B->text();
    // Without a matching button the box stays open, yet counts as answered.
    if (QAbstractButton* B = Choose(*Box)) B->click();
  });
  FPoll.start(10);
}

TSeenBox TBoxAnswerer::Wait(int TimeoutMs) {
  // After a timeout the caller gets a default TSeenBox with empty texts.
  WaitUntil([this] { return FAnswered; }, TimeoutMs);
  return FSeen;
}

TSeenBox AnswerMessageBox(QMessageBox::StandardButton Button, int TimeoutMs) {
  return TBoxAnswerer(Button).Wait(TimeoutMs);
}

void WhenModal(std::function<void()> Step) { QTimer::singleShot(0, qApp, std::move(Step)); }
