// The stand-in decoder library's memory readings (MF and SB): steered by the
// tests through a script of statuses, or, without a script, read from the
// printer over the serial line (line_reading.h).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "decoding.h"
#include "kelvor_dec_standin.h"
#include "kelvor_outside.h"
#include "line_reading.h"
#include "reading.h"

namespace {

constexpr int32_t kMfDone = 99;
constexpr int32_t kSbDone = 100;
constexpr int kDefaultLineTimeoutMs = 5000;

struct Reading {
  std::mutex mutex;
  std::vector<int32_t> script;
  size_t next = 0;
  bool sb = false;
  bool written = false;
  std::vector<uint8_t> images[2];
  KelvorDecReadingCalls calls = {};
  int lineTimeoutMs = 0;  // 0: KELVOR_DEC_LINE_TIMEOUT_MS, else the default
  // The reading of the latest start, when it went over the line. Its
  // destructor stops the thread, so none outlives a reset or the process.
  std::unique_ptr<LineReading> line;
};

Reading& State() {
  static Reading reading;
  return reading;
}

void WriteImage(bool sb, const std::vector<uint8_t>& image) {
  const char* path = sb ? "Arquivos de Trabalho/SwSB.bin" : "Arquivos de Trabalho/mf.bin";
  std::vector<uint8_t> bytes = image;
  if (bytes.empty()) {
    const char* made = sb ? "SB image of the stand-in decoder" : "MF image of the stand-in decoder";
    bytes.assign(made, made + std::char_traits<char>::length(made));
  }
  if (FILE* out = std::fopen(path, "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
}

int LineTimeoutMs(const Reading& r) {
  if (r.lineTimeoutMs > 0) return r.lineTimeoutMs;
  const char* text = std::getenv("KELVOR_DEC_LINE_TIMEOUT_MS");
  int ms = text && *text ? std::atoi(text) : 0;
  return ms > 0 ? ms : kDefaultLineTimeoutMs;
}

int32_t Start(bool sb) {
  // Taken before the reading's lock: the set-up's lock comes first elsewhere.
  KelvorDecSetupCall setup = KelvorDecStandIn_LastSetup();
  Reading& r = State();
  std::lock_guard lock(r.mutex);
  ++(sb ? r.calls.startSb : r.calls.startMf);
  r.line.reset();  // one reading at a time: an earlier one ends here
  r.sb = sb;
  r.next = 0;
  r.written = false;
  if (r.script.empty()) {
    r.line = std::make_unique<LineReading>(LineReadingSetup{setup.port, setup.rate, sb, LineTimeoutMs(r)});
  }
  return 0;
}

}  // namespace

extern "C" {

void KelvorDecStandIn_ScriptStatus(const int32_t* statuses, int32_t count) {
  Reading& r = State();
  std::lock_guard lock(r.mutex);
  r.script.assign(statuses, statuses + (count > 0 ? count : 0));
  r.next = 0;
}

void KelvorDecStandIn_SetLineTimeout(int32_t ms) {
  Reading& r = State();
  std::lock_guard lock(r.mutex);
  r.lineTimeoutMs = ms > 0 ? ms : 0;
}

void KelvorDecStandIn_SetImage(int32_t sb, const uint8_t* bytes, int32_t size) {
  Reading& r = State();
  std::lock_guard lock(r.mutex);
  r.images[sb ? 1 : 0].assign(bytes, bytes + (size > 0 ? size : 0));
}

KelvorDecReadingCalls KelvorDecStandIn_ReadingCalls(void) {
  Reading& r = State();
  std::lock_guard lock(r.mutex);
  return r.calls;
}

int32_t Kelvor_MFD_Inicia_Leitura_MF(void) { return Start(false); }
int32_t Kelvor_MFD_Inicia_Leitura_SB(void) { return Start(true); }

int32_t Kelvor_MFD_LeituraMFStatus(void) {
  Reading& r = State();
  std::lock_guard lock(r.mutex);
  ++r.calls.status;
  if (r.line) return r.line->Status();
  if (r.script.empty()) return -1;
  int32_t status = r.script[r.next < r.script.size() ? r.next : r.script.size() - 1];
  ++r.next;
  if (!r.written && status >= (r.sb ? kSbDone : kMfDone)) {
    WriteImage(r.sb, r.images[r.sb ? 1 : 0]);
    r.written = true;
  }
  return status;
}

int32_t Kelvor_MFD_FinalizaThread(void) {
  LogDecoderCall({__func__});
  Reading& r = State();
  std::lock_guard lock(r.mutex);
  ++r.calls.stop;
  if (r.line) r.line->Stop();
  return 0;
}

}  // extern "C"

void ResetReading() {
  Reading& r = State();
  std::lock_guard lock(r.mutex);
  r.line.reset();
  r.script.clear();
  r.next = 0;
  r.written = false;
  r.images[0].clear();
  r.images[1].clear();
  r.calls = {};
  r.lineTimeoutMs = 0;
}
