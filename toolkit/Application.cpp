#include "platform/Application.h"

#include "platform/Dialogs.h"

#include <QEvent>
#include <QMessageBox>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) { setQuitOnLastWindowClosed(false); }

TApplication* Application() { return static_cast<TApplication*>(QCoreApplication::instance()); }

void TApplication::SetMainForm(QWidget* Form) { FMainForm = Form; }

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    const bool Result = QApplication::notify(Receiver, Event);
    if (Event->type() == QEvent::Close && Receiver == FMainForm && Event->isAccepted()) quit();
    return Result;
  } catch (const std::exception& E) {
    ShowException(QString::fromUtf8(E.what()));
  }
  return false;
}

void TApplication::ShowException(const QString& Text) {
  const auto* App = Application();
  QMessageBox Box(QMessageBox::Critical, App ? App->Title : QString(), Text, QMessageBox::Ok);
  ExecModal(Box);
}
