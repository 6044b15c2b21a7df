// ZhuQingTing_QRCode: gets a download link shown as a QR code on the screen onto this computer.
#include "main/uVzMainFrm.h"
#include "platform/Application.h"
#include "platform/CaptureCommand.h"
#include "platform/Worker.h"

#include <QTimer>

#include <cstring>

int main(int argc, char** argv) {
  TApplication App(argc, argv);
  // "--capture" asks the running copy to capture and returns at once; with none running, this copy
  // starts and captures.
  const bool CaptureNow = argc == 2 && std::strcmp(argv[1], "--capture") == 0;
  if (CaptureNow && SendCaptureRequest()) return 0;
  InitApplication(App);
  int Result = 0;
  {
    TVzMainFrm Form;
    VzMainFrm = &Form;
    App.SetMainForm(&Form);
    Form.show();
    if (CaptureNow) QTimer::singleShot(0, &Form, [&Form] { Guarded([&Form] { Form.StartCapture(); }); });
    Result = App.exec();
    VzMainFrm = nullptr;
  }
  return TThread::EndProgram(Result);
}
