// The rate probe: DetectBaudRate opens the port at each rate of the model's
// list, writes the probe and looks for the 14-byte answer among what arrives,
// in whatever pieces and at whatever times the script of the input brings it.
// A rate is found only on the port where an answer's form arrived; the link
// then stays open at that rate, and it is closed when no rate answered or a
// port could not be opened.
//
// Input: the model, a port fault, then the printer's script (see
// fake_printer.h).
#include <algorithm>
#include <string>

#include "printer/printer_session.h"
#include "printer_harness.h"

namespace kelvor::fuzz {
namespace {

constexpr int32_t kLongRates[] = {38400, 9600, 230400, 115200, 57600, 19200, 4800, 2400, 1200};
constexpr int32_t kShortRates[] = {9600, 4800, 2400, 1200};

// A ':' with a CR 13 bytes further on, as the probe's answer has them.
bool HoldsAnswerForm(const std::string& bytes) {
  for (size_t i = 0; i + 13 < bytes.size(); ++i)
    if (bytes[i] == ':' && bytes[i + 13] == '\r') return true;
  return false;
}

void Run(const uint8_t* data, size_t size) {
  FuzzEnv& env = FuzzEnv::Get();
  Input in(data, size);
  std::string model = ModelName(in);
  env.BeginRun();
  AddPortFault(in);
  env.printer().Reset(ReadScript(in), false);
  {
    PrinterSession session("COM1", nullptr, kSessionRingCapacity);
    if (!session.LookUpModel(model.c_str())) return;
    const ModelRow& row = *FindModel(model.c_str());
    int32_t rate = session.DetectBaudRate("COM1");
    std::vector<WrittenBytes> writes = env.printer().writes();
    const bool hasProbe = row.code != 0 && row.code != 7 && row.code != 9;
    const bool refused = env.refusedPorts() > 0;
    const int32_t* rates = row.hasMfd ? kLongRates : kShortRates;
    const size_t rateCount = row.hasMfd ? std::size(kLongRates) : std::size(kShortRates);
    // The ports the detection opened, one rate after the other from the
    // first (a refused open ends it), each with one probe written to it.
    std::vector<std::string> probed;
    for (const std::string& mode : env.printer().modes())
      if (mode.rfind("baud=", 0) == 0) probed.push_back(mode);
    FUZZ_CHECK(probed.size() <= rateCount, "ports opened: " + std::to_string(probed.size()));
    for (size_t i = 0; i < probed.size(); ++i)
      FUZZ_CHECK(probed[i] == "baud=" + std::to_string(rates[i]) + " parity=N data=8 stop=1",
                 "a port at another rate: " + probed[i]);
    if (!hasProbe) {
      FUZZ_CHECK(rate == 0 && writes.empty() && probed.size() <= 1, "a model without a probe");
      FUZZ_CHECK(session.connected() == (probed.size() == 1), "a model without a probe, its link open or not");
    } else {
      const std::string probe = {'\x0D', '\x1D', static_cast<char>(row.code == 3 || row.code == 8 ? 0x05 : 0xFF)};
      FUZZ_CHECK(writes.size() == probed.size(), "probes written: " + std::to_string(writes.size()));
      for (const WrittenBytes& written : writes) FUZZ_CHECK(written.bytes == probe, "not the model's probe");
      if (rate == 0) {
        FUZZ_CHECK(!session.connected() && !env.printer().portOpen(), "no rate found, yet the link stays open");
        FUZZ_CHECK(refused || probed.size() == rateCount, "rates were left out");
      } else {
        FUZZ_CHECK(!probed.empty() && rate == rates[probed.size() - 1] && session.baudRate() == rate,
                   "rate " + std::to_string(rate));
        FUZZ_CHECK(session.connected() && env.printer().portOpen(), "a rate found with the link closed");
        FUZZ_CHECK(HoldsAnswerForm(env.printer().delivered()), "a rate found without an answer on its port");
      }
    }
    session.Disconnect();
  }
  FUZZ_CHECK(!env.printer().portOpen(), "the port stays open after the session");
}

}  // namespace
}  // namespace kelvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvor::fuzz::Run(data, size);
  return 0;
}
