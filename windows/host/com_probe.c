/* com_probe: what a serial port does with the calls Kelvor.dll makes on it,
 * tried against the simulated printer.
 *
 *   com_probe PORT RATE [--timeouts=I/M/C | --reads | --cancel]
 *
 * RATE is the printer's own line rate. Each finding is one line, "name: ok
 * ..." or "name: FAIL ..."; the exit status is the number of FAIL lines (at
 * most 100). --timeouts=I/M/C reads with other time-outs (interval,
 * multiplier, constant); --reads only shows how reads end under several
 * time-outs, on an overlapped and on a synchronous handle; --cancel only
 * shows how a pending read ends when it is cancelled or its handle closed.
 *
 * The calls and their values are the ones of the library's serial link: the
 * port opened overlapped and unshared; GetCommState, BuildCommDCBA with
 * "baud=R parity=N data=8 stop=1" and the link's flag values, SetCommState;
 * time-outs MAXDWORD/MAXDWORD/500 and no write time-out; SetupComm(2048,
 * 2048); a reader thread one priority step up that reads overlapped and ends
 * on a WM_QUIT posted with PostThreadMessageA. */
#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void Finding(const char* name, BOOL ok, const char* format, ...) {
  va_list args;
  printf("%s: %s", name, ok ? "ok" : "FAIL");
  if (format[0] != '\0') {
    printf(" ");
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
  }
  printf("\n");
  fflush(stdout);
  if (!ok) ++failures;
}

static HANDLE OpenPort(const char* port) {
  return CreateFileA(port, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
}

/* The line settings of the link at `rate`. Returns SetCommState's result and
 * leaves its error in *error. */
static BOOL SetLine(HANDLE port, DWORD rate, DWORD* error) {
  DCB dcb;
  char mode[64];
  memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  GetCommState(port, &dcb);
  snprintf(mode, sizeof mode, "baud=%lu parity=N data=8 stop=1", (unsigned long)rate);
  if (!BuildCommDCBA(mode, &dcb)) {
    *error = GetLastError();
    return FALSE;
  }
  dcb.fBinary = 1;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = 0;
  dcb.fTXContinueOnXoff = 0;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = 0;
  dcb.XonLim = 0;
  dcb.XoffLim = 0;
  dcb.wReserved = 0;
  SetLastError(0);
  BOOL ok = SetCommState(port, &dcb);
  *error = ok ? 0 : GetLastError();
  return ok;
}

/* The link's read time-outs; --timeouts=I/M/C tries others. */
static DWORD read_interval = MAXDWORD, read_multiplier = MAXDWORD, read_constant = 500;

static BOOL SetLinkTimeouts(HANDLE port) {
  COMMTIMEOUTS timeouts;
  GetCommTimeouts(port, &timeouts);
  timeouts.ReadIntervalTimeout = read_interval;
  timeouts.ReadTotalTimeoutMultiplier = read_multiplier;
  timeouts.ReadTotalTimeoutConstant = read_constant;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  return SetCommTimeouts(port, &timeouts);
}

static const unsigned char kRateProbe[3] = {0x0D, 0x1D, 0xFF};

/* An overlapped write, waited for as the link waits for it. */
static BOOL WriteAll(HANDLE port, const void* bytes, DWORD count, DWORD* written) {
  OVERLAPPED overlapped;
  memset(&overlapped, 0, sizeof overlapped);
  overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
  *written = 0;
  BOOL ok = WriteFile(port, bytes, count, written, &overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(port, &overlapped, written, TRUE);
  CloseHandle(overlapped.hEvent);
  return ok;
}

/* The longest a read may take before the probe calls the port's time-outs
 * broken and cancels it. */
static const DWORD kReadLimitMs = 2000;
static int reads_cancelled;
static DWORD read_error; /* GetLastError of the last read that ended FALSE */

/* One overlapped read of up to `size` bytes, which the port's time-outs
 * should end. *ms is how long it took, *pending whether ReadFile left it
 * pending. A read still pending after kReadLimitMs is cancelled: FALSE. */
static BOOL ReadOnce(HANDLE port, unsigned char* buffer, DWORD size, DWORD* count, DWORD* ms, BOOL* pending) {
  OVERLAPPED overlapped;
  memset(&overlapped, 0, sizeof overlapped);
  overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
  DWORD start = GetTickCount();
  *count = 0;
  *pending = FALSE;
  BOOL ok = ReadFile(port, buffer, size, count, &overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    *pending = TRUE;
    if (WaitForSingleObject(overlapped.hEvent, kReadLimitMs) == WAIT_TIMEOUT) {
      CancelIo(port);
      GetOverlappedResult(port, &overlapped, count, TRUE);
      ++reads_cancelled;
      ok = FALSE;
    } else {
      ok = GetOverlappedResult(port, &overlapped, count, FALSE);
    }
  }
  read_error = ok ? 0 : GetLastError();
  *ms = GetTickCount() - start;
  CloseHandle(overlapped.hEvent);
  return ok;
}

/* The rate probe's answer as the session recognises it: a ':' and, 13 bytes
 * after it, a CR. */
static BOOL IsProbeAnswer(const unsigned char* bytes, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    if (bytes[i] == 0) return FALSE;
    if (bytes[i] == ':') return i + 13 < count && bytes[i + 13] == '\r';
  }
  return FALSE;
}

/* Writes the rate probe and collects what comes back within about 400 ms. */
static DWORD AskRate(HANDLE port, unsigned char* answer, DWORD size) {
  DWORD written, got = 0, count, ms;
  BOOL pending;
  WriteAll(port, kRateProbe, sizeof kRateProbe, &written);
  DWORD start = GetTickCount();
  while (got < size && GetTickCount() - start < 400) {
    if (!ReadOnce(port, answer + got, size - got, &count, &ms, &pending) || count == 0) break;
    got += count;
    if (IsProbeAnswer(answer, got)) break;
  }
  return got;
}

static void ProbeOpen(const char* port) {
  HANDLE first = OpenPort(port);
  DWORD error = first == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  Finding("open-overlapped", first != INVALID_HANDLE_VALUE, "CreateFileA(%s, FILE_FLAG_OVERLAPPED) error %lu", port,
          (unsigned long)error);
  if (first == INVALID_HANDLE_VALUE) return;
  DWORD type = GetFileType(first);
  Finding("file-type", type == FILE_TYPE_CHAR, "GetFileType %lu (2 is FILE_TYPE_CHAR)", (unsigned long)type);
  HANDLE second = OpenPort(port);
  error = second == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  Finding("open-exclusive", second == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED,
          "a second unshared open: %s, error %lu (5 is ERROR_ACCESS_DENIED)",
          second == INVALID_HANDLE_VALUE ? "refused" : "granted", (unsigned long)error);
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  CloseHandle(first);
  char device[64];
  snprintf(device, sizeof device, "\\\\.\\%s", port);
  HANDLE named = OpenPort(device);
  error = named == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  Finding("open-device-namespace", named != INVALID_HANDLE_VALUE, "CreateFileA(%s) error %lu", device,
          (unsigned long)error);
  if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
  HANDLE missing = OpenPort("COM9");
  error = missing == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  Finding("open-missing", missing == INVALID_HANDLE_VALUE && error == ERROR_FILE_NOT_FOUND,
          "COM9 (no device): error %lu (2 is ERROR_FILE_NOT_FOUND)", (unsigned long)error);
  if (missing != INVALID_HANDLE_VALUE) CloseHandle(missing);
}

/* Every rate of the session's list, each on a port opened anew as the
 * session opens it: SetCommState, what GetCommState reads back, and whether
 * the printer answers (it must at its own rate only). */
static void ProbeRates(const char* portName, DWORD printerRate) {
  static const DWORD kRates[] = {38400, 9600, 230400, 115200, 57600, 19200, 4800, 2400, 1200};
  for (size_t i = 0; i < sizeof kRates / sizeof kRates[0]; ++i) {
    DWORD rate = kRates[i], error = 0;
    char name[32];
    HANDLE port = OpenPort(portName);
    if (port == INVALID_HANDLE_VALUE) {
      snprintf(name, sizeof name, "rate-%lu", (unsigned long)rate);
      Finding(name, FALSE, "open error %lu", (unsigned long)GetLastError());
      continue;
    }
    BOOL set = SetLine(port, rate, &error);
    DCB back;
    memset(&back, 0, sizeof back);
    back.DCBlength = sizeof back;
    BOOL got = GetCommState(port, &back);
    SetLinkTimeouts(port);
    SetupComm(port, 2048, 2048);
    unsigned char answer[64];
    BOOL answered = FALSE;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
      memset(answer, 0, sizeof answer);
      answered = IsProbeAnswer(answer, AskRate(port, answer, 40));
    }
    CloseHandle(port);
    if (reads_cancelled > 0) {
      snprintf(name, sizeof name, "read-ends-%lu", (unsigned long)rate);
      Finding(name, FALSE, "%d read(s) still pending after %lu ms were cancelled", reads_cancelled,
              (unsigned long)kReadLimitMs);
      reads_cancelled = 0;
    }
    snprintf(name, sizeof name, "setcommstate-%lu", (unsigned long)rate);
    Finding(name,
            set && got && back.BaudRate == rate && back.ByteSize == 8 && back.Parity == NOPARITY &&
                back.StopBits == ONESTOPBIT,
            "SetCommState %s (error %lu); read back %lu baud, %u data bits, parity %u, stop %u, DTR %u, RTS %u",
            set ? "TRUE" : "FALSE", (unsigned long)error, (unsigned long)back.BaudRate, back.ByteSize, back.Parity,
            back.StopBits, back.fDtrControl, back.fRtsControl);
    snprintf(name, sizeof name, "answer-at-%lu", (unsigned long)rate);
    Finding(name, answered == (rate == printerRate), "the printer at %lu %s", (unsigned long)printerRate,
            answered ? "answered" : "did not answer");
  }
}

/* The read time-outs at the printer's rate: an empty read ends after about
 * 500 ms with nothing; a read with bytes buffered ends at once; a read left
 * pending ends with the first bytes that arrive. */
static void ProbeTimeouts(const char* portName, DWORD printerRate) {
  DWORD error, count, ms, written;
  BOOL pending;
  unsigned char buffer[1200];
  HANDLE port = OpenPort(portName);
  if (port == INVALID_HANDLE_VALUE) {
    Finding("timeouts", FALSE, "open error %lu", (unsigned long)GetLastError());
    return;
  }
  SetLine(port, printerRate, &error);
  BOOL set = SetLinkTimeouts(port);
  COMMTIMEOUTS back;
  memset(&back, 0, sizeof back);
  GetCommTimeouts(port, &back);
  Finding("setcommtimeouts",
          set && back.ReadIntervalTimeout == read_interval && back.ReadTotalTimeoutMultiplier == read_multiplier &&
              back.ReadTotalTimeoutConstant == read_constant && back.WriteTotalTimeoutConstant == 0,
          "SetCommTimeouts %s; read back %lu/%lu/%lu, write %lu/%lu", set ? "TRUE" : "FALSE",
          (unsigned long)back.ReadIntervalTimeout, (unsigned long)back.ReadTotalTimeoutMultiplier,
          (unsigned long)back.ReadTotalTimeoutConstant, (unsigned long)back.WriteTotalTimeoutMultiplier,
          (unsigned long)back.WriteTotalTimeoutConstant);
  BOOL setup = SetupComm(port, 2048, 2048);
  Finding("setupcomm", setup, "SetupComm(2048, 2048) %s, error %lu", setup ? "TRUE" : "FALSE",
          setup ? 0ul : (unsigned long)GetLastError());
  BOOL purged = PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
  Finding("purgecomm", purged, "PurgeComm(all four) %s, error %lu", purged ? "TRUE" : "FALSE",
          purged ? 0ul : (unsigned long)GetLastError());

  BOOL ok = ReadOnce(port, buffer, 1200, &count, &ms, &pending);
  Finding("read-empty", ok && count == 0 && ms >= 400 && ms <= 800,
          "nothing arriving: %lu bytes after %lu ms (%s), result %s, error %lu", (unsigned long)count,
          (unsigned long)ms, pending ? "pending" : "at once", ok ? "TRUE" : "FALSE", (unsigned long)read_error);

  WriteAll(port, kRateProbe, sizeof kRateProbe, &written);
  Sleep(300);
  ok = ReadOnce(port, buffer, 1200, &count, &ms, &pending);
  Finding("read-buffered", ok && count >= 14 && ms < 100, "14 bytes buffered: %lu bytes after %lu ms (%s)",
          (unsigned long)count, (unsigned long)ms, pending ? "pending" : "at once");

  /* A read left pending, then the probe written on the same handle. */
  OVERLAPPED readOverlapped;
  memset(&readOverlapped, 0, sizeof readOverlapped);
  readOverlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
  DWORD start = GetTickCount();
  ok = ReadFile(port, buffer, 1200, &count, &readOverlapped);
  error = ok ? 0 : GetLastError();
  BOOL wrote = WriteAll(port, kRateProbe, sizeof kRateProbe, &written);
  Finding("write-while-read-pending", wrote && written == 3, "ReadFile %s; WriteFile wrote %lu of 3",
          ok                          ? "completed at once"
          : error == ERROR_IO_PENDING ? "pending"
                                      : "failed",
          (unsigned long)written);
  BOOL ended = TRUE;
  if (!ok && error == ERROR_IO_PENDING) {
    ended = WaitForSingleObject(readOverlapped.hEvent, kReadLimitMs) == WAIT_OBJECT_0;
    if (!ended) CancelIo(port);
    ok = GetOverlappedResult(port, &readOverlapped, &count, TRUE) && ended;
  }
  ms = GetTickCount() - start;
  Finding("read-first-bytes", ok && count > 0 && ms < 450, "a pending read %s with %lu bytes after %lu ms",
          ended ? "ended" : "was cancelled", (unsigned long)count, (unsigned long)ms);
  CloseHandle(readOverlapped.hEvent);
  CloseHandle(port);
}

/* The reader thread of the link, as it runs: its queue, its reads, its quit.
 * Its reads are counted by how they ended: with bytes, empty, by the
 * time-out as an error (ERROR_TIMEOUT), or by another error. */
struct Reader {
  HANDLE port;
  CRITICAL_SECTION lock;
  DWORD held;
  DWORD withBytes, empty, timedOut, failed, failedError;
  unsigned char ring[5000];
};

static void Keep(struct Reader* reader, BOOL ok, const unsigned char* bytes, DWORD count) {
  DWORD error = ok ? 0 : GetLastError();
  EnterCriticalSection(&reader->lock);
  if (count > 0 && reader->held + count <= sizeof reader->ring) {
    memcpy(reader->ring + reader->held, bytes, count);
    reader->held += count;
  }
  if (count > 0) {
    ++reader->withBytes;
  } else if (ok) {
    ++reader->empty;
  } else if (error == ERROR_TIMEOUT) {
    ++reader->timedOut;
  } else {
    ++reader->failed;
    reader->failedError = error;
  }
  LeaveCriticalSection(&reader->lock);
}

static DWORD WINAPI ReaderLoop(void* argument) {
  struct Reader* reader = argument;
  unsigned char buffer[2048];
  DWORD count = 0;
  OVERLAPPED overlapped;
  memset(&overlapped, 0, sizeof overlapped);
  overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
  BOOL pending = FALSE;
  for (;;) {
    MSG message;
    if (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE) && message.message == WM_QUIT) break;
    if (!pending) {
      ResetEvent(overlapped.hEvent);
      if (ReadFile(reader->port, buffer, 1200, &count, &overlapped)) {
        Keep(reader, TRUE, buffer, count);
        continue;
      }
      if (GetLastError() != ERROR_IO_PENDING) break;
      pending = TRUE;
    }
    if (WaitForSingleObject(overlapped.hEvent, 1200) == WAIT_OBJECT_0) {
      pending = FALSE;
      count = 0;
      BOOL ok = GetOverlappedResult(reader->port, &overlapped, &count, FALSE);
      Keep(reader, ok, buffer, count);
    }
  }
  if (pending) {
    CancelIo(reader->port);
    GetOverlappedResult(reader->port, &overlapped, &count, TRUE);
  }
  CloseHandle(overlapped.hEvent);
  return 0;
}

static void ProbeReader(const char* portName, DWORD printerRate) {
  DWORD error, written;
  static struct Reader reader;
  reader.port = OpenPort(portName);
  if (reader.port == INVALID_HANDLE_VALUE) {
    Finding("reader", FALSE, "open error %lu", (unsigned long)GetLastError());
    return;
  }
  SetLine(reader.port, printerRate, &error);
  SetLinkTimeouts(reader.port);
  SetupComm(reader.port, 2048, 2048);
  InitializeCriticalSection(&reader.lock);
  /* The rest of an answer to the steps before must not count as this one. */
  Sleep(300);
  PurgeComm(reader.port, PURGE_RXCLEAR);

  DWORD id = 0;
  HANDLE thread = CreateThread(NULL, 0, ReaderLoop, &reader, CREATE_SUSPENDED, &id);
  int mine = GetThreadPriority(GetCurrentThread());
  BOOL raised = SetThreadPriority(thread, mine + 1);
  int its = GetThreadPriority(thread);
  Finding("reader-priority", raised && its == mine + 1, "SetThreadPriority(%d) %s, the reader at %d", mine + 1,
          raised ? "TRUE" : "FALSE", its);
  /* Before its first PeekMessageA the thread has no queue: Windows refuses
   * the post with ERROR_INVALID_THREAD_ID, and the link repeats it later. */
  BOOL early = PostThreadMessageA(id, WM_USER, 0, 0);
  error = early ? 0 : GetLastError();
  Finding("post-before-queue", TRUE, "PostThreadMessageA before the reader ran: %s, error %lu",
          early ? "accepted" : "refused", (unsigned long)error);
  ResumeThread(thread);

  Sleep(100);
  WriteAll(reader.port, kRateProbe, sizeof kRateProbe, &written);
  DWORD start = GetTickCount(), held = 0;
  while (GetTickCount() - start < 1000) {
    EnterCriticalSection(&reader.lock);
    held = reader.held;
    LeaveCriticalSection(&reader.lock);
    if (held >= 14) break;
    Sleep(5);
  }
  EnterCriticalSection(&reader.lock);
  BOOL answer = IsProbeAnswer(reader.ring, reader.held);
  LeaveCriticalSection(&reader.lock);
  Finding("reader-receives", answer, "the reader held %lu bytes %lu ms after the probe went out", (unsigned long)held,
          (unsigned long)(GetTickCount() - start));

  /* Idle: the empty reads end every 500 ms. */
  Sleep(200);
  EnterCriticalSection(&reader.lock);
  DWORD empty = reader.empty, timedOut = reader.timedOut, failed = reader.failed;
  LeaveCriticalSection(&reader.lock);
  Sleep(2100);
  EnterCriticalSection(&reader.lock);
  empty = reader.empty - empty;
  timedOut = reader.timedOut - timedOut;
  failed = reader.failed - failed;
  DWORD failedError = reader.failedError;
  LeaveCriticalSection(&reader.lock);
  Finding("reader-idle-reads", empty + timedOut >= 3 && empty + timedOut <= 5 && failed == 0,
          "in 2100 ms with nothing arriving, %lu reads ended empty, %lu with ERROR_TIMEOUT, %lu with error %lu",
          (unsigned long)empty, (unsigned long)timedOut, (unsigned long)failed, (unsigned long)failedError);

  start = GetTickCount();
  int posts = 0;
  DWORD waited = WAIT_TIMEOUT;
  BOOL posted = TRUE;
  while (waited == WAIT_TIMEOUT && posts < 5) {
    posted = PostThreadMessageA(id, WM_QUIT, 0, 0) && posted;
    ++posts;
    waited = WaitForSingleObject(thread, 1200);
  }
  Finding("reader-quit", posted && waited == WAIT_OBJECT_0 && posts == 1,
          "PostThreadMessageA(WM_QUIT) %s; the reader ended after %d post(s), %lu ms", posted ? "accepted" : "refused",
          posts, (unsigned long)(GetTickCount() - start));
  CloseHandle(thread);
  CloseHandle(reader.port);
  DeleteCriticalSection(&reader.lock);
}

/* With --reads: how reads end under other time-outs, on an overlapped and on
 * a synchronous handle, for three cases: nothing arrives; 14 bytes are
 * buffered before the read; the bytes arrive while the read waits. Also what
 * ClearCommError counts as queued and whether WaitCommEvent(EV_RXCHAR) fires. */
struct SyncRead {
  HANDLE port;
  DWORD want;
  unsigned char buffer[1200];
  DWORD count;
  DWORD error;
  BOOL ok;
};

static DWORD WINAPI SyncReadBody(void* argument) {
  struct SyncRead* read = argument;
  read->ok = ReadFile(read->port, read->buffer, read->want, &read->count, NULL);
  read->error = read->ok ? 0 : GetLastError();
  return 0;
}

/* A read of `want` bytes (at most 1200), on a thread of its own for a
 * synchronous handle; `arriving` writes the probe 100 ms after the read began. */
static void TimedRead(HANDLE port, BOOL overlapped, DWORD want, BOOL arriving, char* out, size_t size) {
  DWORD start = GetTickCount(), written, count = 0, error = 0;
  BOOL ok, ended;
  if (overlapped) {
    unsigned char buffer[1200];
    OVERLAPPED o;
    memset(&o, 0, sizeof o);
    o.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    ok = ReadFile(port, buffer, want, &count, &o);
    if (!ok && GetLastError() != ERROR_IO_PENDING) {
      snprintf(out, size, "ReadFile error %lu", (unsigned long)GetLastError());
      CloseHandle(o.hEvent);
      return;
    }
    if (arriving) {
      Sleep(100);
      WriteAll(port, kRateProbe, sizeof kRateProbe, &written);
    }
    ended = ok || WaitForSingleObject(o.hEvent, kReadLimitMs) == WAIT_OBJECT_0;
    if (!ended) CancelIo(port);
    ok = GetOverlappedResult(port, &o, &count, TRUE);
    error = ok ? 0 : GetLastError();
    CloseHandle(o.hEvent);
  } else {
    static struct SyncRead read;
    memset(&read, 0, sizeof read);
    read.port = port;
    read.want = want;
    HANDLE thread = CreateThread(NULL, 0, SyncReadBody, &read, 0, NULL);
    if (arriving) {
      Sleep(100);
      WriteFile(port, kRateProbe, sizeof kRateProbe, &written, NULL);
    }
    ended = WaitForSingleObject(thread, kReadLimitMs) == WAIT_OBJECT_0;
    if (!ended) {
      CancelSynchronousIo(thread);
      if (WaitForSingleObject(thread, 1000) != WAIT_OBJECT_0) {
        snprintf(out, size, "still blocked after %lu ms; CancelSynchronousIo did not end it",
                 (unsigned long)(GetTickCount() - start));
        return;
      }
    }
    CloseHandle(thread);
    ok = read.ok;
    count = read.count;
    error = read.error;
  }
  snprintf(out, size, "%s after %lu ms with %lu bytes, %s (error %lu)", ended ? "ended" : "cancelled",
           (unsigned long)(GetTickCount() - start), (unsigned long)count, ok ? "TRUE" : "FALSE", (unsigned long)error);
}

static void ProbeReadMatrix(const char* portName, DWORD printerRate) {
  static const struct {
    const char* name;
    DWORD interval, multiplier, constant, want;
  } kCases[] = {
      {"MAXDWORD/MAXDWORD/500", MAXDWORD, MAXDWORD, 500, 1200},
      {"MAXDWORD/MAXDWORD/500", MAXDWORD, MAXDWORD, 500, 14},
      {"MAXDWORD/0/0", MAXDWORD, 0, 0, 1200},
      {"0/0/500", 0, 0, 500, 1200},
      {"20/0/500", 20, 0, 500, 1200},
      {"MAXDWORD/0/500", MAXDWORD, 0, 500, 1200},
      {"1/0/500", 1, 0, 500, 1200},
  };
  for (int kind = 0; kind < 2; ++kind) {
    BOOL overlapped = kind == 0;
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
      HANDLE port = CreateFileA(portName, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                                overlapped ? FILE_FLAG_OVERLAPPED : 0, NULL);
      DWORD error, written;
      if (port == INVALID_HANDLE_VALUE) {
        printf("reads %s: open error %lu\n", kCases[i].name, (unsigned long)GetLastError());
        continue;
      }
      SetLine(port, printerRate, &error);
      COMMTIMEOUTS t = {kCases[i].interval, kCases[i].multiplier, kCases[i].constant, 0, 0};
      SetCommTimeouts(port, &t);
      char empty[160], buffered[160], arriving[160];
      TimedRead(port, overlapped, kCases[i].want, FALSE, empty, sizeof empty);
      if (overlapped) {
        WriteAll(port, kRateProbe, sizeof kRateProbe, &written);
      } else {
        WriteFile(port, kRateProbe, sizeof kRateProbe, &written, NULL);
      }
      Sleep(300);
      COMSTAT stat;
      DWORD errors = 0;
      memset(&stat, 0, sizeof stat);
      BOOL cleared = ClearCommError(port, &errors, &stat);
      TimedRead(port, overlapped, kCases[i].want, FALSE, buffered, sizeof buffered);
      TimedRead(port, overlapped, kCases[i].want, TRUE, arriving, sizeof arriving);
      printf("reads %s %s of %lu: empty: %s; 14 buffered (ClearCommError %s, cbInQue %lu): %s; arriving: %s\n",
             overlapped ? "overlapped" : "synchronous", kCases[i].name, (unsigned long)kCases[i].want, empty,
             cleared ? "TRUE" : "FALSE", (unsigned long)stat.cbInQue, buffered, arriving);
      fflush(stdout);
      Sleep(200);
      PurgeComm(port, PURGE_RXCLEAR);
      CloseHandle(port);
    }
  }

  /* WaitCommEvent on an overlapped handle: does EV_RXCHAR fire when bytes arrive? */
  HANDLE port = OpenPort(portName);
  DWORD error, written, mask = 0, count;
  SetLine(port, printerRate, &error);
  SetLinkTimeouts(port);
  BOOL masked = SetCommMask(port, EV_RXCHAR);
  OVERLAPPED o;
  memset(&o, 0, sizeof o);
  o.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
  DWORD start = GetTickCount();
  BOOL ok = WaitCommEvent(port, &mask, &o);
  error = ok ? 0 : GetLastError();
  Sleep(100);
  WriteAll(port, kRateProbe, sizeof kRateProbe, &written);
  BOOL fired = ok || (error == ERROR_IO_PENDING && WaitForSingleObject(o.hEvent, kReadLimitMs) == WAIT_OBJECT_0);
  if (!fired) {
    CancelIo(port);
  }
  GetOverlappedResult(port, &o, &count, TRUE);
  COMSTAT stat;
  DWORD errors = 0;
  memset(&stat, 0, sizeof stat);
  Sleep(100);
  ClearCommError(port, &errors, &stat);
  printf(
      "waitcommevent: SetCommMask %s; WaitCommEvent %s (error %lu); EV_RXCHAR %s after %lu ms, mask %lu; cbInQue %lu\n",
      masked ? "TRUE" : "FALSE", ok ? "TRUE" : "FALSE", (unsigned long)error, fired ? "fired" : "did not fire",
      (unsigned long)(GetTickCount() - start), (unsigned long)mask, (unsigned long)stat.cbInQue);
  CloseHandle(o.hEvent);
  CloseHandle(port);
}

/* With --cancel: a read left pending (nothing arrives, and its time-out is
 * 5 s, so only the step tried can end it sooner), then one step that should
 * end it: CancelIoEx on the read or on every read of the handle, CancelIo, the
 * handle closed, or the thread that issued it ending. The read is issued on a
 * thread of its own that stays alive until the step is judged (unless its end
 * is the step), or on the thread that takes the step. The time-outs are
 * the serial port's under Wine (interval 10, multiplier 0) or on Windows
 * (MAXDWORD/MAXDWORD), with the constant 5000. */
struct PendingRead {
  HANDLE port;
  OVERLAPPED overlapped;
  unsigned char buffer[1200];
  HANDLE issued, release;
  BOOL ok;
  DWORD error;
};

static DWORD WINAPI IssueRead(void* argument) {
  struct PendingRead* read = argument;
  DWORD count = 0;
  read->ok = ReadFile(read->port, read->buffer, sizeof read->buffer, &count, &read->overlapped);
  read->error = read->ok ? 0 : GetLastError();
  SetEvent(read->issued);
  WaitForSingleObject(read->release, INFINITE);
  return 0;
}

enum CancelStep { kCancelIoExRead, kCancelIoExAll, kCancelIo, kCloseHandle, kThreadEnds };

static BOOL RunsOnWine(void) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

static void CancelCase(const char* portName, DWORD printerRate, const char* name, enum CancelStep step,
                       BOOL otherThread, BOOL shouldEnd) {
  static struct PendingRead read;
  DWORD error;
  memset(&read, 0, sizeof read);
  read.port = OpenPort(portName);
  if (read.port == INVALID_HANDLE_VALUE) {
    Finding(name, FALSE, "open error %lu", (unsigned long)GetLastError());
    return;
  }
  SetLine(read.port, printerRate, &error);
  COMMTIMEOUTS t = {RunsOnWine() ? 10 : MAXDWORD, RunsOnWine() ? 0 : MAXDWORD, 5000, 0, 0};
  SetCommTimeouts(read.port, &t);
  Sleep(200);
  PurgeComm(read.port, PURGE_RXCLEAR);
  read.overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
  read.issued = CreateEventA(NULL, TRUE, FALSE, NULL);
  read.release = CreateEventA(NULL, TRUE, FALSE, NULL);
  HANDLE thread = NULL;
  if (otherThread) {
    thread = CreateThread(NULL, 0, IssueRead, &read, 0, NULL);
    WaitForSingleObject(read.issued, INFINITE);
  } else {
    SetEvent(read.release);
    IssueRead(&read);
  }
  if (read.ok || read.error != ERROR_IO_PENDING) {
    Finding(name, FALSE, "ReadFile did not stay pending (%s, error %lu)", read.ok ? "TRUE" : "FALSE",
            (unsigned long)read.error);
  } else {
    Sleep(100);
    BOOL pendingBefore = WaitForSingleObject(read.overlapped.hEvent, 0) == WAIT_TIMEOUT;
    DWORD start = GetTickCount();
    BOOL acted = TRUE;
    switch (step) {
      case kCancelIoExRead: acted = CancelIoEx(read.port, &read.overlapped); break;
      case kCancelIoExAll: acted = CancelIoEx(read.port, NULL); break;
      case kCancelIo: acted = CancelIo(read.port); break;
      case kCloseHandle: acted = CloseHandle(read.port); break;
      case kThreadEnds:
        SetEvent(read.release);
        WaitForSingleObject(thread, INFINITE);
        break;
    }
    DWORD actError = acted ? 0 : GetLastError();
    BOOL ended = WaitForSingleObject(read.overlapped.hEvent, 7000) == WAIT_OBJECT_0;
    DWORD ms = GetTickCount() - start;
    /* The read's status as the system left it in the OVERLAPPED (an NTSTATUS:
     * 0xC0000120 is STATUS_CANCELLED, 0x00000102 STATUS_TIMEOUT). */
    unsigned long status = (unsigned long)read.overlapped.Internal;
    DWORD count = 0, resultError = 0;
    BOOL result = FALSE;
    if (step != kCloseHandle) {
      result = GetOverlappedResult(read.port, &read.overlapped, &count, FALSE);
      resultError = result ? 0 : GetLastError();
    }
    BOOL atOnce = ended && ms < 1000;
    Finding(name, pendingBefore && atOnce == shouldEnd,
            "%s; the read %s after %lu ms, status 0x%08lX, %lu bytes%s (GetOverlappedResult %s, error %lu)",
            acted ? "the step returned TRUE" : "the step returned FALSE",
            ended ? (atOnce ? "ended" : "ended by its time-out") : "was still pending", (unsigned long)ms, status,
            (unsigned long)read.overlapped.InternalHigh, shouldEnd ? "" : " (Windows: runs on)",
            step == kCloseHandle ? "not called" : result ? "TRUE" : "FALSE",
            (unsigned long)resultError);
    if (!acted) printf("  the step's error: %lu\n", (unsigned long)actError);
    /* What was not cancelled ends by its time-out; the buffer must outlive it. */
    if (!ended) WaitForSingleObject(read.overlapped.hEvent, 10000);
  }
  SetEvent(read.release);
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  if (step != kCloseHandle) CloseHandle(read.port);
  CloseHandle(read.overlapped.hEvent);
  CloseHandle(read.issued);
  CloseHandle(read.release);
}

static void ProbeCancel(const char* portName, DWORD printerRate) {
  static const struct {
    const char* name;
    enum CancelStep step;
    BOOL otherThread, shouldEnd;
  } kCases[] = {
      {"cancelioex-read-from-another-thread", kCancelIoExRead, TRUE, TRUE},
      {"cancelioex-read-same-thread", kCancelIoExRead, FALSE, TRUE},
      {"cancelioex-all-from-another-thread", kCancelIoExAll, TRUE, TRUE},
      {"cancelio-same-thread", kCancelIo, FALSE, TRUE},
      {"cancelio-from-another-thread", kCancelIo, TRUE, FALSE},
      {"closehandle-from-another-thread", kCloseHandle, TRUE, TRUE},
      {"issuing-thread-ends", kThreadEnds, TRUE, TRUE},
  };
  printf("read time-outs %s/5000\n", RunsOnWine() ? "10/0" : "MAXDWORD/MAXDWORD");
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i)
    CancelCase(portName, printerRate, kCases[i].name, kCases[i].step, kCases[i].otherThread, kCases[i].shouldEnd);
}

int main(int argc, char** argv) {
  unsigned long interval, multiplier, constant;
  BOOL reads = argc == 4 && strcmp(argv[3], "--reads") == 0;
  BOOL cancel = argc == 4 && strcmp(argv[3], "--cancel") == 0;
  if (argc == 4 && !reads && !cancel) {
    if (sscanf(argv[3], "--timeouts=%lu/%lu/%lu", &interval, &multiplier, &constant) != 3) argc = 0;
    read_interval = interval;
    read_multiplier = multiplier;
    read_constant = constant;
  }
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: com_probe PORT RATE [--reads | --cancel | --timeouts=I/M/C] (RATE: the printer's own rate)\n");
    return 100;
  }
  DWORD rate = strtoul(argv[2], NULL, 10);
  if (reads) {
    ProbeReadMatrix(argv[1], rate);
    return 0;
  }
  if (cancel) {
    ProbeCancel(argv[1], rate);
    return failures > 100 ? 100 : failures;
  }
  if (argc == 4) printf("read time-outs %lu/%lu/%lu instead of the link's\n", interval, multiplier, constant);
  ProbeOpen(argv[1]);
  ProbeRates(argv[1], rate);
  ProbeTimeouts(argv[1], rate);
  ProbeReader(argv[1], rate);
  return failures > 100 ? 100 : failures;
}
