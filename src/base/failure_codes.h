// The registry of failure codes: one row for every place where the library
// tells the user that a step failed, with the code its message shows, the
// result the place hands on, where it is, what failed there and what to do,
// which exports reach it and what they give, and the test that reaches it
// through a fault. A place names its entry (ReportFailure(FailureCode::
// kAppendTargetNotOpened), base/report_failure.h), so that a code cannot
// be misspelt; kelvor explain prints the rows, and the suite holds them
// against the tests and the exports (tests/codes). A new entry takes its row
// at the same place in the table of failure_code_table.h, whose check at compile
// time names the last entry of each kind; the suite finds an entry without
// its row.
#pragma once

namespace kelvor {

// The entries, in the order of their rows; the comment is the code its
// message shows, as the suite checks. A place whose step fails hands on its
// row's result.
enum class FailureCode : unsigned char {
  // DownloadMemorias, the fiscal memory.
  kMfDownloadModelUnknown,         // 150
  kMfDownloadDumpNotCreated,       // 1
  kMfDownloadReadingFailed,        // 2
  kMfDownloadIntervalNotAppended,  // 87
  kMfDownloadImageNotAppended,     // 3
  kMfDownloadBlockNotPrepended,    // 87a
  kMfDownloadNotSealed,            // 4
  // DownloadMemorias, the detail-tape memory.
  kMfdDownloadDumpNotCreated,  // 5
  kMfdDownloadReadingFailed,   // 6
  kMfdDownloadNotSealed,       // 89
  // The MFD reader: its library, then its own message for each of its results.
  kMfdReaderNotLoaded,            // 72
  kMfdReaderCommunication,        // Erro de comunicação
  kMfdReaderDamaged,              // MFD Danificada
  kMfdReaderFilesNotCreated,      // Erro ao criar arquivos
  kMfdReaderNoData,               // MFD não contém dados
  kMfdReaderBadInterval,          // Intervalo inválido
  kMfdReaderPrinterUnidentified,  // Impressora não identificada
  kMfdReaderPortNotOpened,        // Erro ao abrir Porta Serial
  kMfdReaderAborted,              // Leitura abortada
  kMfdReaderOtherError,           // Erro de Leitura
  // Record files: appending to a file, and a whole file to another.
  kAppendTargetNotOpened,      // 55
  kAppendLengthNotWritten,     // 56
  kAppendDataNotWritten,       // 57
  kAppendFileSourceNotOpened,  // 58
  kAppendFileSourceNotRead,    // 59
  kAppendFileSourceEmpty,      // 60
  kAppendFileFailed,           // 61
  // Record readers: a record out of a dump.
  kRecordFileNotOpened,        // 62
  kRecordLengthBeforeNotRead,  // 63
  kRecordFileEndsBefore,       // 64
  kRecordNotSkipped,           // 65
  kRecordLengthNotRead,        // 66
  kRecordFileEndsInLength,     // 67
  kRecordPayloadNotRead,       // 68
  kRecordPayloadShort,         // 69
  kRecordTargetNotCreated,     // 70
  kRecordTargetNotWritten,     // 71
  // The MFD image header.
  kMfdHeaderNotOpened,         // 88
  kMfdHeaderNotReadOrWritten,  // 89
  // The type-E frame.
  kTypeEPathsRefused,   // 94
  kTypeEMemoryUnknown,  // 47
  // The type-E file of a fiscal memory.
  kMfRunRecordNotRead,      // 88
  kMfRunImageNotExtracted,  // 73
  kMfRunNoDecoder,          // 7
  kMfRunDecodingFailed,     // 8
  kMfRunAssemblyFailed,     // 9
  kMfRunFileNotCopied,      // 83a
  kMfRunNotSealed,          // 83b
  // The type-E file of a detail tape.
  kMfdRunPathTooLong,           // 94
  kMfdRunPart1NotExtracted,     // 74
  kMfdRunPart2NotExtracted,     // 75
  kMfdRunPart1NotLaid,          // 14
  kMfdRunPart2NotLaid,          // 15
  kMfdRunMfdTemplateNotCopied,  // 16
  kMfdRunAtoTemplateNotCopied,  // 17
  kMfdRunDecodingFailed,        // 23b
  kMfdRunRecordsNotCopied,      // 18
  kMfdRunNotSealed,             // 84
  // The type-E file of a Z reduction.
  kRzRunZTemplateNotCopied,    // 44
  kRzRunAtoTemplateNotCopied,  // 45
  kRzRunDecodingFailed,        // 954
  kRzRunRecordsNotCopied,      // 46
  kRzRunNotSealed,             // 86
  // The type-E file of both memories (TDM).
  kTdmMfRunFailed,        // 81
  kTdmWorkingCopyFailed,  // 90
  kTdmMfdRunFailed,       // 82
  kTdmMfPartNotOpened,    // 29
  kTdmMergedNotWritten,   // 30
  kTdmMfdPartNotOpened,   // 31
  kTdmNotSealed,          // 85
  // The database decoder.
  kDbDecoderNotLoaded,     // 100
  kDbDecoderSetUpRefused,  // no Setup Decoder
  // The Z reduction by barcode.
  kZScanCopyNotCreated,    // 277
  kZScanCopyNotWritten,    // 278
  kZScanNotUnpacked,       // 79
  kZScanUnpackedNotRead,   // 80
  kZScanNoPrinterTag,      // 981
  kZScanRzFileNotWritten,  // 82
  kZScanRzFileNotSealed,   // 90
  kZScanTypeEFailed,       // 91
  // The mirror of a fiscal memory.
  kMfMirrorBlockNotRead,       // 188
  kMfMirrorImageNotExtracted,  // 173
  kMfMirrorNoConversion,       // 177
  kMfMirrorConversionFailed,   // 8
  kMfMirrorNotSealed,          // 91
  // The mirror of a detail tape.
  kMfdMirrorPart1NotExtracted,     // 48
  kMfdMirrorPart2NotExtracted,     // 49
  kMfdMirrorIntervalNotStamped,    // 190
  kMfdMirrorPart1NotLaid,          // 50
  kMfdMirrorPart2NotLaid,          // 51
  kMfdMirrorMfdTemplateNotCopied,  // 52
  kMfdMirrorAtoTemplateNotCopied,  // 53
  kMfdMirrorTextNotCopied,         // 54
  kMfdMirrorNotSealed,             // 92
};

// The places whose result is the failing step's own, passed on (a download of
// both memories gives its failing half's result).
enum class PassedOnCode : unsigned char {
  kBothDownloadMfHalfFailed,   // 76
  kBothDownloadMfdHalfFailed,  // 77
};

// The boxes shown as their whole text, every time, also after another report.
enum class ErrorBox : unsigned char {
  kMfdRunComError,                // Erro 23a
  kRzRunComError,                 // Erro 953
  kMfdMirrorComError,             // Erro 23
  kDetailTapeOutOfTechnicalMode,  // Coloque o ECF em MIT!
};

// One of the three kinds of entry, as the rows hold it.
struct FailureEntry {
  enum class Kind : unsigned char { kCode, kPassedOn, kBox };
  constexpr FailureEntry(FailureCode code) : kind(Kind::kCode), index(static_cast<unsigned char>(code)) {}
  constexpr FailureEntry(PassedOnCode code) : kind(Kind::kPassedOn), index(static_cast<unsigned char>(code)) {}
  constexpr FailureEntry(ErrorBox box) : kind(Kind::kBox), index(static_cast<unsigned char>(box)) {}
  friend constexpr bool operator==(FailureEntry, FailureEntry) = default;

  Kind kind;
  unsigned char index;  // the enumerator's value
};

// The result of a row whose place passes on the failing step's own.
inline constexpr int kPassedOn = -1;

// What a place's report shows and hands on: the code after "Erro " (for a
// box, its whole text; Windows-1252) and the row's result (kPassedOn: the
// failing step's own). The rest of a row is in base/failure_code_table.h.
struct FailureReport {
  const char* code;
  int result;
};
FailureReport ReportOf(FailureEntry entry);

}  // namespace kelvor
