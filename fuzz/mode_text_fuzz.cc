// Mode texts and port names. ParseModeText either fails and leaves the
// settings as they were, or gives settings in which every field is valid or
// kept from before; parsing its own result again changes nothing; the
// settings written out in either form parse back to themselves; a "COMn:"
// before a text changes nothing, and any other prefix fails. IsSerialPortName
// and SerialDevicePath agree with the rule of port names.
//
// Input: the settings before (rate, data bits, parity, stop bits), a port
// name, then the mode text.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/serial_port.h"

namespace kelvor::fuzz {
namespace {

bool operator==(const LineSettings& a, const LineSettings& b) {
  return a.baudRate == b.baudRate && a.dataBits == b.dataBits && a.parity == b.parity && a.stopBits == b.stopBits;
}

std::string Show(const LineSettings& s) {
  char text[80];
  std::snprintf(text, sizeof text, "{%u %d %c %d}", s.baudRate, s.dataBits, s.parity, s.stopBits);
  return text;
}

bool Valid(const LineSettings& s) {
  return s.baudRate > 0 && s.dataBits >= 5 && s.dataBits <= 8 &&
         std::string_view("NEOMS").find(s.parity) != std::string_view::npos && s.parity != '\0' &&
         (s.stopBits == 1 || s.stopBits == 2);
}

void CheckPortName(std::string_view name) {
  bool digits = true;
  for (char c : name.substr(std::min<size_t>(3, name.size()))) digits = digits && c >= '0' && c <= '9';
  std::string lower;
  for (char c : name.substr(0, 3)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool isPort = name.size() >= 3 && name.size() <= 5 && lower == "com" && digits;
  FUZZ_CHECK(IsSerialPortName(name) == isPort, "the port name '" + std::string(name) + "'");
  std::string device = SerialDevicePath(name);
  if (!isPort) {
    FUZZ_CHECK(device.empty(), "a device for no port name: " + device);
    return;
  }
  std::string variable = "KELVOR_";
  for (char c : name) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* set = std::getenv(variable.c_str());
  if (set && *set) return;
  int number = name.size() > 3 ? std::atoi(std::string(name.substr(3)).c_str()) : 0;
  FUZZ_CHECK(device == (number == 0 ? "" : "/dev/ttyS" + std::to_string(number - 1)), "the device " + device);
}

void Run(const uint8_t* data, size_t size) {
  Input in(data, size);
  LineSettings before;
  before.baudRate = in.Word();
  before.dataBits = in.Byte() % 10;
  before.parity = static_cast<char>(in.Byte());
  before.stopBits = in.Byte() % 4;
  std::string_view name = in.Text();
  CheckPortName(name);
  // Mode texts reach the parser as C texts: they end at a NUL.
  std::string_view rest = in.Rest();
  const std::string text(rest.substr(0, rest.find('\0')));

  LineSettings parsed = before;
  bool ok = ParseModeText(text, &parsed);
  if (!ok) {
    FUZZ_CHECK(parsed == before, "a failed parse changed the settings to " + Show(parsed));
  } else {
    FUZZ_CHECK(parsed.baudRate == before.baudRate || parsed.baudRate > 0, "rate " + Show(parsed));
    FUZZ_CHECK(parsed.dataBits == before.dataBits || (parsed.dataBits >= 5 && parsed.dataBits <= 8),
               "data bits " + Show(parsed));
    FUZZ_CHECK(parsed.parity == before.parity ||
                   (parsed.parity && std::string_view("NEOMS").find(parsed.parity) != std::string_view::npos),
               "parity " + Show(parsed));
    FUZZ_CHECK(parsed.stopBits == before.stopBits || parsed.stopBits == 1 || parsed.stopBits == 2,
               "stop bits " + Show(parsed));
    LineSettings again = parsed;
    FUZZ_CHECK(ParseModeText(text, &again) && again == parsed, "a second parse gives " + Show(again));
  }

  // A port prefix names no setting.
  if (text.find(':') == std::string::npos) {
    LineSettings prefixed = before;
    FUZZ_CHECK(ParseModeText(" com7 :" + text, &prefixed) == ok && prefixed == parsed,
               "the port prefix changed the outcome");
    LineSettings wrong = before;
    FUZZ_CHECK(!ParseModeText("COM123:" + text, &wrong) && wrong == before, "a prefix that names no port");
  }

  // The settings, written out, read back as themselves.
  static constexpr uint32_t kAbbreviations[] = {11, 15, 30, 60, 12, 24, 48, 96, 19};
  bool abbreviation =
      std::find(std::begin(kAbbreviations), std::end(kAbbreviations), parsed.baudRate) != std::end(kAbbreviations);
  if (ok && Valid(parsed) && !abbreviation) {
    char keywords[96], fields[64];
    std::snprintf(keywords, sizeof keywords, "baud=%u parity=%c data=%d stop=%d", parsed.baudRate, parsed.parity,
                  parsed.dataBits, parsed.stopBits);
    std::snprintf(fields, sizeof fields, "%u,%c,%d,%d", parsed.baudRate, std::tolower(parsed.parity), parsed.dataBits,
                  parsed.stopBits);
    for (const char* written : {keywords, fields}) {
      LineSettings back;
      back.baudRate = 1;
      back.dataBits = 0;
      back.parity = '?';
      back.stopBits = 0;
      FUZZ_CHECK(ParseModeText(written, &back) && back == parsed, std::string(written) + " reads as " + Show(back));
    }
  }
}

}  // namespace
}  // namespace kelvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvor::fuzz::Run(data, size);
  return 0;
}
