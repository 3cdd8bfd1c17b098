// The stand-in outside libraries as Windows DLLs, run on Windows or under
// Wine: each DLL is loaded by LoadLibraryA from the folder of this program
// and its entry points looked up; the paths of each that need files only run
// in a scratch folder, and what they write is read back against the printer
// history it tells; the database decoder's COM-error fault arrives as the
// structured exception of an MSVC throw.
//
//   standins_check                      the file-only checks
//   standins_check --line COMn RATE     also the MF and SB readings of KelvorDec.dll over a port where a
//                                       simulated printer answers at RATE, and a reading refused while the port
//                                       is held elsewhere
//   standins_check --silent COMn RATE   also a reading on a port where nobody answers, ended by
//                                       Kelvor_MFD_FinalizaThread
//
// Prints one line per failed check; exits with 1 when any failed. The
// scratch folder is removed when all passed and kept (its path printed)
// otherwise.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kelvor_dec_standin.h"
#include "kelvor_outside.h"
#include "printer_history.h"

namespace {

namespace history = kelvor::history;
using Bytes = std::vector<uint8_t>;

// main and CheckMfdReader each build a history from this serial and model, and the files of
// DLL_LeituraMFDBin.dll are compared with it byte for byte. Change either value only together with
// the printer that the DLL tells of.
constexpr const char* kSerial = "KV0510000000000510A1";
constexpr const char* kModel = "QT510";
// The folder of the library's binary files: "Arquivos Binários" in
// Windows-1252, as the library writes it.
constexpr const char* kBinFolder = "Arquivos Bin\xE1rios";
// The same folder name for a wide-character call, which goes past the ANSI code page. It lets
// CheckDecoder see how the byte E1 was really stored, which asking by the narrow name again could
// not show.
constexpr const wchar_t* kBinFolderWide = L"Arquivos Bin\u00E1rios";
// Ends in a backslash, so file names are appended directly. It is relative to the current
// directory, which main moves to the scratch folder before the first check runs.
constexpr const char* kWorkFolder = ".\\Arquivos de Trabalho\\";

// More than the exit code hangs on this count: each group returns after its lookups when it is not
// zero, and main starts the next group only while it is zero. Check runs on the main thread only,
// so a plain int is enough.
int gFailures = 0;

// Hands `ok` back so that a caller can skip the steps that depend on it. The flush gets the line
// out even if a later call into a DLL ends the process.
bool Check(bool ok, const std::string& what) {
  if (!ok) {
    ++gFailures;
    std::printf("FAILED: %s\n", what.c_str());
    std::fflush(stdout);
  }
  return ok;
}

// An empty value removes the variable in this C runtime, so the same call serves to set a fault
// and to take it away again.
void SetVariable(const std::string& name, const std::string& value) {
  // The C runtime's copy of the environment, which getenv reads in every
  // module of the process: SetEnvironmentVariableA would not reach it.
  _putenv((name + "=" + value).c_str());
}

// The result of ReadFile is dropped and callers judge the bytes alone. A check must therefore
// compare with expected content or ask for bytes that are not empty, as the one of SwSB.bin does.
Bytes ReadBytes(const std::string& path) {
  Bytes bytes;
  history::ReadFile(path, &bytes);
  return bytes;
}

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The path comes without its last separator, so callers add their own. It is taken from the
// running program and not from the current directory, because main has already moved that to the
// scratch folder when the DLLs are loaded.
std::string ProgramFolder() {
  char program[MAX_PATH];
  DWORD length = ::GetModuleFileNameA(nullptr, program, sizeof program);
  std::string path(program, length);
  return path.substr(0, path.find_last_of("\\/"));
}

// Empties the folder depth first, since RemoveDirectoryA removes only an empty one. A folder that
// does not exist is no error: the search finds nothing and the last call fails without effect,
// which lets main call this before creating the scratch folder. Pass the name without a trailing
// backslash.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      // Without this the recursion would enter the same folder again through "." and climb to its
      // parent through "..". `continue` still evaluates the loop's condition, so the search moves
      // on to the next entry.
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        ::DeleteFileA(path.c_str());
      }
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryA(folder.c_str());
}

// An OLE string as the library makes one: the length in bytes, the code
// units, a NUL.
class Bstr {
 public:
  // Two units hold the 4-byte length, then come the text and the NUL. "file.mdb" has 8 characters:
  // the block is 2 + 8 + 1 = 11 units long and the length says 16 bytes, without the NUL.
  explicit Bstr(const std::string& text) : block_(2 + text.size() + 1, u'\0') {
    uint32_t bytes = static_cast<uint32_t>(text.size() * sizeof(char16_t));
    std::memcpy(block_.data(), &bytes, sizeof bytes);
    // The cast keeps bytes from 80 up positive: E1 becomes the unit 00E1, where a signed char
    // would be extended to FFE1.
    for (size_t i = 0; i < text.size(); ++i) block_[2 + i] = static_cast<unsigned char>(text[i]);
    // The string pointer points behind its length and into this object's own block, so the object
    // must stay in place and alive for as long as a decoder call uses it. A copy would still point
    // at the block of the original.
    units_ = block_.data() + 2;
  }
  // The decoder takes the address of the string variable, not the string, hence the pointer to the
  // member.
  KelvorBstr* variable() { return &units_; }

 private:
  std::vector<char16_t> block_;
  KelvorBstr units_;
};

// A DLL of the program's folder, loaded for the whole run.
class Dll {
 public:
  // A failed load is counted here and leaves a null module, which Has and Get both answer without
  // a call into it. The module is not freed, so pointers from Get outlive this object. The error
  // number in the message has a meaning only when the load failed.
  explicit Dll(const std::string& file) : file_(file) {
    module_ = ::LoadLibraryA((ProgramFolder() + "\\" + file).c_str());
    Check(module_ != nullptr, file + " loads (error " + std::to_string(::GetLastError()) + ")");
  }
  bool loaded() const { return module_ != nullptr; }
  // Asks without counting a failure, unlike Get, because for some DLLs the absence of an entry is
  // the expected result.
  bool Has(const char* entry) const { return module_ && ::GetProcAddress(module_, entry) != nullptr; }
  // `Function` is the decltype of the header's declaration, so parameters and calling convention
  // come from there. A missing entry counts as a failure and gives null; callers fetch everything
  // they need first and then leave on gFailures before they call any of it.
  template <typename Function>
  Function* Get(const char* entry) {
    FARPROC found = module_ ? ::GetProcAddress(module_, entry) : nullptr;
    Check(found != nullptr, file_ + " has " + entry);
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(found));
  }

 private:
  std::string file_;
  HMODULE module_ = nullptr;
};

// ---- the entry points --------------------------------------------------------

void CheckEntryPoints() {
  // `absent` pins down the partial DLLs: each must lack exactly the entry named there, so that a
  // caller's handling of a missing function can be tried against it.
  struct Case {
    const char* file;
    std::vector<const char*> present, absent;
  };
  const Case cases[] = {
      {"KelvorDec.dll",
       {"Kelvor_Trumo_Setup", "Kelvor_MFD_Inicia_Leitura_MF", "Kelvor_MFD_Inicia_Leitura_SB",
        "Kelvor_MFD_LeituraMFStatus", "Kelvor_MFD_FinalizaThread", "Kelvor_LeituraConversaoMemoriaFiscal",
        "Kelvor_LeituraConversaoMemoriaFiscal_QT3000", "Kelvor_LeituraConversaoMemoriaFiscal_QT270",
        "Kelvor_LeituraConversaoMemoriaFiscal_QT240R", "Kelvor_LeituraConversaoMemoriaFiscal_QT380",
        "Kelvor_QT510_MontaAtoCotep", "MontaRegistros_QT3000", "MontaRegistros_QT270", "MontaRegistros_QT240R",
        "MontaRegistros_QT380", "Kelvor_MFD_MontaArquivoGeral", "Kelvor_GetLimMfd", "Kelvor_MFD_DescompactarPFD"},
       {}},
      {"DLL_LeituraMFDBin.dll",
       {"DLL_ReadMFDBin", "DLL_SetCallbackFuncion", "DLL_AbortReadMFDBin", "DLL_GetMFDFileName",
        "DLL_ConfigParameters"},
       {}},
      {"KelvorD.dll", {"SetupDecoder", "DecodificaMFD", "DecodificaRZ", "ConverteArquivoBanco"}, {}},
      {"KelvorDPartial.dll", {"SetupDecoder", "DecodificaMFD", "DecodificaRZ"}, {"ConverteArquivoBanco"}},
      {"ScanPDF417.dll", {"ScanPDF417_SetCallbackFunction", "ScanPDF417_ExecuteScan"}, {}},
      {"ScanPDF417NoScan.dll", {"ScanPDF417_SetCallbackFunction"}, {"ScanPDF417_ExecuteScan"}},
      {"ScanPDF417NoCallback.dll", {"ScanPDF417_ExecuteScan"}, {"ScanPDF417_SetCallbackFunction"}},
  };
  for (const Case& c : cases) {
    Dll dll(c.file);
    // The failed load is already counted. Going on would report every present entry as well, and
    // every absent one would pass, since Has is false on a null module.
    if (!dll.loaded()) continue;
    for (const char* entry : c.present) Check(dll.Has(entry), std::string(c.file) + " has " + entry);
    for (const char* entry : c.absent) Check(!dll.Has(entry), std::string(c.file) + " lacks " + entry);
  }
}

// ---- KelvorDec.dll -------------------------------------------------------------

void CheckDecoder(Dll& dec, const history::History& printer) {
  auto* montaAtoCotep = dec.Get<decltype(Kelvor_QT510_MontaAtoCotep)>("Kelvor_QT510_MontaAtoCotep");
  auto* montaRegistros = dec.Get<decltype(MontaRegistros_QT3000)>("MontaRegistros_QT3000");
  auto* montaGeral = dec.Get<decltype(Kelvor_MFD_MontaArquivoGeral)>("Kelvor_MFD_MontaArquivoGeral");
  auto* getLim = dec.Get<decltype(Kelvor_GetLimMfd)>("Kelvor_GetLimMfd");
  auto* mirror = dec.Get<decltype(Kelvor_LeituraConversaoMemoriaFiscal)>("Kelvor_LeituraConversaoMemoriaFiscal");
  auto* unpack = dec.Get<decltype(Kelvor_MFD_DescompactarPFD)>("Kelvor_MFD_DescompactarPFD");
  auto* script = dec.Get<decltype(KelvorDecStandIn_ScriptStatus)>("KelvorDecStandIn_ScriptStatus");
  auto* setImage = dec.Get<decltype(KelvorDecStandIn_SetImage)>("KelvorDecStandIn_SetImage");
  auto* startMf = dec.Get<decltype(Kelvor_MFD_Inicia_Leitura_MF)>("Kelvor_MFD_Inicia_Leitura_MF");
  auto* status = dec.Get<decltype(Kelvor_MFD_LeituraMFStatus)>("Kelvor_MFD_LeituraMFStatus");
  auto* reset = dec.Get<decltype(KelvorDecStandIn_Reset)>("KelvorDecStandIn_Reset");
  // The calls below use the pointers without looking at them again, so a single failed lookup has
  // to end the group here.
  if (gFailures) return;

  const std::string mf = std::string(".\\") + kBinFolder + "\\mf.bin";
  // This image is the input of MontaAtoCotep, MontaRegistros and the mirror below, so it has to be
  // on disk before them.
  history::WriteFile(mf, history::EncodeMfImage(printer));

  // The MF of CRZ 2 to 3 into the E-files of the work folder.
  char interval[20] = {'C', 0, '2', 0, 0, 0, 0, 0, 0, 0, 0, '3'};
  char result[20] = {};
  // The record given to the DLL is also read here, so the expected records and the decoded ones
  // come from one selection. It holds NUL-terminated texts at fixed places: "C" at 0, the first
  // number, "2", at 2 and the last, "3", at 11.
  history::MfSelection selection = history::SelectionFromIntervalRecord(reinterpret_cast<uint8_t*>(interval));
  history::Records records = history::MfRecords(printer, selection);
  Check(montaAtoCotep(mf.c_str(), kWorkFolder, "MF", 0, interval, result, 11) == 1, "MontaAtoCotep answers 1");
  // Each record type has its own file: type 2, for example, is looked for in E2.txt. Only types
  // with an entry in `records` are compared.
  for (const auto& [type, lines] : records) {
    std::string name = "E" + std::to_string(type) + ".txt";
    Check(ReadBytes(kWorkFolder + name) == AsBytes(history::TextOf(lines)), name + " holds its records");
  }
  // Puts together the E-files that MontaAtoCotep has just left in the work folder, so it must
  // follow that call.
  Check(montaGeral(".\\Arquivos de Trabalho", "Geral.txt") == 1, "MontaArquivoGeral answers 1");
  Check(ReadBytes(std::string(kWorkFolder) + "Geral.txt") == AsBytes(history::TextOf(history::InFileOrder(records))),
        "Geral.txt holds the E-files in order");

  char record[20];
  // Filled with x and not with zeros, so that a number below compares equal only if the DLL ended
  // it with a NUL of its own.
  std::memset(record, 'x', sizeof record);
  int64_t first = 0, last = 0;
  history::CooInterval(printer, selection, &first, &last);
  // The answer is laid out like the interval record: one character at 0, the first COO as text
  // from 2, the last from 11. Both are compared as decimal text without leading zeros, as
  // std::to_string writes them.
  Check(getLim(record, 11) == 1 && record[0] == '1' && std::to_string(first) == record + 2 &&
            std::to_string(last) == record + 11,
        "GetLimMfd gives the COO interval of the decoding");

  const std::string atoCotepe = std::string(kWorkFolder) + "AtoCotepe.txt";
  // Success is 0 here, while MontaAtoCotep, MontaArquivoGeral and the mirror answer 1. The
  // expected text uses a default selection, which must take in every reduction.
  Check(montaRegistros(mf.c_str(), atoCotepe.c_str(), kWorkFolder, 0, 0) == 0, "MontaRegistros answers 0");
  Check(ReadBytes(atoCotepe) == AsBytes(history::TextOf(history::InFileOrder(history::MfRecords(printer, {})))),
        "AtoCotepe.txt holds every reduction");

  // The mirror goes into the folder whose name has the byte E1: on disk the
  // name has U+00E1.
  const std::string mirrorFile = std::string(".\\") + kBinFolder + "\\Espelho MF.txt";
  Check(mirror(mirrorFile.c_str(), mf.c_str(), 1) == 1, "the MF mirror answers 1");
  std::wstring wide = std::wstring(L".\\") + kBinFolderWide + L"\\Espelho MF.txt";
  Check(::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES, "the mirror's folder name is Windows-1252");
  // rfind with position 0 can match only at the very start, so this is a test of the first line,
  // CR LF included, and not a search through the mirror.
  Bytes text = ReadBytes(mirrorFile);
  Check(std::string(text.begin(), text.end()).rfind("LEITURA DA MEMORIA FISCAL\r\n", 0) == 0, "the mirror is one");

  // The packed Z reduction, unpacked where the database decoder reads it.
  const std::string packed = std::string(".\\") + kBinFolder + "\\z.bin";
  // The expected two files come from the history code's own unpacking of the same payload. What
  // the DLL unpacks into zTree stays there: CheckDbDecoder decodes it later.
  Bytes payload = history::EncodeZPayload(printer, printer.reductions.back()), mfd1, mfd2;
  history::WriteFile(packed, payload);
  history::UnpackZPayload(payload.data(), payload.size(), &mfd1, &mfd2);
  const std::string zTree = std::string(kWorkFolder) + "qt510\\ReducaoZ\\";
  Check(unpack(packed.c_str(), zTree.c_str()) == 1, "DescompactarPFD answers 1");
  Check(ReadBytes(zTree + "mfd1.bin") == mfd1 && ReadBytes(zTree + "mfd2.bin") == mfd2, "the Z reduction unpacked");

  // A scripted reading writes its image at its end status.
  const int32_t statuses[] = {0, 40, 99};
  const Bytes image = AsBytes("scripted MF image");
  // The statuses and the image must be in place before startMf begins the reading that uses them.
  script(statuses, 3);
  setImage(0, image.data(), static_cast<int32_t>(image.size()));
  startMf();
  // Elements of a braced list are evaluated from left to right, so the three calls fill `seen` in
  // the order of the script. As arguments of one function call their order would be open.
  int32_t seen[3] = {status(), status(), status()};
  Check(seen[0] == 0 && seen[1] == 40 && seen[2] == 99, "the scripted statuses come in turn");
  Check(ReadBytes(std::string(kWorkFolder) + "mf.bin") == image, "the scripted reading wrote its image");

  // The setting has the form entry:answer. The call below is the one that answered 1 above, so the
  // 7 can only come from the variable.
  SetVariable("KELVOR_DEC_FAULTS", "Kelvor_QT510_MontaAtoCotep:7");
  std::memset(result, 0, sizeof result);
  Check(montaAtoCotep(mf.c_str(), kWorkFolder, "MF", 0, interval, result, 11) == 7, "KELVOR_DEC_FAULTS is read");
  SetVariable("KELVOR_DEC_FAULTS", "");
  // main hands this same loaded DLL to the line readings later, so neither the script nor the
  // image nor the fault may outlast this group.
  reset();
}

// ---- DLL_LeituraMFDBin.dll -------------------------------------------------------

// Leaves the parts the reader wrote as the detail-tape files the database
// decoder reads.
void CheckMfdReader(Dll& reader) {
  auto* configure = reader.Get<decltype(DLL_ConfigParameters)>("DLL_ConfigParameters");
  auto* read = reader.Get<decltype(DLL_ReadMFDBin)>("DLL_ReadMFDBin");
  auto* fileName = reader.Get<decltype(DLL_GetMFDFileName)>("DLL_GetMFDFileName");
  if (gFailures) return;

  configure(38);
  Check(read("COM1", "1", "40") == 0, "ReadMFDBin answers 0");
  // The interval 1 to 40 must be the one passed to the DLL as text in the call above, or the parts
  // cannot match.
  history::MfdParts expected = history::EncodeMfdImage(history::MakeHistory(kSerial, kModel), 1, 40);
  for (int n = 1; n <= 3; ++n) {
    // File extensions count from 1 and the array from 0: MFD000001.1 is compared with part[0],
    // MFD000001.3 with part[2].
    std::string part = "mfd\\MFD000001." + std::to_string(n);
    Check(ReadBytes(part) == expected.part[n - 1], part + " holds the interval's part");
  }
  for (const char* file : {"bin\\MFD000001.idx", "bin\\MFD000001.dat"})
    Check(::GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES, std::string(file) + " is there");
  char name[260] = {};
  Check(fileName(name, sizeof name) == 0 && std::string(name) == "MFD000001", "GetMFDFileName gives the base name");

  SetVariable("KELVOR_MFDBIN_RESULT", "7");
  SetVariable("KELVOR_MFDBIN_ERRNO", "5");
  ::SetLastError(0);
  // Both error values are cleared right before the call, so a 5 found afterwards was left by the
  // call and not by something earlier.
  errno = 0;
  Check(read("COM1", "1", "40") == 7, "KELVOR_MFDBIN_RESULT is answered");
  // Keep this right behind the reading: another system or C runtime call in between may overwrite
  // either value. errno shows what the DLL set only because both modules use the same C runtime.
  Check(::GetLastError() == 5 && errno == 5, "the reader leaves its system error in GetLastError and errno");
  SetVariable("KELVOR_MFDBIN_RESULT", "");
  SetVariable("KELVOR_MFDBIN_ERRNO", "");

  const std::string tree = std::string(kWorkFolder) + "qt510\\mfd\\";
  // Two of the three parts are laid out, part[0] as mfd1.bin and part[1] as mfd2.bin.
  // CheckDbDecoder starts from these files, which is why this group has to run before it.
  history::WriteFile(tree + "mfd1.bin", expected.part[0]);
  history::WriteFile(tree + "mfd2.bin", expected.part[1]);
}

// ---- KelvorD.dll ---------------------------------------------------------------

// What the structured exception of a COM error carried, seen by the handler.
struct Raised {
  DWORD thread = 0;  // the thread whose exception is looked at
  bool seen = false;
  DWORD code = 0, flags = 0, count = 0;
  ULONG_PTR magic = 0;
  int32_t error = 0;
  std::string typeName;
};
// Global because an exception handler is given no context of its own. The raising thread writes it
// and the main thread reads it only after waiting for that thread to end, so it needs no lock.
Raised gRaised;

// Reads the exception as an MSVC runtime would: the object's code after
// its first, pointer-sized member; the thrown type's name through the
// throw information (on x64 its references are offsets from the image base
// in the fourth argument). Then ends the thread there, its stack abandoned.
LONG CALLBACK OnException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  // A vectored handler is called for exceptions of the whole process. Those of other threads, and
  // other codes on this one, go on to the next handler untouched.
  if (::GetCurrentThreadId() != gRaised.thread || record->ExceptionCode != 0xE06D7363)
    return EXCEPTION_CONTINUE_SEARCH;
  gRaised.seen = true;
  gRaised.code = record->ExceptionCode;
  gRaised.flags = record->ExceptionFlags;
  gRaised.count = record->NumberParameters;
  // The arguments are the magic number, the thrown object and the throw information, in that
  // order; with fewer than three there is nothing to follow, and the fields keep their reset
  // values.
  if (record->NumberParameters >= 3) {
    gRaised.magic = record->ExceptionInformation[0];
    const auto* object = reinterpret_cast<const uint8_t*>(record->ExceptionInformation[1]);
    std::memcpy(&gRaised.error, object + sizeof(void*), sizeof gRaised.error);
    // With no fourth argument, as on 32-bit x86, the base stays null and `at` takes each reference
    // as an address.
    const uint8_t* base = record->NumberParameters >= 4
                              ? reinterpret_cast<const uint8_t*>(record->ExceptionInformation[3])
                              : nullptr;
    // Follows one 32-bit reference stored at `from + offset`. A reference of 0x2000 leads to base
    // + 0x2000 on x64 and to address 0x2000 on x86.
    auto at = [base](const uint8_t* from, size_t offset) {
      uint32_t reference = 0;
      std::memcpy(&reference, from + offset, sizeof reference);
      return base ? base + reference : reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(reference));
    };
    const auto* throwInfo = reinterpret_cast<const uint8_t*>(record->ExceptionInformation[2]);
    if (throwInfo) {
      // Read from the inside out: offset 12 of the throw information leads to the array of
      // catchable types, offset 4 skips its count and leads to the first of them, and offset 4 of
      // that skips its flags and leads to the type descriptor. The name follows the descriptor's
      // two pointers, at 8 on x86 and at 16 on x64.
      const uint8_t* type = at(at(at(throwInfo, 12), 4), 4);
      gRaised.typeName = reinterpret_cast<const char*>(type + 2 * sizeof(void*));
    }
  }
  ::ExitThread(0);
}

// `call` points to the parameter of RaisesComError, which waits for this thread and so keeps the
// function alive.
DWORD WINAPI RunCall(void* call) {
  (*static_cast<std::function<void()>*>(call))();
  // Reached only when the call came back. The handler ends the thread with 0, so the exit code
  // tells the two ways out apart.
  return 1;
}

// Runs the call on a thread of its own; true when it left by the COM error.
bool RaisesComError(std::function<void()> call) {
  // The reset must come before CreateThread, which stores the new thread's id in the same record.
  // The thread starts suspended, so the id is there before it can raise anything the handler
  // compares with it.
  gRaised = {};
  HANDLE thread = ::CreateThread(nullptr, 0, RunCall, &call, CREATE_SUSPENDED, &gRaised.thread);
  if (!thread) return false;
  ::ResumeThread(thread);
  ::WaitForSingleObject(thread, INFINITE);
  // Preset to 1, so that a failed query counts as a call that did not raise.
  DWORD exitCode = 1;
  ::GetExitCodeThread(thread, &exitCode);
  ::CloseHandle(thread);
  return exitCode == 0 && gRaised.seen;
}

// Works on files of the earlier groups: CheckMfdReader laid out the detail tape under qt510\mfd
// and CheckDecoder unpacked the Z reduction under qt510\ReducaoZ. Without them the decoding below
// has no input.
void CheckDbDecoder(Dll& decoder) {
  auto* setup = decoder.Get<decltype(SetupDecoder)>("SetupDecoder");
  auto* decodeMfd = decoder.Get<decltype(DecodificaMFD)>("DecodificaMFD");
  auto* decodeRz = decoder.Get<decltype(DecodificaRZ)>("DecodificaRZ");
  auto* convert = decoder.Get<decltype(ConverteArquivoBanco)>("ConverteArquivoBanco");
  if (gFailures) return;

  const std::string lib = ProgramFolder() + "\\", work = kWorkFolder;
  // The templates lie beside the program and are copied to the places of the database files. The
  // Ato COTEPE template goes out twice, once for the detail tape and once for the Z reduction.
  const struct {
    const char* from;
    std::string to;
  } databases[] = {
      {"Template_MFD.mdb", work + "qt510\\mfd\\MFD.mdb"},
      {"Template_Ato_COTEPE_17.mdb", work + "qt510\\mfd\\AtoCotep\\AtoCotep_MFD.mdb"},
      {"Template_Z.mdb", work + "qt510\\ReducaoZ\\Z.mdb"},
      {"Template_Ato_COTEPE_17.mdb", work + "qt510\\ReducaoZ\\AtoCotep\\AtoCotep_MFD.mdb"},
  };
  for (const auto& d : databases)
    Check(::CopyFileA((lib + d.from).c_str(), d.to.c_str(), FALSE) != 0, std::string(d.from) + " laid out");

  // Every argument of SetupDecoder is passed by address, so even the constants need variables.
  int32_t one = 1, zero = 0, hasWindow = 0, otherZero = 0, window = 0;
  Bstr setupText("023.\\Arquivos de Trabalho\\"), folder(kWorkFolder), database("file.mdb");
  auto setUp = [&] {
    return setup(&one, &zero, &zero, &zero, &zero, &hasWindow, setupText.variable(), &otherZero, &window);
  };
  // Only the low byte of the answer is judged, here and for DecodificaRZ: an answer of 0x100 would
  // count as a failure.
  Check((setUp() & 0xFF) != 0, "SetupDecoder takes the library's arguments");

  Bytes part1 = ReadBytes(work + "qt510\\mfd\\mfd1.bin"), part2 = ReadBytes(work + "qt510\\mfd\\mfd2.bin");
  history::History tape;
  int64_t first = 0, last = 0;
  // Decodes the same two files with the history code. The tape and the interval `first` to `last`
  // that it yields give the records expected in Ato.txt.
  Check(history::DecodeMfdImage(part1.data(), part1.size(), part2.data(), part2.size(), &tape, &first, &last),
        "the reader's parts decode");
  int32_t decoded = decodeMfd(folder.variable(), database.variable());
  // Both 0 and 1 count as success; any other answer fails and is shown in the message.
  Check(decoded >= 0 && decoded < 2, "DecodificaMFD succeeds (" + std::to_string(decoded) + ")");
  Check(ReadBytes(work + "Ato.txt") ==
            AsBytes(history::TextOf(history::InFileOrder(history::MfdRecords(tape, first, last)))),
        "Ato.txt holds the detail tape's records");
  Bytes mirror = ReadBytes(work + "mfd.txt");
  Check(std::string(mirror.begin(), mirror.end()).rfind("FITA DETALHE\r\n", 0) == 0, "mfd.txt is the mirror");

  const std::string zTree = work + "qt510\\ReducaoZ\\";
  Bytes z1 = ReadBytes(zTree + "mfd1.bin"), z2 = ReadBytes(zTree + "mfd2.bin");
  history::History z;
  // This overwrites `first` and `last`, so the comparison of Ato.txt, which uses the tape's
  // interval, has to stay above.
  Check(history::DecodeMfdImage(z1.data(), z1.size(), z2.data(), z2.size(), &z, &first, &last) &&
            !z.reductions.empty(),
        "the unpacked Z reduction decodes");
  Check((decodeRz() & 0xFF) != 0, "DecodificaRZ succeeds");
  // Only the first reduction whose COO is not 0 is compared, since there is one AtoCotep_Z.txt;
  // those with COO 0 are passed over.
  for (const history::ZReduction& reduction : z.reductions) {
    if (reduction.coo == 0) continue;
    Check(ReadBytes(zTree + "AtoCotep\\AtoCotep_Z.txt") ==
              AsBytes(history::TextOf(history::InFileOrder(history::RzRecords(z, reduction)))),
          "AtoCotep_Z.txt holds the reduction's records");
    break;
  }

  // The calls capture this function's variables by reference and run on another thread. That works
  // because RaisesComError does not return before the thread has ended, so the two never use them
  // at the same time.
  const struct {
    const char* entry;
    std::function<void()> call;
  } faults[] = {
      {"SetupDecoder", [&] { setUp(); }},
      {"DecodificaMFD", [&] { decodeMfd(folder.variable(), database.variable()); }},
      {"DecodificaRZ", [&] { decodeRz(); }},
      {"ConverteArquivoBanco", [&] { convert(); }},
  };
  // Vectored handlers are asked before any handler on the stack, and the 1 puts this one at their
  // head. It is installed only around the loop, because it ends the thread that it catches.
  PVOID handler = ::AddVectoredExceptionHandler(1, OnException);
  for (const auto& fault : faults) {
    const std::string entry = fault.entry;
    SetVariable("KELVOR_DBDEC_FAULTS", entry + ":com");
    // Without the exception gRaised holds nothing to compare, so the field checks are skipped for
    // this entry.
    if (!Check(RaisesComError(fault.call), entry + ":com raises 0xE06D7363")) continue;
    Check(gRaised.flags & EXCEPTION_NONCONTINUABLE, entry + ": the exception is noncontinuable");
    // The fourth argument is the image base, which an exception of this kind carries only in a
    // 64-bit process.
    Check(gRaised.count == (sizeof(void*) == 8 ? 4u : 3u), entry + ": as many arguments as an MSVC throw has");
    Check(gRaised.magic == 0x19930520, entry + ": the MSVC magic number");
    Check(gRaised.error == static_cast<int32_t>(0x80004005), entry + ": the object's code is E_FAIL");
    // The type descriptor keeps the decorated name: `.?AV` marks a class and `@@` ends its scope.
    Check(gRaised.typeName == ".?AV_com_error@@", entry + ": the thrown type is _com_error");
  }
  SetVariable("KELVOR_DBDEC_FAULTS", "");
  ::RemoveVectoredExceptionHandler(handler);
  // Each faulted call above was cut off in the middle and its stack abandoned. A decoding that
  // works now shows that they left nothing behind that blocks the next one.
  int32_t again = decodeMfd(folder.variable(), database.variable());
  Check(again >= 0 && again < 2, "the decoder decodes again after a COM error");
}

// ---- ScanPDF417.dll ------------------------------------------------------------

struct Delivered {
  std::vector<Bytes> payloads;
  std::vector<DWORD> threads;
  // The number of Record calls now running. It is above 0 on entry only if a callback comes while
  // another has not returned.
  int inside = 0;
  bool overlapped = false;
};
// Global because the scanner's callback is given only the data and its length, with no pointer for
// a context.
Delivered gDelivered;

// Copies the payload, so the later comparison does not depend on how long the scanner keeps its
// buffer. The pause in the middle holds the call open long enough for a second, overlapping one to
// show in `inside`.
int32_t Record(unsigned char* data, int32_t length) {
  if (gDelivered.inside++ != 0) gDelivered.overlapped = true;
  gDelivered.payloads.emplace_back(data, data + length);
  gDelivered.threads.push_back(::GetCurrentThreadId());
  ::Sleep(20);
  --gDelivered.inside;
  return 0;
}

void CheckScanner(Dll& scanner) {
  auto* setCallback = scanner.Get<decltype(ScanPDF417_SetCallbackFunction)>("ScanPDF417_SetCallbackFunction");
  auto* execute = scanner.Get<decltype(ScanPDF417_ExecuteScan)>("ScanPDF417_ExecuteScan");
  if (gFailures) return;

  // All 256 byte values, among them NUL, CR and LF: a payload treated as text anywhere on its way
  // would come out short or changed.
  Bytes everyValue(256);
  for (int i = 0; i < 256; ++i) everyValue[i] = static_cast<uint8_t>(i);
  ::CreateDirectoryA("payloads", nullptr);
  // The names are chosen for the order and the filter. As unsigned bytes A (41) comes before b
  // (62) and that before E1; compared as signed characters E1 would come first. A.BIN also shows
  // that the extension matches in capitals, and c.txt must be left out.
  history::WriteFile("payloads\\b.bin", everyValue);
  history::WriteFile("payloads\\A.BIN", AsBytes("first"));
  history::WriteFile("payloads\\\xE1.bin", AsBytes("acute"));
  history::WriteFile("payloads\\c.txt", AsBytes("no payload file"));
  history::WriteFile("empty.bin", Bytes());
  // Set before the callback is registered, because the log is expected to begin with that
  // registration.
  SetVariable("KELVOR_SCAN_LOG", "scan.log");
  setCallback(Record);

  SetVariable("KELVOR_SCAN_PAYLOADS", "payloads");
  Check(execute() == 0, "a folder of payload files scans with 0");
  Check(gDelivered.payloads == std::vector<Bytes>{AsBytes("first"), everyValue, AsBytes("acute")},
        "the payloads come whole, in the byte order of the names");
  // Starts false when no callback came at all, so an empty list cannot pass. Every call must then
  // be on the thread of the first one, and that must not be the thread that started the scan.
  bool ownThread = !gDelivered.threads.empty();
  for (DWORD thread : gDelivered.threads)
    ownThread = ownThread && thread == gDelivered.threads[0] && thread != ::GetCurrentThreadId();
  Check(ownThread && !gDelivered.overlapped, "the callbacks come one at a time on one thread of the scan");
  // Read before the scans below, which run with the same log still set. The number after
  // `callback` is the payload's length: 5 for "first", 256 for the file with every value.
  Bytes log = ReadBytes("scan.log");
  Check(std::string(log.begin(), log.end()) ==
            "SetCallbackFunction\tset\n"
            "image\tA.BIN\t1\ncallback\t5\t0\tother-thread\n"
            "image\tb.bin\t1\ncallback\t256\t0\tother-thread\n"
            "image\t\xE1.bin\t1\ncallback\t5\t0\tother-thread\n"
            "ExecuteScan\t0\n",
        "the scan log names the files as they are named");

  // An empty file and a missing one must be told apart, by 1 and 2.
  const struct {
    const char* setting;
    int32_t answer;
  } cases[] = {{"empty.bin", 1}, {"missing.bin", 2}, {"", 2}};
  for (const auto& c : cases) {
    SetVariable("KELVOR_SCAN_PAYLOADS", c.setting);
    Check(execute() == c.answer, std::string("scanning \"") + c.setting + "\" answers " + std::to_string(c.answer));
  }
  SetVariable("KELVOR_SCAN_RESULT", "9");
  Check(execute() == 9, "KELVOR_SCAN_RESULT is answered");
  SetVariable("KELVOR_SCAN_RESULT", "");
  SetVariable("KELVOR_SCAN_LOG", "");
  // Takes the callback back, so that the DLL does not keep a pointer to Record beyond this group.
  setCallback(nullptr);
}

// ---- line readings ---------------------------------------------------------------

// The status the reading ends with, polled until it is no longer in
// progress or `seconds` pass.
int32_t AwaitEnd(decltype(Kelvor_MFD_LeituraMFStatus)* status, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int32_t now = status();
  // From 0 to 98 the reading is in progress; a negative status is a failure and 99 or more an end.
  // When the time runs out, the status of the moment is returned, which then fails the caller's
  // comparison.
  while (now >= 0 && now < 99 && std::chrono::steady_clock::now() < deadline) {
    ::Sleep(50);
    now = status();
  }
  return now;
}

// Needs a printer that answers on the port. Setup names port, rate and model for both readings, so
// it comes before either is started.
void CheckLineReadings(Dll& dec, const std::string& port, const std::string& rate) {
  auto* setup = dec.Get<decltype(Kelvor_Trumo_Setup)>("Kelvor_Trumo_Setup");
  auto* startMf = dec.Get<decltype(Kelvor_MFD_Inicia_Leitura_MF)>("Kelvor_MFD_Inicia_Leitura_MF");
  auto* startSb = dec.Get<decltype(Kelvor_MFD_Inicia_Leitura_SB)>("Kelvor_MFD_Inicia_Leitura_SB");
  auto* status = dec.Get<decltype(Kelvor_MFD_LeituraMFStatus)>("Kelvor_MFD_LeituraMFStatus");
  auto* stop = dec.Get<decltype(Kelvor_MFD_FinalizaThread)>("Kelvor_MFD_FinalizaThread");
  if (gFailures) return;

  setup(port.c_str(), rate.c_str(), kModel);
  startMf();
  Check(AwaitEnd(status, 60) == 99, "the MF reading over " + port + " ends with 99");
  // CheckDecoder left its scripted text in this file, so an image that decodes to the right model
  // must come from the reading over the line.
  Bytes mf = ReadBytes(std::string(kWorkFolder) + "mf.bin");
  history::History read;
  Check(history::DecodeMfImage(mf.data(), mf.size(), &read) && read.model == kModel, "mf.bin is the printer's MF");
  startSb();
  // AwaitEnd stops at the first status from 99 up, so this reading has to go to 100 without
  // showing 99 on the way.
  Check(AwaitEnd(status, 60) == 100, "the SB reading over " + port + " ends with 100");
  Check(!ReadBytes(std::string(kWorkFolder) + "SwSB.bin").empty(), "SwSB.bin is written");
  // The port is opened directly below, so the reading must have let go of it by then.
  stop();

  // Windows keeps a port to its one opener; Wine lets a second one in, and
  // there the check has nothing to see.
  auto open = [&port] {
    // The prefix names the device itself, which Windows requires for COM10 and above. The share
    // mode 0 asks for sole use.
    return ::CreateFileA(("\\\\.\\" + port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  };
  HANDLE held = open();
  if (!Check(held != INVALID_HANDLE_VALUE, port + " opens here")) return;
  // A trial of the system itself: only if this second opening is refused can the DLL be expected
  // to fail on the port too. `held` stays open until that reading has ended.
  HANDLE second = open();
  if (second == INVALID_HANDLE_VALUE) {
    startMf();
    Check(AwaitEnd(status, 10) == -1, "a reading of a port held elsewhere fails");
    stop();
  } else {
    std::printf("note: %s opens twice on this system; the reading of a held port is not checked\n", port.c_str());
    ::CloseHandle(second);
  }
  ::CloseHandle(held);
}

void CheckStoppedReading(Dll& dec, const std::string& port, const std::string& rate) {
  auto* setup = dec.Get<decltype(Kelvor_Trumo_Setup)>("Kelvor_Trumo_Setup");
  auto* timeout = dec.Get<decltype(KelvorDecStandIn_SetLineTimeout)>("KelvorDecStandIn_SetLineTimeout");
  auto* startMf = dec.Get<decltype(Kelvor_MFD_Inicia_Leitura_MF)>("Kelvor_MFD_Inicia_Leitura_MF");
  auto* status = dec.Get<decltype(Kelvor_MFD_LeituraMFStatus)>("Kelvor_MFD_LeituraMFStatus");
  auto* stop = dec.Get<decltype(Kelvor_MFD_FinalizaThread)>("Kelvor_MFD_FinalizaThread");
  if (gFailures) return;

  setup(port.c_str(), rate.c_str(), kModel);
  // Set to 60 s before the start, so that half a second later the reading is surely still waiting
  // and only the stop can end it early.
  timeout(60000);
  startMf();
  ::Sleep(500);
  Check(status() == 0, "a reading on a silent port waits");
  // Only the stop is timed; the half second of waiting before it does not count.
  auto before = std::chrono::steady_clock::now();
  stop();
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
  // Half the line's time-out: the margin of a loaded machine, and still far
  // from a stop that waited for the time-out.
  Check(took.count() < 30000, "FinalizaThread ends the wait long before the line's time-out (" +
                                  std::to_string(took.count()) + " ms)");
  Check(status() == -1, "a stopped reading has failed");
  timeout(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string linePort, lineRate, silentPort, silentRate;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    // An option counts only with both of its values present. For `--line COM5 9600` argc is 4 and
    // i is 1, so 1 + 2 < 4 holds, and i moves on to 3, the last value. Both options may be given
    // in one run.
    if ((option == "--line" || option == "--silent") && i + 2 < argc) {
      (option == "--line" ? linePort : silentPort) = argv[i + 1];
      (option == "--line" ? lineRate : silentRate) = argv[i + 2];
      i += 2;
    } else {
      std::printf("usage: standins_check [--line COMn RATE] [--silent COMn RATE]\n");
      // 2 sets a wrong command line apart from failed checks, which exit with 1.
      return 2;
    }
  }

  char temp[MAX_PATH];
  ::GetTempPathA(sizeof temp, temp);
  // The process id keeps runs at the same time apart. GetTempPathA ends its path with a backslash,
  // so the name is appended directly.
  const std::string scratch = std::string(temp) + "kelvor-standins-" + std::to_string(::GetCurrentProcessId());
  // Ids are used again, and an earlier run that failed may have kept its folder under this very
  // name.
  RemoveTree(scratch);
  ::CreateDirectoryA(scratch.c_str(), nullptr);
  ::SetCurrentDirectoryA(scratch.c_str());
  // CreateDirectoryA makes one level at a time, so every folder stands after its parent. The names
  // are relative and land in the scratch folder, which is the current directory by now.
  for (const char* folder : {kBinFolder, "Arquivos de Trabalho", "Arquivos de Trabalho\\qt510",
                             "Arquivos de Trabalho\\qt510\\mfd", "Arquivos de Trabalho\\qt510\\mfd\\AtoCotep",
                             "Arquivos de Trabalho\\qt510\\ReducaoZ",
                             "Arquivos de Trabalho\\qt510\\ReducaoZ\\AtoCotep"})
    ::CreateDirectoryA(folder, nullptr);

  CheckEntryPoints();
  const history::History printer = history::MakeHistory(kSerial, kModel);
  // Loaded once here and shared by the groups below. A DLL that fails to load raises gFailures, so
  // none of them starts.
  Dll dec("KelvorDec.dll"), reader("DLL_LeituraMFDBin.dll"), decoder("KelvorD.dll"), scanner("ScanPDF417.dll");
  // The order matters: the first two groups leave the files that CheckDbDecoder reads. After a
  // group with failures the rest is skipped, so later ones do not report errors that only follow
  // from it.
  if (gFailures == 0) CheckDecoder(dec, printer);
  if (gFailures == 0) CheckMfdReader(reader);
  if (gFailures == 0) CheckDbDecoder(decoder);
  if (gFailures == 0) CheckScanner(scanner);
  if (gFailures == 0 && !linePort.empty()) CheckLineReadings(dec, linePort, lineRate);
  if (gFailures == 0 && !silentPort.empty()) CheckStoppedReading(dec, silentPort, silentRate);

  ::SetCurrentDirectoryA(temp);
  if (gFailures == 0) {
    // Possible only because the current directory was moved out above: Windows does not remove a
    // folder that is a process's current directory.
    RemoveTree(scratch);
    std::printf("standins_check: all passed\n");
    return 0;
  }
  std::printf("standins_check: %d failed; the files are in %s\n", gFailures, scratch.c_str());
  return 1;
}
