// The stand-in decoder library's memory readings (MF and SB), steered by the
// tests through a script of statuses.
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "kelvor_dec_standin.h"
#include "kelvor_outside.h"
#include "reading.h"

namespace {

constexpr int32_t kMfDone = 99;
constexpr int32_t kSbDone = 100;

struct Reading {
  std::mutex mutex;
  std::vector<int32_t> script;
  size_t next = 0;
  bool sb = false;
  bool written = false;
  std::vector<uint8_t> images[2];
  KelvorDecReadingCalls calls = {};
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

int32_t Start(bool sb) {
  Reading& r = State();
  std::lock_guard lock(r.mutex);
  ++(sb ? r.calls.startSb : r.calls.startMf);
  r.sb = sb;
  r.next = 0;
  r.written = false;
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
  Reading& r = State();
  std::lock_guard lock(r.mutex);
  ++r.calls.stop;
  return 0;
}

}  // extern "C"

void ResetReading() {
  Reading& r = State();
  std::lock_guard lock(r.mutex);
  r.script.clear();
  r.next = 0;
  r.written = false;
  r.images[0].clear();
  r.images[1].clear();
  r.calls = {};
}
