// The library's connection to one fiscal printer: its model from the model
// table, the line rate it answers at, the serial link every command goes over,
// and the primitives that send a command and await a reply.
#pragma once

#include <cstdint>
#include <memory>

#include "printer/model_table.h"
#include "printer/serial_link.h"

namespace kelvor {

inline constexpr uint32_t kSessionRingCapacity = 5000;

class PrinterSession {
 public:
  // With a port name of at least one character the link is made and opens the
  // port at once (kDefaultModeText when no mode text is given); connected()
  // then says whether that open succeeded. Without one there is no link.
  PrinterSession(const char* portName, const char* modeText, uint32_t ringCapacity);
  PrinterSession(const PrinterSession&) = delete;
  PrinterSession& operator=(const PrinterSession&) = delete;

  // Takes the first model row that `name` begins (see FindModel); false, the
  // model unchanged, when none matches.
  bool LookUpModel(const char* name);
  // Opens the port at each of the model's line rates in turn, sends its rate
  // probe and waits for the 14-byte answer. Returns the rate found, with the
  // link left open at it; 0 when no rate answered (link closed), the port
  // cannot be opened, or the model has no probe (link left open at the first
  // rate, connected() true).
  int32_t DetectBaudRate(const char* portName);
  // Closes the link's port; connected() becomes false.
  void Disconnect();
  // Writes the bytes and then their check byte, the XOR of them all.
  void SendFramed(const uint8_t* bytes, uint32_t count);
  // Polls every 30 ms, at most `polls` times and at least once, until the ring
  // holds `need` bytes; takes nothing out of it.
  bool AwaitReply(uint32_t need, uint32_t polls);

  // Report commands: each sends the model's command once and waits for its
  // reply; false at once for a model without commands.
  bool PrintXReading();
  // `variant` '2' or '3'; first and last are six-character texts.
  bool PrintFiscalMemoryReading(char variant, const char* first, const char* last);
  // `rangeType` '1' dates, '2' counters. first and last are the caller's
  // writable texts: each is cut to six characters in place when it is longer.
  // May show the message that asks for the printer's technical mode.
  bool PrintDetailTape(char rangeType, char* first, char* last);

  // Identification queries. `out` has room for 21 bytes.
  // The model name the printer gives; false when a plain-family answer names
  // no known model.
  bool QueryModelName(char* out);
  // The printer's identification text into `out` (kIdentificationSize bytes);
  // never fails (empty without an answer).
  char* ReadIdentification(char* out);

  const ModelRow& model() const { return *model_; }
  bool hasMfd() const { return model_->hasMfd; }
  SerialLink* link() { return link_.get(); }
  int32_t baudRate() const { return baudRate_; }
  bool connected() const { return connected_; }
  int32_t modelCode() const { return model_->code; }

 private:
  // Takes reply bytes out of the link's ring, without waiting.
  uint32_t Read(void* destination, uint32_t maximum);
  // Sends a command of the model's family: framed or plain.
  void SendCommand(const uint8_t* bytes, uint32_t count);
  // The exchange of the identification queries: sends the command, waits up
  // to 99 pauses of 10 ms for `need` bytes and takes all that came, at most
  // 100, into the zero-filled `reply`.
  void Exchange(const uint8_t* command, uint32_t count, uint32_t need, uint8_t (&reply)[kIdentificationReplySize]);

  const ModelRow* model_ = &NoModel();
  std::unique_ptr<SerialLink> link_;
  int32_t baudRate_ = 0;
  bool connected_ = false;
};

// The process's printer session, if one is live: made by Open or by
// AcquirePrinterSession, destroyed by ReleasePrinterSession.
std::unique_ptr<PrinterSession>& CurrentPrinter();

// Gives the live session in CurrentPrinter(), or builds one from the session
// values' port and model names and detects its rate. 0, or 4 when the model
// name matches no row, 1 when no rate answered. The session stays in
// CurrentPrinter() whatever the result.
int AcquirePrinterSession();
// Disconnects and destroys the session in CurrentPrinter(), if there is one.
void ReleasePrinterSession();

}  // namespace kelvor
