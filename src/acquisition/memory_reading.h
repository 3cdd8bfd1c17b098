// The memory readings: the fiscal memory through the decoder library, polled
// for its progress, and the detail-tape memory through the MFD reader.
#pragma once

#include <functional>

namespace kelvor {

enum class PollOutcome { kDone, kNoProgress, kFailed };

// Polls the decoder library's reading every 200 ms until its status reaches
// `endStatus`. 150 empty polls (status 0) in all, about 30 s, or a failure
// status (below 0), stop the reading thread and end the polling.
PollOutcome PollDecoderReading(int endStatus);

// Has the decoder library read the fiscal memory into the work folder's mf.bin.
bool ReadMfImage();

// "0..." reads the MF, "1..." the MFD (into CurrentOutputPath, sealed), any
// other first character nothing (false).
bool ReadMemoryImage(const char* memory);

// Told of a decoder reading while it runs (the kelvor command shows it on a
// terminal): every status polled, then the end of the reading, whatever its
// outcome. Empty functions: nobody is told.
struct ReadingObserver {
  std::function<void(int status)> status;
  std::function<void()> finished;
};
void SetReadingObserver(ReadingObserver observer);

// Tells the observer that the decoder reading has ended when it goes out of
// scope.
class ReadingScope {
 public:
  ReadingScope() = default;
  ~ReadingScope();
  ReadingScope(const ReadingScope&) = delete;
  ReadingScope& operator=(const ReadingScope&) = delete;
};

}  // namespace kelvor
