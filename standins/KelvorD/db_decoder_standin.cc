// Stand-in for the database decoder, loaded by the library as ./KelvorD.so and
// kept loaded to the end of the process. It decodes the detail-tape files of
// the shared printer history (standins/history) that the library unpacked in
// the work tree into type-E records and a text mirror, and the unpacked Z
// reduction of a barcode into its type-E records. Its "databases" are text
// copies of the templates beside it (Template_*.mdb), which the library lays
// into the work tree; each decoding checks its copies and appends the rows it
// decoded to them, one line a row. Every path is relative to the current
// directory at the time of the call.
//
// Tests steer it through environment variables, read at every call:
//   KELVOR_DBDEC_FAULTS  ENTRYPOINT or ENTRYPOINT:MODE, comma-separated. MODE fail (the default) answers the call's
//                        failure value, silent its success value, com leaves the entry point with the COM error
//                        0x80004005, a number N answers N; none of them does any of the call's work (a set-up so
//                        answered leaves the decoder as it was). The COM error leaves as the maker's decoder's
//                        does: on Windows as the structured exception of an MSVC throw of a _com_error (code
//                        0xE06D7363), elsewhere as a kelvor::ComError.
//   KELVOR_DBDEC_LOG     a file that gets one line per call, at its start: the entry point and its arguments as
//                        name=value, TAB-separated.
//
// Built twice: KelvorDPartial.so (KELVOR_DBDEC_WITHOUT_CONVERT) lacks
// ConverteArquivoBanco, for the library's refusal of an incomplete decoder.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvor_outside.h"
#include "mirror_text.h"
#include "printer_history.h"

namespace {

namespace history = kelvor::history;
using history::Ascii;
using history::Date;
using history::kMirrorRule;
using history::Money;
using history::Number;
using history::Quantity;
using history::Time;

constexpr int32_t kComFailure = static_cast<int32_t>(0x80004005);
constexpr const char* kSetupText = "023.\\Arquivos de Trabalho\\";
constexpr const char* kWorkFolder = ".\\Arquivos de Trabalho\\";
constexpr const char* kDatabaseName = "file.mdb";

constexpr const char* kMfdTree = ".\\Arquivos de Trabalho\\qt510\\mfd\\";
constexpr const char* kZTree = ".\\Arquivos de Trabalho\\qt510\\ReducaoZ\\";

constexpr const char* kMfdTemplate = "Template_MFD";
constexpr const char* kZTemplate = "Template_Z";
constexpr const char* kAtoTemplate = "Template_Ato_COTEPE_17";

// DecodificaMFD's answers; below 2 is success.
constexpr int32_t kDecoded = 0;
constexpr int32_t kNoCoupon = 1;
constexpr int32_t kBadArguments = 2;
constexpr int32_t kNoDatabase = 3;
constexpr int32_t kNoImage = 4;
constexpr int32_t kNotWritten = 5;  // a file of the work tree could not be written

// Set by a set-up that was given the library's arguments, for as long as
// the decoder stays loaded.
bool gSetUp = false;

// What an entry point answers: its result, or a COM error.
struct Answer {
  Answer(int32_t value) : result(value) {}
  static Answer ComError() {
    Answer answer(0);
    answer.comError = true;
    return answer;
  }
  int32_t result;
  bool comError = false;
};

#ifdef _WIN32
// What an MSVC throw of a _com_error hands RaiseException, laid out as that
// compiler lays it out; on x64 the references between the parts are offsets
// from the decoder's image base.
struct TypeDescriptor {
  const void* vftable;
  void* spare;
  char name[17];
};
struct CatchableType {
  uint32_t properties, type;
  int32_t memberOffset, vbtableOffset, vbaseOffset, size;
  uint32_t copy;
};
struct CatchableTypeArray {
  int32_t count;
  uint32_t types[1];
};
struct ThrowInfo {
  uint32_t attributes, destructor, forwardCompat, catchableTypes;
};
struct ThrowData {
  TypeDescriptor type;
  CatchableType catchable;
  CatchableTypeArray catchables;
  ThrowInfo info;
};
// The thrown object: _com_error's members, the first its table of methods.
struct ComErrorObject {
  const void* vftable;
  int32_t code;
  void* errorInfo;
  void* message;
};

constexpr DWORD kMsvcException = 0xE06D7363;
constexpr ULONG_PTR kMsvcMagic = 0x19930520;
// The table of methods the thrown object and its type point to: nobody
// calls them.
const void* const kNoMethods[4] = {};

uintptr_t ImageBase() {
  static const int here = 0;
  HMODULE module = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&here), &module);
  return reinterpret_cast<uintptr_t>(module);
}

uint32_t Reference(const void* part, [[maybe_unused]] uintptr_t base) {
#ifdef _WIN64
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(part) - base);
#else
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(part));
#endif
}

const ThrowInfo* ComErrorThrowInfo(uintptr_t base) {
  static ThrowData data;
  static const bool filled = [base] {
    data.type.vftable = kNoMethods;
    std::memcpy(data.type.name, ".?AV_com_error@@", sizeof data.type.name);
    data.catchable.type = Reference(&data.type, base);
    data.catchable.vbtableOffset = -1;
    data.catchable.size = static_cast<int32_t>(sizeof(ComErrorObject));
    data.catchables.count = 1;
    data.catchables.types[0] = Reference(&data.catchable, base);
    data.info.catchableTypes = Reference(&data.catchables, base);
    return true;
  }();
  return filled ? &data.info : nullptr;
}

// Leaves the entry point the way the maker's MSVC-built decoder does; the
// stack is abandoned, nothing of it is cleaned up.
[[noreturn]] void RaiseComError(int32_t code) {
  static thread_local ComErrorObject thrown;
  thrown = {kNoMethods, code, nullptr, nullptr};
  uintptr_t base = ImageBase();
  const ULONG_PTR arguments[] = {kMsvcMagic, reinterpret_cast<ULONG_PTR>(&thrown),
                                 reinterpret_cast<ULONG_PTR>(ComErrorThrowInfo(base)),
#ifdef _WIN64
                                 base
#endif
  };
  ::RaiseException(kMsvcException, EXCEPTION_NONCONTINUABLE, sizeof arguments / sizeof arguments[0], arguments);
  std::abort();  // a noncontinuable exception does not come back
}
#else
[[noreturn]] void RaiseComError(int32_t code) { throw kelvor::ComError(code); }
#endif

// The answer as the entry point gives it. Called once nothing of the call
// is left to release: on Windows a COM error abandons the stack.
int32_t Give(const Answer& answer) {
  if (answer.comError) RaiseComError(kComFailure);
  return answer.result;
}

// What KELVOR_DBDEC_FAULTS asks of `entry`: nothing, or the answer to give
// instead of doing the work.
std::optional<Answer> Fault(std::string_view entry, int32_t success, int32_t failure) {
  std::optional<std::string> mode = history::FaultMode("KELVOR_DBDEC_FAULTS", entry);
  if (!mode) return std::nullopt;
  if (*mode == "silent") return success;
  if (*mode == "com") return Answer::ComError();
  char* end = nullptr;
  long number = std::strtol(mode->c_str(), &end, 10);
  if (!mode->empty() && *end == '\0') return static_cast<int32_t>(number);
  return failure;
}

void Log(const std::string& line) {
  const char* path = std::getenv("KELVOR_DBDEC_LOG");
  if (!path || !*path) return;
  if (FILE* log = std::fopen(path, "ab")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

// An OLE string's text, read up to its NUL and no further than its length
// prefix says; code units above 0xFF have no byte and become '?'.
struct BstrText {
  std::string text;
  uint32_t bytes = 0;
};

BstrText Read(const KelvorBstr* variable) {
  BstrText read;
  if (!variable || !*variable) return read;
  const char16_t* units = *variable;
  std::memcpy(&read.bytes, reinterpret_cast<const uint8_t*>(units) - sizeof read.bytes, sizeof read.bytes);
  for (uint32_t i = 0; i < read.bytes / sizeof(char16_t) && units[i] != u'\0'; ++i)
    read.text += units[i] <= 0xFF ? static_cast<char>(units[i]) : '?';
  return read;
}

int32_t Value(const int32_t* variable) { return variable ? *variable : 0; }

std::string Native(const std::string& libraryPath) { return history::NativePath(libraryPath); }

// A folder's system path without the separator that library paths end in.
std::string NativeFolder(const std::string& libraryFolder) { return history::NativeFolder(libraryFolder); }

// Whether the database copy is there and made from `name`.
bool IsDatabase(const std::string& libraryPath, const char* name) {
  std::vector<uint8_t> bytes;
  if (!history::ReadFile(Native(libraryPath), &bytes)) return false;
  std::string first(bytes.begin(), bytes.end());
  first = first.substr(0, first.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return first == std::string("KELVOR STAND-IN DATABASE ") + name;
}

bool AppendRows(const std::string& libraryPath, const std::vector<std::string>& rows) {
  FILE* database = std::fopen(Native(libraryPath).c_str(), "ab");
  if (!database) return false;
  bool ok = true;
  for (const std::string& row : rows) ok = ok && std::fprintf(database, "%s\n", row.c_str()) >= 0;
  return std::fclose(database) == 0 && ok;
}

bool ReadMfdImage(const char* tree, history::History* printer, int64_t* firstCoo, int64_t* lastCoo) {
  std::vector<uint8_t> part1, part2;
  std::string folder(tree);
  return history::ReadFile(Native(folder + "mfd1.bin"), &part1) &&
         history::ReadFile(Native(folder + "mfd2.bin"), &part2) &&
         history::DecodeMfdImage(part1.data(), part1.size(), part2.data(), part2.size(), printer, firstCoo,
                                 lastCoo);
}

// 0 to 0 is the whole image.
bool InInterval(int64_t coo, int64_t first, int64_t last) {
  return (first == 0 && last == 0) || (first <= coo && coo <= last);
}

// Only whole reductions carry their own COO; the others give their coupons.
bool WholeReductionIn(const history::ZReduction& z, int64_t first, int64_t last) {
  return z.coo != 0 && InInterval(z.coo, first, last);
}

// ---- the mirror ----------------------------------------------------------------

void AddCoupon(const history::Coupon& c, std::vector<std::string>* tape) {
  tape->push_back(kMirrorRule);
  tape->push_back("CUPOM FISCAL  COO: " + Number(c.coo, 6) + "  CCF: " + Number(c.ccf, 6));
  tape->push_back("DATA: " + Date(c.date) + "  HORA: " + Time(c.time));
  for (const history::Item& item : c.items) {
    tape->push_back(Number(item.number, 3) + " " + Ascii(item.code) + " " + Ascii(item.description));
    tape->push_back("    " + Quantity(item.quantity) + " " + Ascii(item.unit) + " X " + Money(item.unitPrice) +
                    " = " + Money(item.total) + " " + Ascii(item.totalizer) + (item.cancelled ? " CANCELADO" : ""));
  }
  tape->push_back("SUBTOTAL: " + Money(c.subtotal));
  if (c.discount) tape->push_back("DESCONTO: " + Money(c.discount));
  tape->push_back("TOTAL: " + Money(c.total));
  for (const history::Payment& p : c.payments)
    tape->push_back("  " + Ascii(p.method) + ": " + Money(p.cents) + (p.reversed ? " ESTORNADO" : ""));
  if (c.change) tape->push_back("TROCO: " + Money(c.change));
  if (c.cancelled) tape->push_back("CUPOM CANCELADO");
}

void AddNonFiscal(const history::NonFiscalDocument& d, std::vector<std::string>* tape) {
  tape->push_back(kMirrorRule);
  tape->push_back("COMPROVANTE NAO FISCAL  COO: " + Number(d.coo, 6) + "  GNF: " + Number(d.gnf, 6));
  tape->push_back("DATA: " + Date(d.date) + "  HORA: " + Time(d.time));
  for (const history::NonFiscalItem& item : d.items)
    tape->push_back(Number(item.number, 3) + " " + Ascii(item.denomination) + " " + Money(item.total));
  tape->push_back("TOTAL: " + Money(d.total));
  for (const history::Payment& p : d.payments) tape->push_back("  " + Ascii(p.method) + ": " + Money(p.cents));
}

void AddReport(const history::Report& r, std::vector<std::string>* tape) {
  tape->push_back(kMirrorRule);
  tape->push_back(std::string(r.kind == "LX" ? "LEITURA X" : "RELATORIO GERENCIAL") + "  COO: " + Number(r.coo, 6) +
                  "  GNF: " + Number(r.gnf, 6) + "  GRG: " + Number(r.grg, 6) + "  CRZ: " + Number(r.crz, 4));
  tape->push_back("DATA: " + Date(r.date) + "  HORA: " + Time(r.time));
}

// The detail tape of the interval as text, the way an auditor reads it.
std::string Mirror(const history::History& printer, int64_t first, int64_t last) {
  std::vector<std::string> tape = {
      "FITA DETALHE",
      Ascii(printer.brand) + " " + Ascii(printer.type) + " " + Ascii(printer.model),
      "FAB: " + Ascii(printer.serial) + (printer.additionalMf.empty() ? "" : "  MF ADICIONAL: " +
                                                                                 Ascii(printer.additionalMf)),
      "SB: " + Ascii(printer.sbVersion) + " " + Date(printer.sbDate) + " " + Time(printer.sbTime) +
          "  ECF: " + Number(printer.ecfNumber, 3),
      "CNPJ: " + Ascii(printer.user.cnpj) + "  IE: " + Ascii(printer.user.stateRegistration),
      Ascii(printer.user.name),
      Ascii(printer.user.address),
      first == 0 && last == 0 ? "COO: TODOS" : "COO: " + Number(first, 6) + " A " + Number(last, 6),
  };
  for (const history::ZReduction& z : printer.reductions) {
    for (const history::DocumentRef& d : history::DocumentsOf(z)) {
      if (!InInterval(d.coo, first, last)) continue;
      if (d.coupon) AddCoupon(*d.coupon, &tape);
      if (d.nonFiscal) AddNonFiscal(*d.nonFiscal, &tape);
      if (d.report) AddReport(*d.report, &tape);
    }
    if (WholeReductionIn(z, first, last)) history::AddReductionLines(z, &tape);
  }
  tape.push_back(kMirrorRule);
  return history::TextOf(tape);
}

// ---- the database rows ---------------------------------------------------------

std::string CouponRow(const history::Coupon& c) {
  return "COUPON|" + std::to_string(c.coo) + "|" + std::to_string(c.ccf) + "|" + Ascii(c.date) + "|" +
         Ascii(c.time) + "|" + std::to_string(c.total) + "|" + (c.cancelled ? "S" : "N");
}

std::string NonFiscalRow(const history::NonFiscalDocument& d) {
  return "NONFISCAL|" + std::to_string(d.coo) + "|" + std::to_string(d.gnf) + "|" + Ascii(d.date) + "|" +
         Ascii(d.time) + "|" + std::to_string(d.total);
}

std::string ReportRow(const history::Report& r) {
  return "REPORT|" + std::to_string(r.coo) + "|" + Ascii(r.kind) + "|" + std::to_string(r.gnf) + "|" +
         std::to_string(r.grg) + "|" + Ascii(r.date) + "|" + Ascii(r.time);
}

std::string ReductionRow(const history::ZReduction& z) {
  return "Z|" + std::to_string(z.crz) + "|" + std::to_string(z.coo) + "|" + std::to_string(z.cro) + "|" +
         Ascii(z.movementDate) + "|" + Ascii(z.issueDate) + "|" + Ascii(z.issueTime) + "|" +
         std::to_string(z.gross) + "|" + std::to_string(z.grandTotal);
}

// The entry points' work. Each returns with everything it held released, so
// that a COM error can leave the entry point at once.

Answer SetUp(int32_t* one, int32_t* zero, int32_t* zero2, int32_t* zero3, int32_t* zero4, int32_t* hasWindow,
             KelvorBstr* setupText, int32_t* otherZero, int32_t* window) {
  bool same = zero && zero == zero2 && zero == zero3 && zero == zero4;
  bool distinct = otherZero && otherZero != zero;
  BstrText text = Read(setupText);
  char counts[160];
  std::snprintf(counts, sizeof counts, "\ttextBytes=%u\totherZero=%d\tdistinct=%d\twindow=%d", text.bytes,
                Value(otherZero), distinct ? 1 : 0, Value(window));
  Log("SetupDecoder\tone=" + std::to_string(Value(one)) + "\tzero=" + std::to_string(Value(zero)) +
      "\tsame=" + std::to_string(same ? 1 : 0) + "\thasWindow=" + std::to_string(Value(hasWindow)) +
      "\ttext=" + text.text + counts);
  if (auto answer = Fault("SetupDecoder", 1, 0)) return *answer;
  bool right = one && *one == 1 && same && *zero == 0 && hasWindow && (*hasWindow == 0 || *hasWindow == 1) &&
               text.text == kSetupText && text.bytes == 2 * std::strlen(kSetupText) && distinct &&
               *otherZero == 0;
  if (!right) return 0;
  gSetUp = true;
  return 1;
}

Answer DecodeMfd(KelvorBstr* folder, KelvorBstr* database) {
  BstrText folderText = Read(folder), databaseText = Read(database);
  Log("DecodificaMFD\tfolder=" + folderText.text + "\tdatabase=" + databaseText.text);
  if (auto answer = Fault("DecodificaMFD", kDecoded, kBadArguments)) return *answer;
  if (!gSetUp || folderText.text != kWorkFolder || databaseText.text != kDatabaseName) return kBadArguments;
  const std::string tree(kMfdTree), mfdDatabase = tree + "MFD.mdb", atoDatabase = tree + "AtoCotep\\AtoCotep_MFD.mdb";
  if (!IsDatabase(mfdDatabase, kMfdTemplate) || !IsDatabase(atoDatabase, kAtoTemplate)) return kNoDatabase;
  history::History printer;
  int64_t first = 0, last = 0;
  if (!ReadMfdImage(kMfdTree, &printer, &first, &last)) return kNoImage;

  history::Records records = history::MfdRecords(printer, first, last);
  std::vector<std::string> lines = history::InFileOrder(records);
  std::vector<std::string> documents;
  for (const history::ZReduction& z : printer.reductions) {
    for (const history::DocumentRef& d : history::DocumentsOf(z)) {
      if (!InInterval(d.coo, first, last)) continue;
      documents.push_back(d.coupon      ? CouponRow(*d.coupon)
                          : d.nonFiscal ? NonFiscalRow(*d.nonFiscal)
                                        : ReportRow(*d.report));
    }
    if (WholeReductionIn(z, first, last)) documents.push_back(ReductionRow(z));
  }
  const std::string work(kWorkFolder);
  bool written = history::WriteEFiles(NativeFolder(work), records) &&
                 history::WriteFile(Native(work + "Ato.txt"), history::TextOf(lines)) &&
                 history::WriteFile(Native(work + "mfd.txt"), Mirror(printer, first, last)) &&
                 AppendRows(mfdDatabase, documents) && AppendRows(atoDatabase, lines);
  if (!written) return kNotWritten;
  bool anyCoupon = false;
  for (const std::string& row : documents) anyCoupon = anyCoupon || row.rfind("COUPON|", 0) == 0;
  return anyCoupon ? kDecoded : kNoCoupon;
}

Answer DecodeRz() {
  Log("DecodificaRZ");
  if (auto answer = Fault("DecodificaRZ", 1, 0)) return *answer;
  if (!gSetUp) return 0;
  const std::string tree(kZTree), zDatabase = tree + "Z.mdb", atoFolder = tree + "AtoCotep\\",
                    atoDatabase = atoFolder + "AtoCotep_MFD.mdb";
  if (!IsDatabase(zDatabase, kZTemplate) || !IsDatabase(atoDatabase, kAtoTemplate)) return 0;
  history::History printer;
  int64_t first = 0, last = 0;
  if (!ReadMfdImage(kZTree, &printer, &first, &last)) return 0;
  const history::ZReduction* reduction = nullptr;
  for (const history::ZReduction& z : printer.reductions)
    if (!reduction && z.coo != 0) reduction = &z;
  if (!reduction) return 0;

  history::Records records = history::RzRecords(printer, *reduction);
  std::vector<std::string> rows = {ReductionRow(*reduction)};
  for (const history::Totalizer& t : reduction->totalizers)
    rows.push_back("TOTALIZER|" + std::to_string(reduction->crz) + "|" + Ascii(t.code) + "|" +
                   std::to_string(t.cents));
  std::vector<std::string> lines = history::InFileOrder(records);
  bool written = history::WriteEFiles(NativeFolder(atoFolder), records) &&
                 history::WriteFile(Native(atoFolder + "AtoCotep_Z.txt"), history::TextOf(lines)) &&
                 AppendRows(zDatabase, rows) && AppendRows(atoDatabase, lines);
  return written ? 1 : 0;
}

// Nothing to answer: only the mode "com" reaches the caller.
[[maybe_unused]] Answer Convert() {
  Log("ConverteArquivoBanco");
  return Fault("ConverteArquivoBanco", 0, 0).value_or(0);
}

}  // namespace

extern "C" {

int32_t SetupDecoder(int32_t* one, int32_t* zero, int32_t* zero2, int32_t* zero3, int32_t* zero4,
                     int32_t* hasWindow, KelvorBstr* setupText, int32_t* otherZero, int32_t* window) {
  return Give(SetUp(one, zero, zero2, zero3, zero4, hasWindow, setupText, otherZero, window));
}

int32_t DecodificaMFD(KelvorBstr* folder, KelvorBstr* database) { return Give(DecodeMfd(folder, database)); }

int32_t DecodificaRZ(void) { return Give(DecodeRz()); }

#ifndef KELVOR_DBDEC_WITHOUT_CONVERT
void ConverteArquivoBanco(void) { Give(Convert()); }
#endif

}  // extern "C"
