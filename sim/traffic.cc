#include <cstdio>

#include "printer_sim.h"

namespace kelvor::sim {

std::string FormatTraffic(const std::vector<TrafficEntry>& traffic) {
  // Twenty bytes a line keeps a 57-byte answer readable on a terminal.
  constexpr size_t kPerLine = 20;
  // A memory image would fill hundreds of lines: its first and last lines
  // show the framing, the count says the rest.
  constexpr size_t kMaxLines = 8;
  std::string text;
  char head[32];
  for (const TrafficEntry& entry : traffic) {
    std::snprintf(head, sizeof head, "%-4s%-7u%-6s", entry.direction == TrafficEntry::Direction::kIn ? "in" : "out",
                  static_cast<unsigned>(entry.lineRate), entry.noise ? "noise" : "");
    const size_t lines = (entry.bytes.size() + kPerLine - 1) / kPerLine;
    const size_t lastLineAt = lines > 0 ? (lines - 1) * kPerLine : 0;
    for (size_t at = 0; at < entry.bytes.size() || at == 0; at += kPerLine) {
      if (lines > kMaxLines && at == (kMaxLines - 1) * kPerLine) {
        text += std::string(17, ' ') + "... " + std::to_string(lastLineAt - at) + " bytes more, " +
                std::to_string(entry.bytes.size()) + " in all\n";
        at = lastLineAt;
      }
      text += at == 0 ? std::string(head) : std::string(17, ' ');
      for (size_t i = at; i < entry.bytes.size() && i < at + kPerLine; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", entry.bytes[i]);
        text += hex;
      }
      if (at + kPerLine >= entry.bytes.size() && !entry.note.empty()) text += " " + entry.note;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      text += '\n';
    }
  }
  return text;
}

}  // namespace kelvor::sim
