/* kelvor_host: a Windows host of Kelvor.dll, written as a host of this field
 * is written. It loads the library at run time, takes its fourteen exports and
 * runs one road through them: a printer session on COM1 (an X reading, both
 * memories downloaded, the basic software, a copy of the fiscal memory), then,
 * without a session, the two mirrors and the type-E files of the dumps, and a
 * scanned Z reduction.
 *
 *   kelvor_host [MODEL [PAYLOAD [DLL]]]
 *
 * MODEL is the printer's model name (QT510), PAYLOAD a file holding one
 * scanned Z reduction as the scanner hands it over (z-payload.bin), DLL the
 * library to load (Kelvor.dll, found where Windows finds it: beside this
 * program first). Everything is read and written relative to the current
 * folder, which holds the "Arquivos ..." folders and the database decoder
 * KelvorD.dll with its templates. One line per call, "NAME result N"; the exit
 * status is the number of calls that did not return what they should. The
 * calls of the printer session also print how long they took, one line each,
 * "time NAME MS ms". */
#include <windows.h>
#include <stdio.h>
#include <string.h>

/* The exports, all __cdecl. Texts are Windows-1252. */
typedef int (*OpenFn)(char* portOrPath, const char* model);
typedef int (*PlainFn)(void);
typedef int (*ReadingFn)(const char* kind, char* first, char* last);
typedef int (*DownloadFn)(const char* memory, const char* kind, const char* first, const char* last);
typedef int (*TypeEFn)(char* mfFile, char* mfdFile, char* memory);
typedef int (*TypeELineFn)(char* mfFile, char* mfdFile, char* memory, char* kind, char* first, char* last);
typedef int (*PathFn)(const char* path);
typedef int (*MirrorsFn)(const char* path, const char* kind, const char* first, const char* last);
typedef int (*CallbackFn)(unsigned char* data, int length);

/* The two exports with C++ linkage, under the names an MSVC-built host imports. */
#if defined(_WIN64)
#define TYPE_E_LINE_NAME "?GeraRegistrosTipoE_linha@@YA?AW4DECODRETURN@@PEAD00000@Z"
#define CALLBACK_NAME "?ScanPDF417_CallBackFunc@@YAHPEAEH@Z"
#else
#define TYPE_E_LINE_NAME "?GeraRegistrosTipoE_linha@@YA?AW4DECODRETURN@@PAD00000@Z"
#define CALLBACK_NAME "?ScanPDF417_CallBackFunc@@YAHPAEH@Z"
#endif

static struct {
  OpenFn Open;
  PlainFn Close, ImprimeLeituraX, LeSoftwareBasico, LeBinarioMF, LeituraRZ;
  ReadingFn ImprimeLeituraMemoriaFiscal, ImprimeFitaDetalhe;
  DownloadFn DownloadMemorias;
  TypeEFn GeraRegistrosTipoE;
  TypeELineFn GeraRegistrosTipoE_linha;
  PathFn GeraEspelhoLMF;
  MirrorsFn GeraEspelhos;
  CallbackFn ScanPDF417_CallBackFunc;
} kelvor;

static int unexpected;

/* GetProcAddress through the one function type that converts to every other. */
typedef void (*AnyFn)(void);

static AnyFn Export(HMODULE library, const char* name) {
  AnyFn function = (AnyFn)GetProcAddress(library, name);
  if (!function) {
    printf("GetProcAddress %s failed, error %lu\n", name, (unsigned long)GetLastError());
    ++unexpected;
  }
  return function;
}

static void Check(const char* name, int result, int expected) {
  if (result == expected) {
    printf("%s result %d\n", name, result);
  } else {
    printf("%s result %d, expected %d\n", name, result, expected);
    ++unexpected;
  }
  fflush(stdout);
}

/* The performance counter's reading, and the milliseconds since one. */
static LARGE_INTEGER Now(void) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now;
}

static void Took(const char* name, LARGE_INTEGER start) {
  LARGE_INTEGER end = Now(), frequency;
  QueryPerformanceFrequency(&frequency);
  printf("time %s %.1f ms\n", name, (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart);
  fflush(stdout);
}

/* Calls one export of the printer session and prints its result and time. */
#define TIMED(name, call, expected)      \
  do {                                   \
    LARGE_INTEGER timedStart_ = Now();   \
    int timedResult_ = (call);           \
    Took(name, timedStart_);             \
    Check(name, timedResult_, expected); \
  } while (0)

/* The first file that `pattern` matches, as folder + name; empty when none. */
static void FindFile(const char* folder, const char* pattern, char* path, size_t size) {
  char search[MAX_PATH];
  WIN32_FIND_DATAA found;
  snprintf(search, sizeof search, "%s%s", folder, pattern);
  path[0] = '\0';
  HANDLE find = FindFirstFileA(search, &found);
  if (find == INVALID_HANDLE_VALUE) {
    printf("no file %s\n", search);
    ++unexpected;
    return;
  }
  snprintf(path, size, "%s%s", folder, found.cFileName);
  FindClose(find);
}

/* Files are named after the second they are made in: two runs that make a
 * file of the same name wait for the next second between them. */
static void NextSecond(void) {
  SYSTEMTIME start, now;
  GetLocalTime(&start);
  do {
    Sleep(20);
    GetLocalTime(&now);
  } while (now.wSecond == start.wSecond);
}

int main(int argc, char** argv) {
  const char* model = argc > 1 ? argv[1] : "QT510";
  const char* payloadPath = argc > 2 ? argv[2] : "z-payload.bin";
  const char* libraryName = argc > 3 ? argv[3] : "Kelvor.dll";

  HMODULE library = LoadLibraryA(libraryName);
  if (!library) {
    printf("LoadLibraryA %s failed, error %lu\n", libraryName, (unsigned long)GetLastError());
    return 100;
  }
  char loaded[MAX_PATH];
  GetModuleFileNameA(library, loaded, sizeof loaded);
  printf("loaded %s (ANSI code page %u)\n", loaded, GetACP());

  kelvor.Open = (OpenFn)Export(library, "Open");
  kelvor.Close = (PlainFn)Export(library, "Close");
  kelvor.ImprimeLeituraX = (PlainFn)Export(library, "ImprimeLeituraX");
  kelvor.ImprimeLeituraMemoriaFiscal = (ReadingFn)Export(library, "ImprimeLeituraMemoriaFiscal");
  kelvor.ImprimeFitaDetalhe = (ReadingFn)Export(library, "ImprimeFitaDetalhe");
  kelvor.DownloadMemorias = (DownloadFn)Export(library, "DownloadMemorias");
  kelvor.LeSoftwareBasico = (PlainFn)Export(library, "LeSoftwareBasico");
  kelvor.LeBinarioMF = (PlainFn)Export(library, "LeBinarioMF");
  kelvor.GeraRegistrosTipoE = (TypeEFn)Export(library, "GeraRegistrosTipoE");
  kelvor.GeraEspelhoLMF = (PathFn)Export(library, "GeraEspelhoLMF");
  kelvor.GeraEspelhos = (MirrorsFn)Export(library, "GeraEspelhos");
  kelvor.LeituraRZ = (PlainFn)Export(library, "LeituraRZ");
  kelvor.GeraRegistrosTipoE_linha = (TypeELineFn)Export(library, TYPE_E_LINE_NAME);
  kelvor.ScanPDF417_CallBackFunc = (CallbackFn)Export(library, CALLBACK_NAME);
  if (unexpected) return 100;

  /* The printer session. Open upper-cases a port name in place. */
  char port[] = "COM1";
  TIMED("Open", kelvor.Open(port, model), 0);
  TIMED("ImprimeLeituraX", kelvor.ImprimeLeituraX(), 0);
  TIMED("DownloadMemorias", kelvor.DownloadMemorias("2", "1", "", ""), 0); /* both, every counter */
  TIMED("LeSoftwareBasico", kelvor.LeSoftwareBasico(), 0);
  TIMED("LeBinarioMF", kelvor.LeBinarioMF(), 0);
  TIMED("Close", kelvor.Close(), 0);

  /* The dumps of DownloadMemorias; LeBinarioMF keeps only its copy. */
  const char* dumps = ".\\Arquivos Bin\xE1rios\\";
  char mf[MAX_PATH], mfd[MAX_PATH];
  FindFile(dumps, "*.MF", mf, sizeof mf);
  FindFile(dumps, "*.MFD", mfd, sizeof mfd);
  char none[] = "", memoryMf[] = "0", memoryMfd[] = "1", memoryBoth[] = "2";
  Check("GeraEspelhoLMF", kelvor.GeraEspelhoLMF(mf), 0);
  Check("GeraEspelhos", kelvor.GeraEspelhos(mfd, "1", "4000", "4010"), 0);
  Check("GeraRegistrosTipoE 0", kelvor.GeraRegistrosTipoE(mf, none, memoryMf), 0);
  Check("GeraRegistrosTipoE 1", kelvor.GeraRegistrosTipoE(none, mfd, memoryMfd), 0);
  /* The combined run writes MF and MFD parts named like the two files above,
   * and the interval form an MF file named like the first: a new second each. */
  NextSecond();
  Check("GeraRegistrosTipoE 2", kelvor.GeraRegistrosTipoE(mf, mfd, memoryBoth), 0);
  NextSecond();
  Check("GeraRegistrosTipoE_linha 0", kelvor.GeraRegistrosTipoE_linha(mf, none, memoryMf, NULL, NULL, NULL), 0);

  /* A Z reduction scanned, then the same one handed over directly. */
  Check("LeituraRZ", kelvor.LeituraRZ(), 0);
  static unsigned char payload[65536];
  int length = 0;
  FILE* in = fopen(payloadPath, "rb");
  if (in) {
    length = (int)fread(payload, 1, sizeof payload, in);
    fclose(in);
  }
  if (length <= 0) {
    printf("no payload in %s\n", payloadPath);
    ++unexpected;
  } else {
    NextSecond(); /* the RZ file of the same reduction */
    Check("ScanPDF417_CallBackFunc", kelvor.ScanPDF417_CallBackFunc(payload, length), 0);
  }
  Check("Close", kelvor.Close(), 0);

  FreeLibrary(library);
  printf("%d unexpected result(s)\n", unexpected);
  return unexpected > 99 ? 99 : unexpected;
}
