// The serial side of the platform layer that every system shares: the rules
// of port names and mode texts.
#include "platform/serial_port.h"

#include <cctype>
#include <cstring>

namespace kelvor {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for a negative char other
// than EOF.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Takes plain decimal digits only, with no sign or blank. The limit of nine digits keeps the sum
// within 32 bits (at most 999999999), so the loop needs no overflow check. *value is written only
// on success.
bool ParseNumber(std::string_view text, uint32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  *value = v;
  return true;
}

bool ParseParity(std::string_view text, char* parity) {
  if (text.size() != 1) return false;
  char p = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  // strchr also finds the terminator of its string, so a zero character has to be turned away
  // first.
  if (p == '\0' || std::strchr("NEOMS", p) == nullptr) return false;
  *parity = p;
  return true;
}

bool ParseDataBits(std::string_view text, int* bits) {
  uint32_t v = 0;
  // PosixSerialPort::Configure indexes its size table with dataBits - 5, so a value outside 5 to 8
  // must not get through.
  if (!ParseNumber(text, &v) || v < 5 || v > 8) return false;
  *bits = static_cast<int>(v);
  return true;
}

bool ParseStopBits(std::string_view text, int* bits) {
  if (text == "1") return *bits = 1, true;
  if (text == "1.5" || text == "2") return *bits = 2, true;
  return false;
}

// The short form's rate may be the first two digits of a standard rate.
uint32_t ShortFormRate(uint32_t value) {
  // Both forms pass their rate through here. A value not listed is taken as the full rate: 96
  // becomes 9600, while 9600 and 115200 stay as they are.
  switch (value) {
    case 11: return 110;
    case 15: return 150;
    case 30: return 300;
    case 60: return 600;
    case 12: return 1200;
    case 24: return 2400;
    case 48: return 4800;
    case 96: return 9600;
    case 19: return 19200;
    default: return value;
  }
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Writes to *s field by field, so a failure can leave it half changed; ParseModeText therefore
// passes a copy. The rate is required, while later fields may be missing or empty: "96,,7" sets
// 9600 and 7 data bits and keeps parity and stop bits.
bool ParseShortForm(std::string_view text, LineSettings* s) {
  std::string_view fields[5];
  size_t count = 0;
  while (count < 5) {
    size_t comma = text.find(',');
    fields[count++] = Trim(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    // A comma after the fifth field fails the text, even with nothing behind it.
    if (count == 5) return false;
  }
  uint32_t rate = 0;
  if (!ParseNumber(fields[0], &rate) || rate == 0) return false;
  s->baudRate = ShortFormRate(rate);
  if (count > 1 && !fields[1].empty() && !ParseParity(fields[1], &s->parity)) return false;
  if (count > 2 && !fields[2].empty() && !ParseDataBits(fields[2], &s->dataBits)) return false;
  if (count > 3 && !fields[3].empty() && !ParseStopBits(fields[3], &s->stopBits)) return false;
  if (count > 4) {
    // Flow control asked for here is overridden by the link anyway.
    std::string retry = Lower(fields[4]);
    if (retry != "x" && retry != "p" && !retry.empty()) return false;
  }
  return true;
}

// Items are split at blanks before the '=' is looked for, so "baud = 96" fails at the item "baud".
// When a key is repeated, the last value stays.
bool ParseKeywordForm(std::string_view text, LineSettings* s) {
  bool any = false;
  while (!(text = Trim(text)).empty()) {
    size_t end = text.find_first_of(" \t");
    std::string_view item = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    size_t equals = item.find('=');
    if (equals == std::string_view::npos) return false;
    std::string key = Lower(item.substr(0, equals));
    std::string_view value = item.substr(equals + 1);
    if (key == "baud") {
      uint32_t rate = 0;
      if (!ParseNumber(value, &rate) || rate == 0) return false;
      s->baudRate = ShortFormRate(rate);
    } else if (key == "parity") {
      if (!ParseParity(value, &s->parity)) return false;
    } else if (key == "data") {
      if (!ParseDataBits(value, &s->dataBits)) return false;
    } else if (key == "stop") {
      if (!ParseStopBits(value, &s->stopBits)) return false;
    } else if (key == "to" || key == "xon" || key == "odsr" || key == "octs" || key == "idsr") {
      // These switches are checked for a valid value but stored nowhere, since LineSettings has no
      // field for them.
      std::string v = Lower(value);
      if (v != "on" && v != "off") return false;
    } else if (key == "dtr" || key == "rts") {
      std::string v = Lower(value);
      if (v != "on" && v != "off" && v != "hs" && v != "tg") return false;
    } else {
      return false;
    }
    any = true;
  }
  return any;
}

}  // namespace

bool ParseModeText(std::string_view modeText, LineSettings* settings) {
  std::string_view text = Trim(modeText);
  // An optional port prefix such as "COM1:" names no setting.
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    // With "COM1:96,n" the parsers see "96,n". A bare "COM1:" leaves an empty text, which fails
    // for want of a rate.
    if (!IsSerialPortName(Trim(text.substr(0, colon)))) return false;
    text = Trim(text.substr(colon + 1));
  }
  LineSettings parsed = *settings;
  // One '=' anywhere selects the keyword form, so the two forms cannot be mixed.
  bool ok = text.find('=') != std::string_view::npos ? ParseKeywordForm(text, &parsed)
                                                      : ParseShortForm(text, &parsed);
  if (ok) *settings = parsed;
  return ok;
}

bool IsSerialPortName(std::string_view name) {
  // The lower bound also keeps substr(3) below within the name.
  if (name.size() < 3 || name.size() > 5) return false;
  if (Lower(name.substr(0, 3)) != "com") return false;
  for (char c : name.substr(3))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace kelvor
