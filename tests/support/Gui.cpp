#include "tests/support/Gui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs) {
  QElapsedTimer Timer;
  Timer.start();
  while (!Condition()) {
    if (Timer.elapsed() > TimeoutMs) return false;
    QTest::qWait(10);
  }
  return true;
}

QMessageBox* ActiveMessageBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

TSeenBox AnswerMessageBox(QMessageBox::StandardButton Button, int TimeoutMs) {
  TSeenBox Seen;
  if (!WaitUntil([] { return ActiveMessageBox() && ActiveMessageBox()->isVisible(); }, TimeoutMs)) return Seen;
  QMessageBox* Box = ActiveMessageBox();
  Seen = {Box->windowTitle(), Box->text(), Box->icon(), Box->parentWidget()};
  if (QAbstractButton* B = Box->button(Button)) B->click();
  return Seen;
}

void WhenModal(std::function<void()> Step) { QTimer::singleShot(0, qApp, std::move(Step)); }
