// A Z reduction read from the PDF417 barcode the printer prints: the outside
// scanner library ("ScanPDF417.dll") hands each payload it scans to a
// callback, which keeps it as a sealed RZ file under ".\Arquivos Binários"
// and writes its type-E file.
#pragma once

#include <cstdint>
#include <string>

#include "kelvor_outside.h"

namespace kelvor {

// At most this many characters make field 64, the printer's identification.
inline constexpr size_t kMaxTagField = 30;

// Loads the scanner library for one scan (LeituraRZ), registers `callback`,
// scans and frees the library. The scanner's result when at least one
// payload was taken whole during the scan; 3 when none was; 5 when the
// library cannot be loaded or lacks one of its two functions. Reports
// nothing itself. The caller holds the library lock; the callbacks of the
// scan come in through its callback window (base/library_lock.h).
int ScanZReduction(KelvorScanCallback callback);

// Takes one scanned payload (ScanPDF417_CallBackFunc), on whatever thread the
// scanner calls from: unpacks it with the decoder library, names the RZ file
// after the last six characters of field 64 of the unpacked second part (the
// dump files' tag rule: a byte that may not stand in a file name becomes
// '_'), keeps the payload there with its EAD record, puts the session in
// file mode and writes the type-E file. 0 when every step went through; 5
// "277"/"278" the work copy cannot be made, "79"/"80" no unpacked part can be
// read (one an earlier payload left never counts), "981" field 64 is missing,
// shorter than 6 or longer than 30 characters, "82" the RZ file cannot be
// written; 3 "90" the seal cannot be appended, "91" the type-E file failed.
int TakeZReductionPayload(const unsigned char* data, int32_t length);

// The tag that names the RZ file of an unpacked second part (its first
// `count` bytes): the last six characters of field 64, with the dump files'
// rule for what may stand in a name (a NUL becomes '_' as well); "" when the
// field is shorter than a tag or longer than kMaxTagField characters.
std::string RzFileTag(const uint8_t* part, uint32_t count);

// Whether a payload was taken whole since the latest scan began.
bool ScanCompleted();

}  // namespace kelvor
