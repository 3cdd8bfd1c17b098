#include "typee/tdm_merge.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace kelvor {
namespace {

constexpr size_t kBufferSize = 1u << 18;
// The command-of-generation field of E01: characters 113 to 115.
constexpr size_t kCommandAt = 112;
constexpr size_t kCommandEnd = kCommandAt + 3;

// Lines of a file, each handed out as its head (its first bytes, up to a
// given count) and then the rest, without the line end ("\n" or "\r\n").
class LineReader {
 public:
  explicit LineReader(File& file) : file_(file), buffer_(kBufferSize) {}

  // Starts the next line and gives its first `max` bytes (fewer when it is
  // shorter) in *head, valid until the next call; *whole tells whether that
  // is the whole line. False at the end of the file, or when a read fails.
  bool Head(size_t max, std::string_view* head, bool* whole) {
    if (!Ensure(max + 2)) return false;
    size_t available = end_ - at_;
    if (available == 0) return false;
    const char* start = buffer_.data() + at_;
    size_t scan = available < max + 2 ? available : max + 2;
    if (const void* found = std::memchr(start, '\n', scan)) {
      size_t length = static_cast<const char*>(found) - start;
      size_t content = length > 0 && start[length - 1] == '\r' ? length - 1 : length;
      if (content <= max) {
        *head = {start, content};
        *whole = true;
        at_ += length + 1;
        return true;
      }
    } else if (eof_ && available <= max) {
      // The last line, without a line end.
      *head = {start, available};
      *whole = true;
      at_ = end_;
      return true;
    }
    *head = {start, max};
    *whole = false;
    at_ += max;
    return true;
  }

  // The next line with its line end, when the whole of it fits in the buffer
  // (the usual case): the bytes stay valid until the next call. False when it
  // does not (a line longer than the buffer, a last line without an end) or
  // the file has ended: Head and Rest then take the line.
  bool WholeLine(std::string_view* line) {
    const char* start = buffer_.data() + at_;
    const void* found = std::memchr(start, '\n', end_ - at_);
    if (!found) {
      if (!Ensure(buffer_.size()) && failed_) return false;
      start = buffer_.data() + at_;
      found = std::memchr(start, '\n', end_ - at_);
      if (!found) return false;
    }
    size_t length = static_cast<const char*>(found) - start + 1;
    *line = {start, length};
    at_ += length;
    return true;
  }

  // The rest of the line that Head began, up to its end, handed to `sink`
  // (skipped when it is null). False when a read or the sink fails.
  template <typename Sink>
  bool Rest(Sink* sink) {
    bool heldCr = false;  // a CR at the end of a buffer, which may begin the line end
    for (;;) {
      if (at_ == end_ && !Fill()) return !failed_ && (!heldCr || Give(sink, "\r", 1));
      const char* start = buffer_.data() + at_;
      size_t available = end_ - at_;
      if (const void* found = std::memchr(start, '\n', available)) {
        size_t length = static_cast<const char*>(found) - start;
        at_ += length + 1;
        if (length == 0) return true;  // a held CR was the line end's
        if (heldCr && !Give(sink, "\r", 1)) return false;
        return Give(sink, start, start[length - 1] == '\r' ? length - 1 : length);
      }
      at_ = end_;
      if (heldCr && !Give(sink, "\r", 1)) return false;
      heldCr = start[available - 1] == '\r';
      if (!Give(sink, start, heldCr ? available - 1 : available)) return false;
    }
  }

  bool failed() const { return failed_; }

 private:
  template <typename Sink>
  static bool Give(Sink* sink, const char* bytes, size_t count) {
    return !sink || sink->Write(bytes, count);
  }

  // Keeps at least `count` bytes ahead unless the file ends sooner; false
  // when a read fails.
  bool Ensure(size_t count) {
    while (end_ - at_ < count && !eof_) {
      if (at_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
      }
      uint32_t got = 0;
      if (!file_.Read(buffer_.data() + end_, static_cast<uint32_t>(buffer_.size() - end_), &got)) {
        failed_ = true;
        return false;
      }
      if (got == 0) eof_ = true;
      end_ += got;
    }
    return true;
  }

  // Refills the emptied buffer; false at the end of the file or on a failure.
  bool Fill() {
    at_ = end_ = 0;
    return Ensure(1) && end_ > 0;
  }

  File& file_;
  std::vector<char> buffer_;
  size_t at_ = 0, end_ = 0;
  bool eof_ = false, failed_ = false;
};

class LineWriter {
 public:
  explicit LineWriter(File& file) : file_(file), buffer_(new char[kBufferSize]) {}

  bool Write(const char* bytes, size_t count) {
    if (used_ + count > kBufferSize && !Flush()) return false;
    if (count >= kBufferSize) return file_.Write(bytes, static_cast<uint32_t>(count));
    std::memcpy(buffer_.get() + used_, bytes, count);
    used_ += count;
    return true;
  }
  bool EndLine() { return Write("\r\n", 2); }
  bool Flush() {
    if (used_ == 0) return true;
    bool written = file_.Write(buffer_.get(), static_cast<uint32_t>(used_));
    used_ = 0;
    return written;
  }

 private:
  File& file_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

enum class Failure { kNone, kRead, kWrite };

bool IsOneOf(std::string_view type, std::initializer_list<std::string_view> types) {
  for (std::string_view t : types)
    if (type == t) return true;
  return false;
}

// Copies the lines of `in` that are no E01, E02 or EAD record.
Failure CopyRecordLines(LineReader& in, LineWriter& out) {
  std::string_view head;
  bool whole = false;
  for (;;) {
    std::string_view line;
    if (in.WholeLine(&line)) {
      size_t content = line.size() - 1;
      if (content > 0 && line[content - 1] == '\r') --content;
      if (IsOneOf(line.substr(0, content < 3 ? content : 3), {"E01", "E02", "EAD"})) continue;
      bool crlf = content == line.size() - 2;
      if (!out.Write(line.data(), crlf ? line.size() : content) || (!crlf && !out.EndLine())) return Failure::kWrite;
      continue;
    }
    if (in.failed()) return Failure::kRead;
    if (!in.Head(3, &head, &whole)) break;
    if (IsOneOf(head, {"E01", "E02", "EAD"})) {
      if (!whole && !in.Rest(static_cast<LineWriter*>(nullptr))) return in.failed() ? Failure::kRead : Failure::kWrite;
      continue;
    }
    if (!out.Write(head.data(), head.size())) return Failure::kWrite;
    if (!whole && !in.Rest(&out)) return in.failed() ? Failure::kRead : Failure::kWrite;
    if (!out.EndLine()) return Failure::kWrite;
  }
  return in.failed() ? Failure::kRead : Failure::kNone;
}

// The MFD part up to and including its first E02 line: its E01 lines marked
// "TDM", the E02 line, nothing else.
Failure CopyMfdHead(LineReader& in, LineWriter& out) {
  std::string_view head;
  bool whole = false;
  while (in.Head(kCommandEnd, &head, &whole)) {
    std::string_view type = head.substr(0, 3);
    bool keep = type == "E01" || type == "E02";
    // Taken now: Rest may refill the buffer that `head` points into.
    bool last = type == "E02";
    if (keep) {
      std::string line(head);
      if (type == "E01" && line.size() >= kCommandEnd) line.replace(kCommandAt, 3, "TDM");
      if (!out.Write(line.data(), line.size())) return Failure::kWrite;
    }
    if (!whole && !in.Rest(keep ? &out : nullptr)) return in.failed() ? Failure::kRead : Failure::kWrite;
    if (keep && !out.EndLine()) return Failure::kWrite;
    if (last) return Failure::kNone;
  }
  return in.failed() ? Failure::kRead : Failure::kNone;
}

}  // namespace

TdmMerge MergeTdmParts(const char* mfPart, const char* mfdPart, const char* merged) {
  Env& env = Env::Current();
  auto mf = env.Open(mfPart, FileMode::kRead);
  if (!mf) return TdmMerge::kMfPartFailed;
  auto out = env.Open(merged, FileMode::kCreateAlways);
  if (!out) return TdmMerge::kMergedFailed;
  auto mfd = env.Open(mfdPart, FileMode::kRead);
  // Nothing cut short is left under the merged file's name.
  auto abandon = [&](TdmMerge outcome) {
    int error = LastError();
    out.reset();
    env.DeleteFile(merged);
    SetLastError(error);
    return outcome;
  };
  if (!mfd) return abandon(TdmMerge::kMfdPartFailed);

  LineReader mfLines(*mf), mfdLines(*mfd);
  LineWriter writer(*out);
  auto outcome = [](Failure failure, TdmMerge onRead) {
    return failure == Failure::kRead ? onRead : TdmMerge::kMergedFailed;
  };
  Failure failure = CopyMfdHead(mfdLines, writer);
  if (failure != Failure::kNone) return abandon(outcome(failure, TdmMerge::kMfdPartFailed));
  failure = CopyRecordLines(mfLines, writer);
  if (failure != Failure::kNone) return abandon(outcome(failure, TdmMerge::kMfPartFailed));
  failure = CopyRecordLines(mfdLines, writer);
  if (failure != Failure::kNone) return abandon(outcome(failure, TdmMerge::kMfdPartFailed));
  if (!writer.Flush()) return abandon(TdmMerge::kMergedFailed);
  return TdmMerge::kDone;
}

}  // namespace kelvor
