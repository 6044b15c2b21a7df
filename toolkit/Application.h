#pragma once
// The application object: title, main window and the standard error box for an error that escapes an
// event handler.
#include <QApplication>
#include <QPointer>
#include <QWidget>

class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv);

  QString Title;
  // Closing the main window ends the program; other windows closing never does.
  void SetMainForm(QWidget* Form);
  QWidget* MainForm() const { return FMainForm; }

  bool notify(QObject* Receiver, QEvent* Event) override;
  // The error's text under the application title, with the error icon; the program goes on.
  static void ShowException(const QString& Text);

private:
  QPointer<QWidget> FMainForm;
};

TApplication* Application();
// Runs Handler and shows any error that escapes it in the standard error box.
template <class F>
void Guarded(F&& Handler) {
  try {
    Handler();
  } catch (const std::exception& E) {
    TApplication::ShowException(QString::fromUtf8(E.what()));
  }
}
