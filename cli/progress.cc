/*
 * Draws a waiting line from two threads: the caller's, through Set, and a ticker that redraws it
 * as time passes. Each line guards its label and width with its own mutex, while a global mutex
 * guards the pointer through which BreakProgressLine finds the current line. Where both are held,
 * the global one is taken first.
 */
#include "progress.h"

#include <chrono>
#include <cstdio>

#include "json.h"
#include "platform/system_files.h"

namespace kelvor::cli {
namespace progress {

std::mutex activeMutex;
ProgressLine* active = nullptr;  // the line being drawn, under activeMutex

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// 59999 ms gives "59 s", 65000 ms gives "1 min 05 s".
std::string Elapsed(uint64_t ms) {
  uint64_t seconds = ms / 1000;
  char text[32];
  if (seconds < 60)
    std::snprintf(text, sizeof text, "%llu s", static_cast<unsigned long long>(seconds));
  else
    std::snprintf(text, sizeof text, "%llu min %02llu s", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  return text;
}

}  // namespace progress

ProgressLine::ProgressLine(std::string label, uint32_t quietMs)
    : shown_(StandardErrorIsTerminal() && !JsonMode()), label_(std::move(label)), quietMs_(quietMs) {
  if (!shown_) return;
  startMs_ = progress::NowMs();
  {
    std::lock_guard<std::mutex> lock(progress::activeMutex);
    progress::active = this;
  }
  if (quietMs_ == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    DrawLocked();
  }
  // Started last, since Tick reads the fields set above.
  ticker_ = std::thread([this] { Tick(); });
}

ProgressLine::~ProgressLine() { End(); }

void ProgressLine::Set(std::string label, int percent) {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  label_ = std::move(label);
  percent_ = percent;
  if (!ended_ && progress::NowMs() - startMs_ >= quietMs_) DrawLocked();
}

void ProgressLine::End() {
  if (!shown_) return;
  {
    std::lock_guard<std::mutex> lock(progress::activeMutex);
    // A line begun later may have taken the place; it stays registered.
    if (progress::active == this) progress::active = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    ended_ = true;
    if (drawnWidth_ > 0) std::fputc('\n', stderr);
    drawnWidth_ = 0;
  }
  wake_.notify_all();
  // Joined with mutex_ released: the ticker must take it again to leave its wait and see ended_.
  if (ticker_.joinable()) ticker_.join();
}

void ProgressLine::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!ended_) {
    // With a quiet time of 700 ms the waits end at 700, 1000, 2000 ms and so on; 1300 ms spent
    // means waiting 700 more.
    uint64_t spent = progress::NowMs() - startMs_;
    // The next whole second of the wait, or the end of the quiet time.
    uint64_t next = spent < quietMs_ ? quietMs_ : (spent / 1000 + 1) * 1000;
    wake_.wait_for(lock, std::chrono::milliseconds(next - spent));
    if (!ended_ && progress::NowMs() - startMs_ >= quietMs_) DrawLocked();
  }
}

void ProgressLine::DrawLocked() {
  std::string text = label_;
  if (percent_ >= 0) text += ": " + std::to_string(percent_) + "%";
  text += " (" + progress::Elapsed(progress::NowMs() - startMs_) + ")";
  // Blanks over what a longer text left on the line.
  size_t width = text.size();
  // The width kept is that of the text without these blanks: 34 bytes after 40 add 6 blanks and
  // store 34.
  if (width < drawnWidth_) text.append(drawnWidth_ - width, ' ');
  std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
  drawnWidth_ = width;
}

void BreakProgressLine() {
  std::lock_guard<std::mutex> lock(progress::activeMutex);
  ProgressLine* line = progress::active;
  if (!line) return;
  // Holding activeMutex meanwhile keeps End, and so the destructor, from finishing while the line
  // is in use.
  std::lock_guard<std::mutex> lineLock(line->mutex_);
  if (line->drawnWidth_ > 0) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  line->drawnWidth_ = 0;
}

}  // namespace kelvor::cli
