/*
 * Turns the termios state of a descriptor into a LineSettings value, using one table of speed
 * codes and numeric rates that is searched from either side. The table has no entry for 0, so 0 is
 * free to mean a rate that is unknown, unreadable or split between input and output. A failed read
 * returns the default settings.
 */
#include "line_settings.h"

#include <termios.h>

#include <array>
#include <utility>

namespace kelvor::sim {

namespace {

constexpr std::array<std::pair<speed_t, uint32_t>, 30> kRates = {{
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},         {B150, 150},
    {B200, 200},         {B300, 300},         {B600, 600},         {B1200, 1200},       {B1800, 1800},
    {B2400, 2400},       {B4800, 4800},       {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},     {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
    {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
}};

uint32_t RateOf(speed_t speed) {
  for (const auto& [code, rate] : kRates) {
    if (code == speed) return rate;
  }
  return 0;
}

}  // namespace

bool IsStandardRate(uint32_t rate) {
  for (const auto& entry : kRates) {
    if (entry.second == rate) return true;
  }
  return false;
}

LineSettings ReadLineSettings(int fd) {
  LineSettings line;
  termios tio{};
  if (fd < 0 || tcgetattr(fd, &tio) != 0) return line;
  // An input speed of 0 means "the same as the output speed".
  speed_t in = cfgetispeed(&tio);
  speed_t out = cfgetospeed(&tio);
  uint32_t outRate = RateOf(out);
  uint32_t inRate = in == B0 ? outRate : RateOf(in);
  // Split speeds count as no rate: 9600 in and 19200 out give 0, while B0 in and B9600 out give
  // 9600.
  line.rate = inRate == outRate ? outRate : 0;
  // CSIZE covers several bits that hold one value, so the masked field is compared as a whole.
  switch (tio.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
  }
  line.parity = (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? 'o' : 'e') : 'n';
  line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  // A single leftover flag, such as ICRNL alone, is enough to make this false.
  line.raw = !(tio.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN)) && !(tio.c_oflag & OPOST) &&
             !(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | PARMRK));
  line.flowControl = (tio.c_cflag & CRTSCTS) || (tio.c_iflag & (IXON | IXOFF));
  return line;
}

bool LineMatches(const LineSettings& line, uint32_t rate) { return line.rate == rate; }

}  // namespace kelvor::sim
