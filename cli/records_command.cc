// kelvor records FILE [--summary] [--all-records]: the records of a record
// file (a memory dump), and what the file is: for a dump, what its name and
// its first records say of the printer in words.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/dump_naming.h"
#include "records/record_file.h"
#include "records/record_listing.h"
#include "commands.h"
#include "file_kind.h"
#include "json.h"
#include "paths.h"
#include "platform/env.h"
#include "platform/text.h"
#include "printer/model_table.h"
#include "records/ead_form.h"
#include "signature/ead.h"
#include "typee/mfd_header.h"

namespace kelvor::cli::recordscmd {
namespace {

// Record lengths are taken as signed 32-bit file-pointer moves: no record of
// a record file is longer.
constexpr uint32_t kLargestRecord = 0x7FFFFFFF;
// In bytes: what DescribeMfdHeader reads from the first record, and so the least length that
// FormsOf accepts for an MFD dump's first part.
constexpr uint32_t kMfdHeaderSize = 256;
// Enough for the descriptions, which look at the first three records at most; a file of millions
// of records keeps just these entries in memory.
constexpr size_t kHeadRecords = 4;

struct Options {
  std::string file;
  bool summary = false;
  bool allRecords = false;
};

// What one walk of the file found.
struct Survey {
  // The file's size in bytes as the caller measured it before the walk, not a sum of the records.
  uint64_t size = 0;
  RecordWalk walk;
  // Whole records only: one that the file's end cuts is not counted here but described by walk.
  uint32_t records = 0, eadLines = 0;
  uint32_t afterLastLine = 0;     // whole records after the last EAD line
  std::vector<RecordEntry> head;  // the first records
  EadEnding ending;               // how the file ends
};

bool ReadAt(File& file, uint64_t offset, uint8_t* out, uint32_t count) {
  uint32_t got = 0;
  // A short read counts as a failure, so the caller never works on a half-filled buffer.
  return file.Seek(static_cast<int64_t>(offset), SeekFrom::kBegin, nullptr) && file.Read(out, count, &got) &&
         got == count;
}

// Walks the file once, calling `each` (when set) for every whole record.
bool Walk(File& file, uint64_t size, Survey* survey, const std::function<void(const RecordEntry&)>& each) {
  // The survey must be a fresh one: the counters below add to what it holds.
  survey->size = size;
  survey->walk = WalkRecords(file, size, [&](const RecordEntry& entry) {
    ++survey->records;
    // Each EAD line starts the count after it anew. The sequence data, EAD, data, data ends with
    // eadLines 1 and afterLastLine 2; a file that ends in two EAD lines has eadLines 2 and
    // afterLastLine 0, which is what "sealed" rests on.
    if (entry.eadLine) {
      ++survey->eadLines;
      survey->afterLastLine = 0;
    } else {
      ++survey->afterLastLine;
    }
    if (survey->head.size() < kHeadRecords) survey->head.push_back(entry);
    if (each) each(entry);
  });
  // Only a failed read makes the walk fail. A file cut inside a record still returns true, and the
  // callers judge it by walk.end.
  if (survey->walk.end == RecordWalkEnd::kReadFailed) return false;
  // The end is read apart from the walk, because content followed by an EAD record does not split
  // into records from offset 0, and the walk may stop long before that seal.
  return ReadEadEnding(file, size, &survey->ending);
}

// A file whose first record already runs past its end, or that holds a record
// no record file can hold, is no record file; a walk that ends inside a later
// record of a plausible length is a record file cut short.
bool NoRecordFile(const Survey& s) {
  if (s.walk.end == RecordWalkEnd::kComplete) return false;
  // Covers a cut inside the first length as well as inside the first record: a file of 3 bytes
  // ends here.
  if (s.walk.number == 1) return true;
  // In a later record just the length decides: 0x80000000 makes the file no record file, while
  // 5000 bytes announced with 100 present make it a record file cut short. A cut inside the length
  // field itself also counts as cut short.
  return s.walk.end == RecordWalkEnd::kCutInRecord && s.walk.length > kLargestRecord;
}

// The forms the records of a file have, whatever its name: no record file
// (and then perhaps an RZ file's content and EAD record), an MF dump (its
// printer block and interval record first) or an MFD dump (three parts, the
// first at least the MFD header).
struct Forms {
  // rz can be set only together with none, mf and mfd only without it, so a reader may test them
  // in turn.
  bool none, rz, mf, mfd;
};

Forms FormsOf(const Survey& s) {
  bool none = NoRecordFile(s);
  // Three whole records are enough, even when a later one is cut: a dump that lost its end keeps
  // its form and can still be described. This test also guards the uses of head[0] to head[2] in
  // the descriptions.
  bool three = !none && s.head.size() >= 3;
  return {none, none && s.ending.framed(),
          three && s.head[0].length == kPrinterBlockSize && s.head[1].length == kIntervalRecordSize,
          three && s.head[0].length >= kMfdHeaderSize};
}

// What each kind holds, in the words of the listing.
constexpr const char* kMfDumpHolds =
    "the fiscal memory as a download writes it (printer block, interval record, MF image, EAD line)";
constexpr const char* kMfdDumpHolds =
    "the detail-tape memory as a download writes it (the three parts of the MFD image, then two EAD lines)";
constexpr const char* kRzFileHolds =
    "a Z reduction read from its barcode (the payload as scanned, then its EAD line as a record)";

// What the file's name says, when it has the form the library gives dumps:
// tag, "_", YYYYMMDD, "_", HHMMSS, "." and the kind; or "MF", the same 22
// characters and ".BIN" for the copy of an MF dump.
struct DumpName {
  std::string kind;  // "MF", "MFD", "RZ", "MF copy"; empty for any other name
  std::string tag, made;
};

DumpName ParseName(const std::string& path) {
  DumpName name;
  // Without a folder in the path the search gives npos, and npos + 1 is 0, so the whole path is
  // the name. Both separators count on every system.
  std::string base = path.substr(path.find_last_of("/\\") + 1);
  std::string stem, kind;
  // 28 is "MF", the 22 characters of the stem and ".BIN". "MF0510A1_20261221_071104.BIN" gives the
  // stem "0510A1_20261221_071104".
  if (base.size() == 28 && base.starts_with("MF") && base.ends_with(".BIN")) {
    stem = base.substr(2, 22);
    kind = "MF copy";
  } else if (base.size() > 23 && base[22] == '.') {
    stem = base.substr(0, 22);
    kind = base.substr(23);
    // Returns with the kind still empty, which means "any other name" to the callers.
    if (kind != "MF" && kind != "MFD" && kind != "RZ") return name;
  } else {
    return name;
  }
  auto digits = [&](size_t at, size_t count) {
    for (size_t i = at; i < at + count; ++i)
      if (stem[i] < '0' || stem[i] > '9') return false;
    return true;
  };
  // In "0510A1_20261221_071104" the underscores stand at 6 and 15, the date at 7 to 14 and the
  // time at 16 to 21. The tag may hold any characters, and date and time are tested for digits
  // only.
  if (stem[6] != '_' || stem[15] != '_' || !digits(7, 8) || !digits(16, 6)) return name;
  // Filled in only after all the checks, so a kind that is not empty comes with a tag and a time.
  name.kind = kind;
  name.tag = stem.substr(0, 6);
  // "20261221" and "071104" become "2026-12-21 07:11:04".
  name.made = stem.substr(7, 4) + "-" + stem.substr(11, 2) + "-" + stem.substr(13, 2) + " " + stem.substr(16, 2) + ":" +
              stem.substr(18, 2) + ":" + stem.substr(20, 2);
  return name;
}

// A NUL-terminated field of a printer's text (Windows-1252) as UTF-8, with
// control bytes shown as \xNN.
std::string FieldText(const uint8_t* field, size_t width) {
  std::string raw;
  // Stops at the width too: a field filled to its last byte has no NUL, and the bytes after it
  // belong to the next field.
  for (size_t i = 0; i < width && field[i] != 0; ++i) raw += static_cast<char>(field[i]);
  // A printer pads its answers with blanks.
  raw.erase(raw.find_last_not_of(' ') + 1);
  std::string shown;
  // Escaped after the conversion, which is sound because the bytes of a multi-byte UTF-8 character
  // are all 0x80 or above: an accented letter passes whole, while byte 0x1B becomes the four
  // characters \x1B.
  for (char c : Cp1252ToUtf8(raw)) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

// Zero takes the plural: "0 bytes".
std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the listing tells of the file, for people (the lines after "# ") and
// for --json.
struct Description {
  std::string kind;
  std::vector<std::string> notes;
  JsonObject header;  // what the first records say
  bool hasHeader = false;
  bool ok = true;  // the file has a form the command knows
};

// Needs a file for which FormsOf found the MF form: that guarantees the two head entries and that
// both records have exactly the sizes read here.
void DescribePrinterBlock(File& file, const Survey& s, const DumpName& name, Description* d) {
  uint8_t block[kPrinterBlockSize], interval[kIntervalRecordSize];
  // An entry's offset is that of the record's length field; the payload begins 4 bytes later.
  if (!ReadAt(file, s.head[0].offset + 4, block, sizeof block) ||
      !ReadAt(file, s.head[1].offset + 4, interval, sizeof interval)) {
    d->notes.push_back("its printer block and interval record cannot be read: " + ErrorWords(LastError()));
    // The description goes on without a header. The file's ok is not touched, since its records
    // were walked without trouble.
    return;
  }
  // The block is two fields of 30 bytes: the model at 0, the identification at 30.
  std::string model = FieldText(block, 30), identification = FieldText(block + 30, 30);
  // The lookup gets the model's bytes as stored, up to a NUL or 30 bytes, with padding and
  // encoding untouched; the text above is meant for display. Code 0 stands for a model that was
  // not found.
  std::string modelRaw(reinterpret_cast<const char*>(block), strnlen(reinterpret_cast<const char*>(block), 30));
  int32_t code = ModelOfDumpName(modelRaw.c_str()).code;
  d->notes.push_back(
      "model: " + (model.empty() ? std::string("(empty)") : model) +
      (code != 0 ? " (model code " + std::to_string(code) + ")" : " (a model name the library does not know)"));
  d->notes.push_back("identification: " + (identification.empty() ? std::string("(empty)") : identification));
  // Taken from the whole 30-byte field, not from the trimmed text. The comparison below is skipped
  // when the file's name has not the form of a dump's, as there is no tag to compare.
  std::string tag = FileTag(std::string_view(reinterpret_cast<const char*>(block + 30), 30));
  if (!name.tag.empty() && name.tag != tag)
    d->notes.push_back("the name's file tag " + name.tag + " is not the end of this identification (" + tag +
                       "): the file was renamed, or its printer block is not its own");

  std::string kind = interval[0] ? std::string(1, static_cast<char>(interval[0])) : std::string();
  // In the 20-byte record the kind is at 0, the first bound at 2 to 9 and the last at 11 to 18;
  // the bytes between them are not looked at.
  std::string first = FieldText(interval + 2, 8), last = FieldText(interval + 11, 8);
  // The kinds the fiscal memory's reader takes: counters of reductions or
  // dates; any other kind reads the whole memory.
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(interval[0])));
  // Two empty bounds mean the whole memory, whatever the kind. Kind "c" with 000001 and 000025
  // reads "counters 000001 to 000025", and the kind is added as stored, so that its case can still
  // be seen.
  std::string range = first.empty() && last.empty() ? "none given, the whole memory"
                      : upper == 'C'                ? "counters " + first + " to " + last
                      : upper == 'D'                ? "dates " + first + " to " + last
                                                    : first + " to " + last;
  d->notes.push_back("interval: " + range + (kind.empty() ? "" : " (kind \"" + FieldText(interval, 1) + "\")"));
  d->hasHeader = true;
  d->header.SetText("model", model)
      .SetBool("model_known", code != 0)
      .SetText("identification", identification)
      .SetJson(
          "interval",
          JsonObject().SetText("kind", FieldText(interval, 1)).SetText("first", first).SetText("last", last).Text());
}

// Needs the MFD form from FormsOf, whose first record holds at least the 256 bytes read here.
void DescribeMfdHeader(File& file, const Survey& s, Description* d) {
  uint8_t header[kMfdHeaderSize];
  if (!ReadAt(file, s.head[0].offset + 4, header, sizeof header)) {
    d->notes.push_back("the header of its MFD image cannot be read: " + ErrorWords(LastError()));
    return;
  }
  // The place of the interval depends on the header itself, so it is asked for rather than fixed.
  // Two fields of 8 bytes follow each other there.
  size_t at = MfdIntervalOffset(header);
  // Always 8 bytes each, not ended at a NUL: a NUL or blank inside a bound stays in the text and
  // fails the digit test below, so a shorter number is not taken for a bound.
  std::string first(reinterpret_cast<const char*>(header + at), 8),
      last(reinterpret_cast<const char*>(header + at + 8), 8);
  auto digits = [](const std::string& text) { return text.find_first_not_of("0123456789") == std::string::npos; };
  if (digits(first) && digits(last)) {
    d->notes.push_back("interval in the MFD header: " + first + " to " + last);
    d->hasHeader = true;
    d->header.SetJson("interval", JsonObject().SetText("first", first).SetText("last", last).Text());
  } else {
    d->notes.push_back("the MFD header holds no interval of 8 digits each at offset " + std::to_string(at) +
                       ": it is no MFD image header");
  }
}

std::string EndNote(const Survey& s) {
  // For a file that passed NoRecordFile, no whole record means no bytes at all: a cut in the first
  // record has already made it no record file.
  if (s.records == 0) return "no records: the file is empty";
  std::string text = Plural(s.records, "record", "records");
  // Five records with two EAD lines read "5 records, 2 of them EAD lines".
  if (s.eadLines > 0) text += ", " + Plural(s.eadLines, "of them an EAD line", "of them EAD lines");
  // Tested before the seal: in a cut file the last whole record may be an EAD line, and yet bytes
  // follow it.
  if (s.walk.end != RecordWalkEnd::kComplete)
    return text + "; cut short: the file ends inside record " + std::to_string(s.walk.number);
  if (s.eadLines == 0) return text + "; not sealed: no record is an EAD line";
  if (s.afterLastLine > 0)
    return text + "; not sealed at its end: " + Plural(s.afterLastLine, "record follows", "records follow") +
           " the last EAD line";
  return text + "; sealed: the last record is an EAD line (kelvor verify checks it)";
}

// The records after the first `known` ones of a dump, for its line of roles.
std::string Rest(const Survey& s, uint32_t known) {
  if (s.records <= known) return "";
  uint32_t more = s.records - known;
  // With 3 known records, a file of 5 with 2 EAD lines, the last one at the end, gives ", then 2
  // EAD lines". With 6 records and 2 EAD lines the 3 others do not match, and it says ", then 3
  // more records".
  if (more == s.eadLines && s.afterLastLine == 0 && s.walk.end == RecordWalkEnd::kComplete)
    return more == 1 ? ", then its EAD line" : ", then " + Plural(more, "EAD line", "EAD lines");
  return ", then " + Plural(more, "more record", "more records");
}

// The kind comes from the file's name first and from its records second. The records then have the
// last word: a file in RZ form or one that is no record file leaves early with its own kind, and a
// record file that does not match its name gets a note saying so.
Description Describe(File& file, const std::string& shown, const Survey& s) {
  Description d;
  DumpName name = ParseName(shown);
  const Forms forms = FormsOf(s);
  bool none = forms.none, rzForm = forms.rz, mfForm = forms.mf, mfdForm = forms.mfd;
  std::string kind = name.kind;
  // Reached for names that say nothing. The MFD form does not set a kind here: a file with such
  // records is described as a record file unless its name ends in ".MFD".
  if (kind.empty()) kind = mfForm ? "MF" : rzForm ? "RZ form" : none ? "" : "records";

  if (kind == "MF" || kind == "MF copy") {
    d.kind = kind == "MF" ? "MF dump" : "MF dump copy";
    d.notes.push_back(std::string(kind == "MF" ? "MF dump" : "copy of an MF dump (LeBinarioMF)") + ", " +
                      kMfDumpHolds);
  } else if (kind == "MFD") {
    d.kind = "MFD dump";
    d.notes.push_back(std::string("MFD dump, ") + kMfdDumpHolds);
  } else if (kind == "RZ") {
    d.kind = "RZ file";
    d.notes.push_back(std::string("RZ file, ") + kRzFileHolds);
  } else if (kind == "RZ form") {
    d.kind = "content and EAD record";
  } else if (kind == "records") {
    d.kind = "record file";
  } else {
    d.kind = "no record file";
  }
  if (!name.tag.empty())
    d.notes.push_back("name: file tag " + name.tag + " (the end of the printer's identification), made " + name.made);

  if (rzForm) {
    // The offset of the EAD record is also the length of the content before it, as the content
    // starts at 0.
    uint64_t line = s.ending.recordAt();
    // The one case in which a file that is no record file still counts as well formed, so the
    // command ends with status 0.
    d.ok = true;
    // Replaces a kind taken from the name: a file named as an MF dump but in RZ form must not be
    // reported as a dump.
    if (name.kind != "RZ") d.kind = "content and EAD record";
    d.notes.push_back("no record file, as an RZ file is none: " + Plural(line, "byte", "bytes") +
                      " of content at offset 0 (the payload), then an EAD line as a record at offset " +
                      std::to_string(line));
    d.hasHeader = true;
    d.header.SetNumber("payload_bytes", static_cast<int64_t>(line));
    if (!name.kind.empty() && name.kind != "RZ")
      d.notes.push_back("its name is that of a dump, yet it has the form of an RZ file");
    return d;
  }
  if (none) {
    d.ok = false;
    // Drops a kind that the name gave above; the contradiction is told in the last note of this
    // branch.
    d.kind = "no record file";
    // Sizes 1 to 3. An empty file does not come here, because its walk is complete.
    if (s.size < 4) {
      d.notes.push_back("no record file: its " + Plural(s.size, "byte is", "bytes are") +
                        " fewer than the 4 of a record's length");
    } else if (s.walk.number == 1) {
      // A first length of 1000 in a file of 104 bytes reads "a record of 1000 bytes, and only 100
      // bytes follow them".
      d.notes.push_back("no record file: its first 4 bytes give a record of " + std::to_string(s.walk.length) +
                        " bytes, and only " + std::to_string(s.walk.present) + " bytes follow them");
    } else {
      // What is left is the length test of NoRecordFile, for a record after the first.
      d.notes.push_back("no record file: record " + std::to_string(s.walk.number) + " at offset " +
                        std::to_string(s.walk.offset) + " would be " + std::to_string(s.walk.length) +
                        " bytes long, more than a record can be");
    }
    if (s.ending.line()) {
      d.notes.push_back("it ends with a bare EAD line at offset " + std::to_string(s.ending.lineAt()) +
                        ": a sealed text file (kelvor verify checks it)");
    }
    if (!name.kind.empty())
      d.notes.push_back("its name is that of " + std::string(name.kind == "RZ" ? "an RZ file" : "a dump") +
                        ", yet it has not the form of one");
    return d;
  }

  if (kind == "MF" || kind == "MF copy") {
    if (mfForm) {
      DescribePrinterBlock(file, s, name, &d);
      d.notes.push_back("record 1: printer block, 2: interval record, 3: MF image of " +
                        Plural(s.head[2].length, "byte", "bytes") + Rest(s, 3));
    } else {
      // Only the name spoke for an MF dump. The kind stays, and this note tells that the records
      // disagree.
      d.notes.push_back(
          "its records are not those of an MF dump, which begins with a record of 60 bytes (the printer "
          "block) and one of 20 (the interval record)");
    }
  } else if (kind == "MFD") {
    if (mfdForm) {
      DescribeMfdHeader(file, s, &d);
      d.notes.push_back("records 1 to 3: the parts of the MFD image (" + std::to_string(s.head[0].length) + ", " +
                        std::to_string(s.head[1].length) + " and " + std::to_string(s.head[2].length) + " bytes)" +
                        Rest(s, 3));
    } else {
      d.notes.push_back(
          "its records are not those of an MFD dump, which begins with three parts, the first of at "
          "least 256 bytes (its header)");
    }
  } else if (kind == "RZ") {
    d.notes.push_back("its name is that of an RZ file, yet it is a record file");
  }
  if (d.kind == "record file") {
    d.notes.push_back("a record file: " + EndNote(s));
  } else {
    d.notes.push_back(EndNote(s));
  }
  // Only completeness counts here: a record file without a seal is still ok, and the missing seal
  // is told in the notes.
  d.ok = s.walk.end == RecordWalkEnd::kComplete;
  return d;
}

// Appends each number in place, as std::to_chars returns the end of what it wrote and adds no NUL.
// The buffer is ample: three numbers of at most 20 digits, two tabs, 9 bytes for the EAD mark and
// the line break make 72 of its 80 bytes.
void PrintEntry(const RecordEntry& entry) {
  // A file may hold hundreds of millions of records: each line is formatted
  // by hand, printf would take most of the time.
  char line[80];
  char* at = std::to_chars(line, line + 20, entry.number).ptr;
  *at++ = '\t';
  at = std::to_chars(at, at + 20, entry.offset).ptr;
  *at++ = '\t';
  at = std::to_chars(at, at + 20, entry.length).ptr;
  if (entry.eadLine) {
    // Nine bytes are the tab and the eight characters of "EAD line", without the NUL.
    std::memcpy(at, "\tEAD line", 9);
    at += 9;
  }
  *at++ = '\n';
  std::fwrite(line, 1, static_cast<size_t>(at - line), stdout);
}

std::string CutJson(const RecordWalk& walk) {
  JsonObject cut;
  cut.SetNumber("record", walk.number).SetNumber("offset", static_cast<int64_t>(walk.offset));
  // A cut inside the length field leaves no length to report, so the object then has the record's
  // number and offset alone.
  if (walk.end == RecordWalkEnd::kCutInRecord)
    cut.SetNumber("length", walk.length).SetNumber("present", static_cast<int64_t>(walk.present));
  return cut.Text();
}

// Walks the file twice in plain mode: once to learn what it is, so that the description can come
// first, and again to print the listing. With --json one walk does both. Returns the exit status,
// 1 for a file that cannot be read, is cut short or has no known form.
int ListRecords(const Options& options) {
  std::string path = LibraryPath(options.file);
  std::string shown = Cp1252ToUtf8(path);
  auto cannot = [&](const char* what) {
    // The system's error goes into the text before anything is printed, since output calls may
    // change it. For the same reason call this right after the step that failed.
    std::string text = std::string("cannot ") + what + " " + shown + ": " + ErrorWords(LastError());
    std::fprintf(stderr, "kelvor: %s\n", text.c_str());
    if (JsonMode())
      PrintJson(JsonObject()
                    .SetText("command", "records")
                    .SetText("file", options.file)
                    .SetBool("ok", false)
                    .SetText("error", text));
    return 1;
  };
  auto file = Env::Current().Open(path.c_str(), FileMode::kRead);
  if (!file) return cannot("open");
  uint64_t size = 0;
  if (!file->Size(&size)) return cannot("read");

  // The first walk finds what the file is before anything of it is listed.
  Survey survey;
  std::function<void(const RecordEntry&)> each;
  if (JsonMode() && options.allRecords) {
    // Printed during the walk rather than collected, so memory stays small. A reader of the output
    // therefore gets these objects before knowing whether the file is a record file, or whether
    // the walk will fail halfway.
    each = [&](const RecordEntry& entry) {
      PrintJson(JsonObject()
                    .SetText("command", "records")
                    .SetText("file", options.file)
                    .SetNumber("record", entry.number)
                    .SetNumber("offset", static_cast<int64_t>(entry.offset))
                    .SetNumber("length", entry.length)
                    .SetBool("ead_line", entry.eadLine));
    };
  }
  if (!Walk(*file, size, &survey, each)) return cannot("read");
  Description d = Describe(*file, shown, survey);
  const RecordWalk& walk = survey.walk;
  bool none = NoRecordFile(survey);

  if (JsonMode()) {
    // none is tested first, as such a file also has one of the two cut ends.
    const char* end = none                                      ? "no record file"
                      : walk.end == RecordWalkEnd::kComplete    ? "complete"
                      : walk.end == RecordWalkEnd::kCutInLength ? "cut in length"
                                                                : "cut in record";
    JsonObject object;
    object.SetText("command", "records")
        .SetText("file", options.file)
        .SetBool("ok", d.ok)
        .SetText("kind", d.kind)
        .SetNumber("size", static_cast<int64_t>(size))
        .SetNumber("records", none ? 0 : survey.records)
        .SetNumber("ead_lines", none ? 0 : survey.eadLines)
        .SetBool("sealed",
                 none ? survey.ending.line()
                      : walk.end == RecordWalkEnd::kComplete && survey.eadLines > 0 && survey.afterLastLine == 0)
        .SetText("end", end);
    if (!none && walk.end != RecordWalkEnd::kComplete) {
      object.SetJson("cut", CutJson(walk));
    } else {
      object.SetNull("cut");
    }
    DumpName name = ParseName(shown);
    if (name.kind.empty()) {
      object.SetNull("name");
    } else {
      object.SetJson("name", JsonObject().SetText("tag", name.tag).SetText("made", name.made).Text());
    }
    if (d.hasHeader) {
      object.SetJson("header", d.header.Text());
    } else {
      object.SetNull("header");
    }
    PrintJson(object.SetTexts("notes", d.notes));
    return d.ok ? 0 : 1;
  }

  for (const std::string& note : d.notes) std::printf("# %s\n", note.c_str());
  // A file that is no record file is never listed, even if some records before the bad one were
  // whole; in RZ form it still ends with status 0.
  if (none || options.summary) {
    std::fflush(stdout);
    return d.ok ? 0 : 1;
  }
  std::printf("record\toffset\tlength\n");
  // Starts again from the first record. The status comes from this second walk, so a read that
  // fails only now is still reported.
  RecordWalk listed = WalkRecords(*file, size, PrintEntry);
  switch (listed.end) {
    case RecordWalkEnd::kComplete:
      return 0;
    case RecordWalkEnd::kCutInLength:
      std::printf("file ends inside the length of record %u at offset %" PRIu64 "\n", listed.number, listed.offset);
      return 1;
    case RecordWalkEnd::kCutInRecord:
      std::printf("file ends inside record %u at offset %" PRIu64 ": length %u, %" PRIu64 " bytes present\n",
                  listed.number, listed.offset, listed.length, listed.present);
      return 1;
    case RecordWalkEnd::kReadFailed:
      break;
  }
  // Sends the lines listed so far out before the error text goes to standard error.
  std::fflush(stdout);
  return cannot("read");
}

CommandRegistration records(CommandPlace::kRecords, [](CLI::App& app) {
  auto* command = app.add_subcommand("records",
                                     "List the records of a record file (memory dump), and say what the "
                                     "file is: a dump's printer, interval and seal in words");
  // Shared with the callback, since the parser writes to these fields after this function has
  // returned.
  auto options = std::make_shared<Options>();
  command->add_option("FILE", options->file, "the record file")->required();
  command->add_flag("--summary", options->summary, "only the lines that describe the file, without the listing");
  command->add_flag("--all-records", options->allRecords, "with --json: one object per record too, before the file's");
  command->footer(
      "Lines that begin with \"# \" describe the file; the others are the listing, one record a line: number,\n"
      "offset, payload length, \"EAD line\" when the payload is one. A file whose records do not reach its end\n"
      "exactly is no record file when its first record already runs past the end (or a record is longer than a\n"
      "record file can hold), and a record file cut short otherwise, listed up to the cut. An RZ file (content,\n"
      "then an EAD line as a record) is described, not listed. Exit status 1 when the file is cut short or no\n"
      "record file.\n"
      "JSON: one object for the file: {\"command\":\"records\",\"file\":F,\"ok\":BOOL,\"kind\":\"MF dump\"|\"MF dump "
      "copy\"|\n"
      "  \"MFD dump\"|\"RZ file\"|\"record file\"|\"content and EAD record\"|\"no record "
      "file\",\"size\":N,\"records\":N,\n"
      "  \"ead_lines\":N,\"sealed\":BOOL,\"end\":\"complete\"|\"cut in length\"|\"cut in record\"|\"no record file\",\n"
      "  "
      "\"cut\":{...}|null,\"name\":{\"tag\":T,\"made\":TIME}|null,\"header\":{\"model\",\"model_known\","
      "\"identification\",\n"
      "  \"interval\":{\"kind\",\"first\",\"last\"}}|null,\"notes\":[TEXT...]}; with --all-records first one per "
      "record:\n"
      "  {\"command\":\"records\",\"file\":F,\"record\":N,\"offset\":N,\"length\":N,\"ead_line\":BOOL}\n"
      "Example:\n  kelvor records \"Arquivos Binários/0510A1_20261221_071104.MF\"\n"
      "  kelvor --json records --all-records dump.MFD");
  command->callback([options] {
    // Status 0 returns normally to the caller; any other ends the program with that status.
    if (int status = ListRecords(*options)) Exit(status);
  });
});

}  // namespace
}  // namespace kelvor::cli::recordscmd

namespace kelvor::cli {

// True means that the file could be read, not that it was recognized: content of no known form
// leaves the default FileKind. The file position is moved, so a caller that reads on must seek
// back.
bool TellFileKind(File& file, FileKind* kind) {
  using namespace recordscmd;
  *kind = FileKind{};
  uint64_t size = 0;
  Survey survey;
  if (!file.Size(&size) || !Walk(file, size, &survey, nullptr)) return false;
  const Forms forms = FormsOf(survey);
  // The two dump forms come before the general record file, as each dump is a record file too and
  // would otherwise lose its more exact name.
  if (forms.mf) {
    *kind = {FileForm::kMfDump, std::string("an MF dump, ") + kMfDumpHolds};
  } else if (forms.mfd) {
    *kind = {FileForm::kMfdDump, std::string("an MFD dump, ") + kMfdDumpHolds};
  } else if (forms.rz) {
    *kind = {FileForm::kRzFile, "content and an EAD line as a record, the form of an RZ file (a Z reduction read from "
                                "its barcode)"};
  } else if (!forms.none) {
    *kind = {FileForm::kRecordFile, "a record file: " + EndNote(survey)};
  }
  return true;
}

FileKind FileKindOf(const std::string& argument) {
  std::string why;
  FileKind kind;
  // A file that does not open or cannot be read gives the default kind and no message: the reason
  // in why is dropped, and the caller has to meet the error when it opens the file itself.
  if (auto file = OpenArgumentFile(argument, &why)) TellFileKind(*file, &kind);
  return kind;
}

std::string CheckFileKind(const std::string& what, const std::string& file, FileForm wanted, FileForm* found) {
  FileKind kind = FileKindOf(file);
  *found = kind.form;
  const char* wantedName = wanted == FileForm::kMfDump    ? "an MF dump"
                           : wanted == FileForm::kMfdDump ? "an MFD dump"
                                                          : "an RZ file";
  // Complains only about a file that is clearly one of the three forms and not the wanted one. A
  // plain record file or an unknown form passes with "", and the caller can still tell them by
  // *found. An MFD dump given where an MF dump is wanted yields "... is an MFD dump, ..., not an
  // MF dump".
  bool other = kind.form == FileForm::kMfDump || kind.form == FileForm::kMfdDump || kind.form == FileForm::kRzFile;
  if (!other || kind.form == wanted) return "";
  return what + " is " + kind.words + ", not " + wantedName;
}

// Returns a hint for a file given by mistake as type-E, or "" when there is nothing to say. When
// the reads and seeks succeed, the file stands at its start again for the caller.
std::string NoTypeEFile(File& in, const std::string& file) {
  uint8_t head[4];
  uint32_t got = 0;
  if (!in.Read(head, sizeof head, &got) || !in.Seek(0, SeekFrom::kBegin, nullptr)) return "";
  auto printable = [](uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; };
  // Four printable characters look like text, and the costly walk is spared. A dump does not pass
  // for text: its first length, such as 60, has zero bytes in its four. Fewer than 4 bytes cannot
  // hold a record's length.
  if (got < sizeof head || std::all_of(head, head + sizeof head, printable)) return "";
  FileKind kind;
  bool told = TellFileKind(in, &kind) && kind.form != FileForm::kUnknown;
  // The seek stands first in the condition so that it runs even when the kind was not told; the
  // other way round, an unknown file would be left where the walk stopped.
  if (!in.Seek(0, SeekFrom::kBegin, nullptr) || !told) return "";
  std::string text = "no type-E file: it is " + kind.words + "; kelvor records \"" + file + "\" lists it";
  if (kind.form == FileForm::kMfDump) text += ", kelvor type-e 0 --mf \"" + file + "\" makes its type-E file";
  if (kind.form == FileForm::kMfdDump) text += ", kelvor type-e 1 --mfd \"" + file + "\" makes its type-E file";
  if (kind.form == FileForm::kRzFile) text += ", kelvor type-e 3 --rz \"" + file + "\" makes its type-E file";
  return text;
}

}  // namespace kelvor::cli
