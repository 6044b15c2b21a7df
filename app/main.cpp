// ZhuQingTing_QRCode: gets a download link shown as a QR code on the screen onto this computer.
#include "main/uVzMainFrm.h"
#include "platform/Application.h"
#include "platform/Worker.h"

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
  return TThread::EndProgram(Result);
}
