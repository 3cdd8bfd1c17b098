// msvc_host: a host of Kelvor.dll built the way an MSVC host is built. It
// includes kelvor.h, links the release's import library Kelvor.lib (built by
// clang for the *-pc-windows-msvc targets and linked by lld-link, so its
// names, its calls and the enum it reads back are the ones MSVC makes), and
// has no C runtime: its entry point is its own and it writes through
// KERNEL32 alone, declared here since no Windows headers are at hand.
//
//   msvc_host VERSION [FILE...]
//
// It reads back the version resource of the Kelvor.dll it loaded and of each
// FILE (FileVersion VERSION, ProductName Kelvor, its own OriginalFilename),
// then runs a road: a session on COM1 that downloads both memories, the
// mirrors and type-E files of those dumps (GeraRegistrosTipoE_linha through
// its MSVC name, with the enum's failure values too), and the scanned Z
// reduction of z-payload.bin handed to ScanPDF417_CallBackFunc. Everything
// is relative to the current folder, which holds the "Arquivos ..." folders,
// the database decoder and its templates. One line per check, "NAME result
// N"; the exit status is the number of unexpected results.
#include "kelvor.h"

namespace {

// The few Win32 types and calls used, as windows.h declares them.
using DWORD = unsigned long;
using HANDLE = void*;
struct FILETIME {
  DWORD low, high;
};
struct WIN32_FIND_DATAA {
  DWORD attributes;
  FILETIME created, accessed, written;
  DWORD sizeHigh, sizeLow, reserved0, reserved1;
  char cFileName[260];
  char cAlternateFileName[14];
};
struct SYSTEMTIME {
  unsigned short year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
struct VS_FIXEDFILEINFO {
  DWORD signature, structVersion, fileVersionMS, fileVersionLS, productVersionMS, productVersionLS;
  DWORD flagsMask, flags, os, type, subtype, dateMS, dateLS;
};
constexpr DWORD kStdOutputHandle = static_cast<DWORD>(-11);
constexpr DWORD kGenericRead = 0x80000000;
constexpr DWORD kFileShareRead = 1;
constexpr DWORD kOpenExisting = 3;
constexpr DWORD kFileAttributeNormal = 0x80;
constexpr DWORD kFixedFileInfoSignature = 0xFEEF04BD;
const HANDLE kInvalidHandle = reinterpret_cast<HANDLE>(-1);

}  // namespace

extern "C" {
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written,
                                              void* overlapped);
__declspec(dllimport) int __stdcall ReadFile(HANDLE file, void* data, DWORD size, DWORD* read, void* overlapped);
__declspec(dllimport) HANDLE __stdcall CreateFileA(const char* name, DWORD access, DWORD share, void* security,
                                                   DWORD disposition, DWORD flags, HANDLE templateFile);
__declspec(dllimport) int __stdcall CloseHandle(HANDLE handle);
__declspec(dllimport) HANDLE __stdcall FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found);
__declspec(dllimport) int __stdcall FindClose(HANDLE find);
__declspec(dllimport) void __stdcall GetLocalTime(SYSTEMTIME* time);
__declspec(dllimport) void __stdcall Sleep(DWORD milliseconds);
__declspec(dllimport) char* __stdcall GetCommandLineA();
__declspec(dllimport) HANDLE __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) DWORD __stdcall GetModuleFileNameA(HANDLE module, char* path, DWORD size);
__declspec(dllimport) DWORD __stdcall GetLastError();
__declspec(dllimport) void __stdcall ExitProcess(unsigned status);
// VERSION.dll
__declspec(dllimport) DWORD __stdcall GetFileVersionInfoSizeA(const char* path, DWORD* handle);
__declspec(dllimport) int __stdcall GetFileVersionInfoA(const char* path, DWORD handle, DWORD size, void* data);
__declspec(dllimport) int __stdcall VerQueryValueA(const void* block, const char* subBlock, void** value,
                                                   unsigned* size);
}

namespace {

int unexpected = 0;

unsigned Length(const char* text) {
  unsigned length = 0;
  while (text[length]) ++length;
  return length;
}

bool Same(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// A line of at most 1023 characters; what does not fit is cut.
class Line {
 public:
  // Its own constructor: Line() would otherwise zero the whole buffer first
  // (a call to memset, which no C runtime provides here).
  Line() {}
  Line& operator<<(const char* text) {
    while (*text && length_ < sizeof text_ - 1) text_[length_++] = *text++;
    return *this;
  }
  Line& operator<<(long number) {
    char digits[24];
    int count = 0;
    unsigned long magnitude = number < 0 ? 0ul - static_cast<unsigned long>(number) : number;
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    if (number < 0) *this << "-";
    while (count) {
      char digit[2] = {digits[--count], 0};
      *this << digit;
    }
    return *this;
  }
  Line& operator<<(int number) { return *this << static_cast<long>(number); }
  Line& operator<<(unsigned long number) { return *this << static_cast<long>(number); }
  ~Line() {
    text_[length_++] = '\r';
    text_[length_++] = '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(kStdOutputHandle), text_, length_, &written, nullptr);
  }

 private:
  char text_[1026];
  unsigned length_ = 0;
};

void Check(const char* name, int result, int expected) {
  if (result == expected) {
    Line() << name << " result " << result;
  } else {
    Line() << name << " result " << result << ", expected " << expected;
    ++unexpected;
  }
}

void CheckText(const char* name, const char* value, const char* expected) {
  if (value && Same(value, expected)) {
    Line() << name << " \"" << value << "\"";
  } else {
    Line() << name << " \"" << (value ? value : "(none)") << "\", expected \"" << expected << "\"";
    ++unexpected;
  }
}

// The command line's words after the program's name, split in place at
// blanks; a word in double quotes may hold blanks.
constexpr int kMaxWords = 16;
int SplitCommandLine(char* line, char* words[]) {
  int count = -1;  // the program's own name comes first
  while (*line) {
    while (*line == ' ' || *line == '\t') ++line;
    if (!*line) break;
    char* word = line;
    char* out = line;
    bool quoted = false;
    while (*line && (quoted || (*line != ' ' && *line != '\t'))) {
      if (*line == '"') {
        quoted = !quoted;
      } else {
        *out++ = *line;
      }
      ++line;
    }
    if (*line) ++line;
    *out = '\0';
    if (count >= 0 && count < kMaxWords) words[count] = word;
    ++count;
  }
  return count < 0 ? 0 : (count > kMaxWords ? kMaxWords : count);
}

// The version resource of path: the fixed part's file version against
// "major.minor.patch" of version, and three of its texts.
alignas(8) unsigned char versionData[16384];

void CheckVersionResource(const char* path, const char* version) {
  const char* name = path;
  for (const char* at = path; *at; ++at)
    if (*at == '\\' || *at == '/') name = at + 1;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0 || size > sizeof versionData || !GetFileVersionInfoA(path, 0, size, versionData)) {
    Line() << "GetFileVersionInfoA " << path << " failed, size " << size << ", error " << GetLastError();
    ++unexpected;
    return;
  }
  void* value = nullptr;
  unsigned valueSize = 0;
  if (!VerQueryValueA(versionData, "\\", &value, &valueSize) || valueSize < sizeof(VS_FIXEDFILEINFO) ||
      static_cast<VS_FIXEDFILEINFO*>(value)->signature != kFixedFileInfoSignature) {
    Line() << name << ": no fixed version information";
    ++unexpected;
  } else {
    // "0.1.0" as the resource compiler writes it: 0x00000001, 0x00000000.
    DWORD parts[4] = {0, 0, 0, 0};
    int part = 0;
    for (const char* at = version; *at && part < 4; ++at) {
      if (*at == '.') {
        ++part;
      } else {
        parts[part] = parts[part] * 10 + static_cast<DWORD>(*at - '0');
      }
    }
    const auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
    Line line;
    line << name << " fixed file version " << (fixed->fileVersionMS >> 16) << "." << (fixed->fileVersionMS & 0xFFFF)
         << "." << (fixed->fileVersionLS >> 16) << "." << (fixed->fileVersionLS & 0xFFFF);
    if (fixed->fileVersionMS != (parts[0] << 16 | parts[1]) || fixed->fileVersionLS != (parts[2] << 16 | parts[3]) ||
        fixed->productVersionMS != fixed->fileVersionMS || fixed->productVersionLS != fixed->fileVersionLS) {
      line << ", expected " << version << " for the file and the product";
      ++unexpected;
    }
  }
  // The language and code page of the texts, as a reader finds them.
  char block[64];
  if (!VerQueryValueA(versionData, "\\VarFileInfo\\Translation", &value, &valueSize) || valueSize < 4) {
    Line() << name << ": no translation";
    ++unexpected;
    return;
  }
  const auto* translation = static_cast<unsigned short*>(value);
  const char* hex = "0123456789ABCDEF";
  const char* prefix = "\\StringFileInfo\\";
  unsigned at = 0;
  for (const char* p = prefix; *p; ++p) block[at++] = *p;
  for (int half = 0; half < 2; ++half)
    for (int shift = 12; shift >= 0; shift -= 4) block[at++] = hex[(translation[half] >> shift) & 0xF];
  block[at++] = '\\';
  const char* keys[][2] = {{"FileVersion", version}, {"ProductVersion", version},
                           {"ProductName", "Kelvor"}, {"OriginalFilename", name}};
  for (const auto& key : keys) {
    unsigned end = at;
    for (const char* p = key[0]; *p && end < sizeof block - 1; ++p) block[end++] = *p;
    block[end] = '\0';
    const char* text = nullptr;
    if (VerQueryValueA(versionData, block, &value, &valueSize) && valueSize > 0) text = static_cast<char*>(value);
    char labelText[128];
    unsigned labelLength = 0;
    for (const char* p = name; *p && labelLength < 100; ++p) labelText[labelLength++] = *p;
    labelText[labelLength++] = ' ';
    for (const char* p = key[0]; *p && labelLength < 126; ++p) labelText[labelLength++] = *p;
    labelText[labelLength] = '\0';
    CheckText(labelText, text, key[1]);
  }
}

// The first file that pattern matches in folder, as folder + name; empty when none.
void FindFile(const char* folder, const char* pattern, char* path, unsigned size) {
  char search[300];
  unsigned length = 0;
  for (const char* p = folder; *p && length < sizeof search - 1; ++p) search[length++] = *p;
  for (const char* p = pattern; *p && length < sizeof search - 1; ++p) search[length++] = *p;
  search[length] = '\0';
  path[0] = '\0';
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(search, &found);
  if (find == kInvalidHandle) {
    Line() << "no file " << search;
    ++unexpected;
    return;
  }
  FindClose(find);
  length = 0;
  for (const char* p = folder; *p && length < size - 1; ++p) path[length++] = *p;
  for (const char* p = found.cFileName; *p && length < size - 1; ++p) path[length++] = *p;
  path[length] = '\0';
}

// Files are named after the second they are made in: two calls that make a
// file of the same name wait for the next second between them.
void NextSecond() {
  SYSTEMTIME start, now;
  GetLocalTime(&start);
  do {
    Sleep(20);
    GetLocalTime(&now);
  } while (now.second == start.second);
}

unsigned char payload[65536];

int ReadPayload(const char* path) {
  HANDLE file = CreateFileA(path, kGenericRead, kFileShareRead, nullptr, kOpenExisting, kFileAttributeNormal, nullptr);
  if (file == kInvalidHandle) return 0;
  DWORD length = 0;
  if (!ReadFile(file, payload, sizeof payload, &length, nullptr)) length = 0;
  CloseHandle(file);
  return static_cast<int>(length);
}

// Not inlined: its return goes through the stack that its calls of the
// exports leave behind (see windows/msvc_host/build on the frame pointer).
__declspec(noinline) void Road() {
  // Open upper-cases a port name in place: the texts are the host's own arrays.
  char port[] = "COM1";
  Check("Open unknown model", Open(port, "NOSUCH"), 4);
  Check("Open", Open(port, "QT510"), 0);
  Check("DownloadMemorias", DownloadMemorias("2", "1", "", ""), 0);  // both memories, every counter
  Check("Close", Close(), 0);

  const char* dumps = ".\\Arquivos Bin\xE1rios\\";
  char mf[300], mfd[300];
  FindFile(dumps, "*.MF", mf, sizeof mf);
  FindFile(dumps, "*.MFD", mfd, sizeof mfd);
  char none[] = "", memoryMf[] = "0", memoryMfd[] = "1", memoryBad[] = "9", missing[] = "missing.MF";
  Check("GeraEspelhoLMF", GeraEspelhoLMF(mf), 0);
  Check("GeraEspelhos", GeraEspelhos(mfd, "1", "4000", "4010"), 0);
  Check("GeraRegistrosTipoE 0", GeraRegistrosTipoE(mf, none, memoryMf), 0);
  Check("GeraRegistrosTipoE 1", GeraRegistrosTipoE(none, mfd, memoryMfd), 0);
  // The C++ export through its MSVC name; its result is the enum, read as
  // the 32-bit value it is declared to be.
  NextSecond();  // a type-E file named like the first one above
  DECODRETURN result = GeraRegistrosTipoE_linha(mf, none, memoryMf, nullptr, nullptr, nullptr);
  Check("GeraRegistrosTipoE_linha 0", result, DECODRETURN_OK);
  Check("GeraRegistrosTipoE_linha missing dump",
        GeraRegistrosTipoE_linha(missing, none, memoryMf, nullptr, nullptr, nullptr), DECODRETURN_FILE_FAILED);
  Check("GeraRegistrosTipoE_linha memory 9",
        GeraRegistrosTipoE_linha(mf, none, memoryBad, nullptr, nullptr, nullptr), DECODRETURN_STEP_FAILED);

  int length = ReadPayload("z-payload.bin");
  if (length <= 0) {
    Line() << "no payload in z-payload.bin";
    ++unexpected;
  } else {
    Check("ScanPDF417_CallBackFunc", ScanPDF417_CallBackFunc(payload, length), 0);
  }
  unsigned char noPrinter[] = "not a Z reduction";
  Check("ScanPDF417_CallBackFunc no printer", ScanPDF417_CallBackFunc(noPrinter, sizeof noPrinter - 1), 5);
  Check("Close", Close(), 0);
}

char commandLine[4096];

// Every export by its address, taken at run time through its import
// (volatile: the compiler keeps each one): the link resolves all fourteen
// through Kelvor.lib, those the road does not call too, and the loader
// binds them.
int ResolvedExports() {
  void* volatile functions[] = {
      reinterpret_cast<void*>(&Open),
      reinterpret_cast<void*>(&Close),
      reinterpret_cast<void*>(&ImprimeLeituraX),
      reinterpret_cast<void*>(&ImprimeLeituraMemoriaFiscal),
      reinterpret_cast<void*>(&ImprimeFitaDetalhe),
      reinterpret_cast<void*>(&DownloadMemorias),
      reinterpret_cast<void*>(&LeSoftwareBasico),
      reinterpret_cast<void*>(&LeBinarioMF),
      reinterpret_cast<void*>(&GeraRegistrosTipoE),
      reinterpret_cast<void*>(&GeraEspelhoLMF),
      reinterpret_cast<void*>(&GeraEspelhos),
      reinterpret_cast<void*>(&LeituraRZ),
      reinterpret_cast<void*>(&GeraRegistrosTipoE_linha),
      reinterpret_cast<void*>(&ScanPDF417_CallBackFunc),
  };
  int resolved = 0;
  for (void* function : functions) resolved += function != nullptr;
  return resolved;
}
constexpr int kExports = 14;

}  // namespace

extern "C" void HostEntry() {
  const char* line = GetCommandLineA();
  unsigned length = Length(line);
  if (length >= sizeof commandLine) length = sizeof commandLine - 1;
  for (unsigned at = 0; at < length; ++at) commandLine[at] = line[at];
  char* words[kMaxWords];
  int count = SplitCommandLine(commandLine, words);
  if (count < 1) {
    Line() << "usage: msvc_host VERSION [FILE...]";
    ExitProcess(100);
  }
  const char* version = words[0];

  char loaded[300];
  DWORD loadedLength = GetModuleFileNameA(GetModuleHandleA("Kelvor.dll"), loaded, sizeof loaded);
  if (loadedLength == 0 || loadedLength >= sizeof loaded) {
    Line() << "GetModuleFileNameA Kelvor.dll failed, error " << GetLastError();
    ExitProcess(100);
  }
  int resolved = ResolvedExports();
  Line() << "loaded " << loaded << " through Kelvor.lib, " << resolved << " of " << kExports << " exports bound";
  if (resolved != kExports) ++unexpected;
  CheckVersionResource(loaded, version);
  for (int word = 1; word < count; ++word) CheckVersionResource(words[word], version);

  Road();
  Line() << unexpected << " unexpected result(s)";
  ExitProcess(static_cast<unsigned>(unexpected > 99 ? 99 : unexpected));
}
