// A progress line on standard error while a long wait runs, for a person at a
// terminal (on Windows a console): nothing is drawn when standard error is
// neither or in --json mode. The line is redrawn after a carriage return,
// which a Windows console shows as a terminal does, every second with the time spent so far, and ends
// with a line break when the wait ends, whatever its outcome.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kelvor::cli {

class ProgressLine {
 public:
  // Shows `label` once the wait has lasted `quietMs` (so that a short one
  // shows nothing).
  explicit ProgressLine(std::string label, uint32_t quietMs = 0);
  // Ends the line.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // What the wait is for now, and the share done (-1: not known).
  void Set(std::string label, int percent = -1);
  // Ends the line now; later calls of Set draw nothing.
  void End();

 private:
  void Tick();
  void DrawLocked();

  bool shown_ = false;  // drawing at all (a terminal, not --json)
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string label_;
  int percent_ = -1;
  uint64_t startMs_ = 0;
  uint32_t quietMs_ = 0;
  size_t drawnWidth_ = 0;  // of the text on the line now; 0 when none is
  bool ended_ = false;
  std::thread ticker_;

  friend void BreakProgressLine();
};

// Ends the line of the progress being drawn, if any, so that what is written
// next (a message box) starts on a line of its own; the progress goes on
// below it at its next redraw.
void BreakProgressLine();

}  // namespace kelvor::cli
