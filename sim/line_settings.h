// Termios settings of the simulated port, as the printer perceives them.
#ifndef KELVOR_SIM_LINE_SETTINGS_H_
#define KELVOR_SIM_LINE_SETTINGS_H_

#include <cstdint>

#include "printer_sim.h"

namespace kelvor::sim {

// The settings of the terminal behind `fd`; rate 0 when they cannot be read
// or the rate is not a standard one.
LineSettings ReadLineSettings(int fd);

// Whether the termios rate table has `rate`.
bool IsStandardRate(uint32_t rate);

// Whether a printer whose own line runs at `rate` understands a host set to
// `line`. Only the rate counts: a pseudo-terminal holds 8 data bits and no
// parity whatever is asked of it, and stop bits do not matter to a receiver.
bool LineMatches(const LineSettings& line, uint32_t rate);

}  // namespace kelvor::sim

#endif  // KELVOR_SIM_LINE_SETTINGS_H_
