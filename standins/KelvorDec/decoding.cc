// The stand-in decoder library's decoding calls. They read the images of the
// shared printer history (standins/history) back and write its type-E records:
// the MF image into the E-files of a work folder, the E-files into one file,
// the COO interval of the latest MF decoding into an interval record, and a
// packed Z reduction into the two files of an unpacked one. The text mirrors
// of the MF (mirror.cc) are steered and logged the same way.
//
// Tests steer it through environment variables, read at every call:
//   KELVOR_DEC_FAULTS  ENTRYPOINT or ENTRYPOINT:MODE, comma-separated. MODE fail (the default) answers the call's
//                      failure value, silent its success value, a number N answers N; none of them does any of
//                      the call's work.
//   KELVOR_DEC_LOG     a file that gets one line per call, at its start: the entry point and its arguments,
//                      TAB-separated (texts as passed, integers in decimal, the interval record in hex, the
//                      20-byte result areas as "cleared" or "dirty").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoding.h"
#include "kelvor_dec_standin.h"
#include "kelvor_outside.h"
#include "printer_history.h"

namespace {

namespace history = kelvor::history;

constexpr size_t kRecordSize = 20;
constexpr const char* kDefaultMfImage = ".\\Arquivos de Trabalho\\mf.bin";

std::string Text(const char* text) { return text ? text : ""; }

std::string Hex(const char* record) {
  if (!record) return "";
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < kRecordSize; ++i) {
    auto byte = static_cast<unsigned char>(record[i]);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

bool Cleared(const char* area) {
  if (!area) return false;
  for (size_t i = 0; i < kRecordSize; ++i)
    if (area[i] != 0) return false;
  return true;
}

std::string AreaState(const char* area) { return Cleared(area) ? "cleared" : "dirty"; }

// A folder's system path without the separator that library paths end in.
std::string Folder(const char* libraryFolder) { return history::NativeFolder(libraryFolder); }

bool ReadMfImage(const char* mfImage, history::History* printer) {
  std::vector<uint8_t> image;
  return mfImage && history::ReadFile(history::NativePath(mfImage), &image) &&
         history::DecodeMfImage(image.data(), image.size(), printer);
}

// The history and selection of the latest MF decoding, for Kelvor_GetLimMfd.
struct Latest {
  std::mutex mutex;
  bool decoded = false;
  history::History printer;
  history::MfSelection selection;
};

Latest& LatestDecoding() {
  static Latest latest;
  return latest;
}

// Decodes the MF image into the E-files of the work folder; `records` gets
// what was written.
bool DecodeMf(const char* mfImage, const char* workFolder, const history::MfSelection& selection,
              history::Records* records) {
  history::History printer;
  if (!workFolder || !ReadMfImage(mfImage, &printer)) return false;
  *records = history::MfRecords(printer, selection);
  if (!history::WriteEFiles(Folder(workFolder), *records)) return false;
  Latest& latest = LatestDecoding();
  std::lock_guard lock(latest.mutex);
  latest.decoded = true;
  latest.printer = std::move(printer);
  latest.selection = selection;
  return true;
}

// The plain-family decoders: every reduction of the image, into the E-files
// and, assembled, into `atoCotepe`. 0 is success.
int32_t BuildRecords(const char* name, const char* mfImage, const char* atoCotepe, const char* workFolder,
                     int32_t zero1, int32_t zero2) {
  LogDecoderCall({name, Text(mfImage), Text(atoCotepe), Text(workFolder), std::to_string(zero1),
                  std::to_string(zero2)});
  if (auto answer = DecoderFault(name, 0, 1)) return *answer;
  if (zero1 != 0 || zero2 != 0 || !atoCotepe) return 1;
  history::Records records;
  if (!DecodeMf(mfImage, workFolder, {}, &records)) return 1;
  return history::WriteFile(history::NativePath(atoCotepe), history::TextOf(history::InFileOrder(records))) ? 0 : 1;
}

}  // namespace

std::optional<int32_t> DecoderFault(std::string_view entry, int32_t success, int32_t failure) {
  std::optional<std::string> mode = history::FaultMode("KELVOR_DEC_FAULTS", entry);
  if (!mode) return std::nullopt;
  if (*mode == "silent") return success;
  char* end = nullptr;
  long number = std::strtol(mode->c_str(), &end, 10);
  if (!mode->empty() && *end == '\0') return static_cast<int32_t>(number);
  return failure;
}

void LogDecoderCall(std::initializer_list<std::string> fields) {
  const char* path = std::getenv("KELVOR_DEC_LOG");
  if (!path || !*path) return;
  std::string line;
  for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + field;
  line += '\n';
  if (FILE* log = std::fopen(path, "ab")) {
    std::fwrite(line.data(), 1, line.size(), log);
    std::fclose(log);
  }
}

// The second part a test set for the unpacking, instead of the payload's own.
struct UnpackedPart2 {
  std::mutex mutex;
  bool set = false;
  std::vector<uint8_t> bytes;
};

UnpackedPart2& SetPart2() {
  static UnpackedPart2 part;
  return part;
}

void ResetDecoding() {
  {
    Latest& latest = LatestDecoding();
    std::lock_guard lock(latest.mutex);
    latest.decoded = false;
    latest.printer = {};
    latest.selection = {};
  }
  UnpackedPart2& part = SetPart2();
  std::lock_guard lock(part.mutex);
  part.set = false;
  part.bytes.clear();
}

extern "C" {

void KelvorDecStandIn_SetUnpackedPart2(const uint8_t* bytes, int32_t size) {
  UnpackedPart2& part = SetPart2();
  std::lock_guard lock(part.mutex);
  part.set = bytes != nullptr;
  part.bytes.assign(bytes, bytes ? bytes + (size > 0 ? size : 0) : bytes);
}

int32_t Kelvor_QT510_MontaAtoCotep(const char* mfImage, const char* workFolder, const char* kind, int32_t zero,
                                   const char* interval, char* result, int32_t modelCode) {
  LogDecoderCall({__func__, Text(mfImage), Text(workFolder), Text(kind), std::to_string(zero), Hex(interval),
                  AreaState(result), std::to_string(modelCode)});
  if (auto answer = DecoderFault(__func__, 1, 0)) return *answer;
  if (Text(kind) != "MF" || zero != 0 || !interval || !Cleared(result)) return 0;
  history::Records records;
  return DecodeMf(mfImage, workFolder,
                  history::SelectionFromIntervalRecord(reinterpret_cast<const uint8_t*>(interval)), &records)
             ? 1
             : 0;
}

int32_t MontaRegistros_QT3000(const char* mfImage, const char* atoCotepe, const char* workFolder, int32_t zero1,
                              int32_t zero2) {
  return BuildRecords(__func__, mfImage, atoCotepe, workFolder, zero1, zero2);
}

int32_t MontaRegistros_QT270(const char* mfImage, const char* atoCotepe, const char* workFolder, int32_t zero1,
                             int32_t zero2) {
  return BuildRecords(__func__, mfImage, atoCotepe, workFolder, zero1, zero2);
}

int32_t MontaRegistros_QT240R(const char* mfImage, const char* atoCotepe, const char* workFolder, int32_t zero1,
                              int32_t zero2) {
  return BuildRecords(__func__, mfImage, atoCotepe, workFolder, zero1, zero2);
}

int32_t MontaRegistros_QT380(const char* mfImage, const char* atoCotepe, const char* workFolder, int32_t zero1,
                             int32_t zero2) {
  return BuildRecords(__func__, mfImage, atoCotepe, workFolder, zero1, zero2);
}

int32_t Kelvor_MFD_MontaArquivoGeral(const char* folder, const char* fileName) {
  LogDecoderCall({__func__, Text(folder), Text(fileName)});
  if (auto answer = DecoderFault(__func__, 1, 0)) return *answer;
  if (!folder || !fileName || !*fileName) return 0;
  std::string native = Folder(folder);
  return history::AssembleEFiles(native, history::InFolder(native, history::NativePath(fileName))) ? 1 : 0;
}

int32_t Kelvor_GetLimMfd(char* record, int32_t modelCode) {
  LogDecoderCall({__func__, AreaState(record), std::to_string(modelCode)});
  if (auto answer = DecoderFault(__func__, 1, 0)) return *answer;
  if (!record) return 0;
  history::History printer;
  history::MfSelection selection;
  bool known = false;
  {
    Latest& latest = LatestDecoding();
    std::lock_guard lock(latest.mutex);
    if (latest.decoded) {
      printer = latest.printer;
      selection = latest.selection;
      known = true;
    }
  }
  // Without a decoding in this process, the image a reading left is the one
  // the interval comes from.
  if (!known) known = ReadMfImage(kDefaultMfImage, &printer);
  std::memset(record, 0, kRecordSize);
  if (!known) return 0;
  int64_t first = 0, last = 0;
  history::CooInterval(printer, selection, &first, &last);
  record[0] = '1';  // an interval of counters
  // Nine bytes each: eight digits at most, and the NUL at 10 and 19.
  std::snprintf(record + 2, 9, "%lld", static_cast<long long>(first));
  std::snprintf(record + 11, 9, "%lld", static_cast<long long>(last));
  return 1;
}

int32_t Kelvor_MFD_DescompactarPFD(const char* packedFile, const char* folder) {
  LogDecoderCall({__func__, Text(packedFile), Text(folder)});
  if (auto answer = DecoderFault(__func__, 1, 0)) return *answer;
  if (!packedFile || !folder) return 0;
  std::vector<uint8_t> packed, mfd1, mfd2;
  if (!history::ReadFile(history::NativePath(packedFile), &packed) ||
      !history::UnpackZPayload(packed.data(), packed.size(), &mfd1, &mfd2))
    return 0;
  {
    UnpackedPart2& part = SetPart2();
    std::lock_guard lock(part.mutex);
    if (part.set) mfd2 = part.bytes;
  }
  std::string base(folder);
  return history::WriteFile(history::NativePath(base + "mfd1.bin"), mfd1) &&
                 history::WriteFile(history::NativePath(base + "mfd2.bin"), mfd2)
             ? 1
             : 0;
}

}  // extern "C"
