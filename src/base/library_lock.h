// One call into the library at a time. The library's values (the session,
// the acquisition's paths, the work folder's files, the decoder libraries)
// belong to the process, not to a call: hosts are asked to call one export at
// a time, but the scanner calls back from a thread of its own and a host may
// err, and two calls that overlap tear each other's files. So every export
// holds the library lock for its whole call, and a second call waits for the
// first to end.
//
// The scan is the one call that another call runs inside: LeituraRZ holds the
// library lock while the scanner's ExecuteScan calls ScanPDF417_CallBackFunc
// back (from a thread of the scanner's, or from the scan's own thread) and
// returns only after the callbacks have ended. A callback that took the
// library lock there would wait for the scan, and the scan for it. So the scan
// opens a callback window around ExecuteScan, under a second mutex, the window
// mutex:
//   - A callback takes the window mutex. When a window is open it does its
//     work holding that mutex, and lets go when done; otherwise it lets go at
//     once and takes the library lock, as any export does.
//   - While the window is open the library lock stays with the scan, whose
//     thread waits inside ExecuteScan: no export runs, and the callbacks,
//     each holding the window mutex, run one at a time.
//   - The scan closes the window under the window mutex once ExecuteScan has
//     returned, so a callback still running (a scanner that returned too
//     early) ends first, and whatever the callbacks left is the scan's to
//     read.
// A callback that finds the window closed and then waits for the library lock
// runs after that scan, as one more call. The order is always the library
// lock before the window mutex, never the other way round: no call holds the
// window mutex while it waits for the library lock.
#pragma once

namespace kelvor {

// Holds the library lock for its lifetime: every export but the callback.
class LibraryLock {
 public:
  LibraryLock();
  ~LibraryLock();
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;
};

// The window of one scan, open for its lifetime. Made only by the holder of
// the library lock, around the scanner's ExecuteScan; the destructor waits
// for a callback still running in the window.
class CallbackWindow {
 public:
  CallbackWindow();
  ~CallbackWindow();
  CallbackWindow(const CallbackWindow&) = delete;
  CallbackWindow& operator=(const CallbackWindow&) = delete;
};

// What a callback holds for its lifetime: the window mutex when a scan's
// window is open, the library lock otherwise.
class CallbackLock {
 public:
  CallbackLock();
  ~CallbackLock();
  CallbackLock(const CallbackLock&) = delete;
  CallbackLock& operator=(const CallbackLock&) = delete;

 private:
  bool inWindow_;
};

}  // namespace kelvor
