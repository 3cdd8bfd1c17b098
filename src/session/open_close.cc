#include "session/open_close.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/session_values.h"
#include "kelvor_outside.h"
#include "platform/env.h"
#include "platform/serial_port.h"
#include "printer/printer_session.h"
#include "typee/e_files.h"

namespace kelvor {
namespace {

int OpenSerial(char* port, const char* model) {
  SessionValues& session = Session();
  ReleasePrinterSession();
  std::unique_ptr<PrinterSession>& printer = CurrentPrinter();
  printer = std::make_unique<PrinterSession>(port, nullptr, kSessionRingCapacity);
  if (!printer->LookUpModel(model)) {
    ReleasePrinterSession();
    return 4;
  }
  session.baudRate = printer->DetectBaudRate(port);
  if (session.baudRate == 0) {
    ReleasePrinterSession();
    return 1;
  }
  for (char* c = port; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  char rate[12];
  std::snprintf(rate, sizeof rate, "%d", static_cast<int>(session.baudRate));
  if (Kelvor_Trumo_Setup(port, rate, model) == 0) {
    ReleasePrinterSession();
    return 1;
  }
  session.portName = port;
  session.sessionOpen = true;
  return 0;
}

int OpenImageFile(const char* path) {
  SessionValues& session = Session();
  // A cut path would name another file.
  if (std::strlen(path) > kMaxImagePath) return 5;
  // The open is only a test: its result is not kept, just the path.
  if (!Env::Current().Open(path, FileMode::kRead)) return 5;
  session.imagePath = path;
  session.sessionOpen = true;
  return 0;
}

}  // namespace

int OpenSession(char* portOrPath, const char* model) {
  ComInitialize();
  SessionValues& session = Session();
  if (!model) model = "";
  session.modelName.assign(model, std::min(std::strlen(model), kMaxModelName));
  int mode = portOrPath && IsSerialPortName(portOrPath) ? kSerialPrinter : kImageFile;
  if (session.sessionOpen) CloseSession();
  session.connectionMode = mode;
  if (mode == kSerialPrinter) return OpenSerial(portOrPath, model);
  return OpenImageFile(portOrPath ? portOrPath : "");
}

int CloseSession() {
  ComUninitialize();
  SessionValues& session = Session();
  // A session that an export kept live (the detail-tape print-out does) is
  // released too, whatever the state, so that no port stays held.
  ReleasePrinterSession();
  if (session.sessionOpen) {
    session.connectionMode = kNoConnection;
    session.sessionOpen = false;
  }
  DeleteEFiles(".\\Arquivos de Trabalho");
  return 0;
}

}  // namespace kelvor
