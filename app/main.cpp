// ZhuQingTing_QRCode: gets a download link shown as a QR code on the screen onto this computer.
#include "main/uVzMainFrm.h"
#include "platform/Application.h"
#include "platform/Worker.h"

#include <cstdlib>

int main(int argc, char** argv) {
  TApplication App(argc, argv);
  InitApplication(App);
  int Result = 0;
  {
    TVzMainFrm Form;
    VzMainFrm = &Form;
    App.SetMainForm(&Form);
    Form.show();
    Result = App.exec();
    VzMainFrm = nullptr;
  }
  // A download still running is cut off where it stands; its file keeps what was written.
  if (TThread::RunningCount() > 0) std::quick_exit(Result);
  return Result;
}
