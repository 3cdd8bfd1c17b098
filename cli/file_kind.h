// What a file is when it is read as a record file, told as kelvor records
// tells it. The commands that take a file of one kind (kelvor check a type-E
// file, kelvor type-e and the mirrors a dump of one memory) say so when they
// are given a file of another, before they read it as theirs.
#pragma once

#include <string>

#include "platform/env.h"

namespace kelvor::cli {

// The kinds that a file's records tell, whatever its name.
enum class FileForm {
  kUnknown,     // no record file (a text file, say), or nothing more can be told
  kMfDump,      // a printer block of 60 bytes, an interval record of 20, the image
  kMfdDump,     // three parts, the first at least the 256 bytes of the MFD header
  kRzFile,      // content that is no record file, then an EAD line as a record
  kRecordFile,  // a record file of another form, or one cut short
};

struct FileKind {
  FileForm form = FileForm::kUnknown;
  // What the file is, a phrase that can follow "it is" ("an MF dump, the
  // fiscal memory as a download writes it (...)"); empty for kUnknown.
  std::string words;
};

// Reads `file`, open for reading, as kelvor records does, and tells its kind.
// The file's position is left anywhere. False when a read failed (LastError()
// says why).
bool TellFileKind(File& file, FileKind* kind);

// The kind of the file that the path argument `argument` names; kUnknown when
// it cannot be opened or read (the command's own reading then says why).
FileKind FileKindOf(const std::string& argument);

// "" when the file that the path argument `file` names has the records of the
// kind `wanted` (an MF dump, an MFD dump or an RZ file), or of no kind that
// kelvor records tells apart from it; otherwise the reason, a phrase that
// starts with `what` ("--mfd \"dump.MF\" is an MF dump, ..."). *found is the
// kind the file has. A file that cannot be read passes: the export then says
// why.
std::string CheckFileKind(const std::string& what, const std::string& file, FileForm wanted, FileForm* found);

// "" when `in`, the open file that the path argument `file` names, may be a
// type-E file; otherwise a line that says what it is and which command reads
// it ("no type-E file: it is an MF dump, ...; kelvor records \"d.MF\" lists
// it, ..."). A type-E file begins with the printable "E01": only a file that
// does not is read as a record file. `in` is at its start again afterwards;
// a read that fails gives "", and the caller's own reading then says why.
std::string NoTypeEFile(File& in, const std::string& file);

}  // namespace kelvor::cli
