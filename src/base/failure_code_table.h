// The table of failure codes: a row for every entry of base/failure_codes.h
// with everything said of its place, and what the exports' results mean.
// kelvor explain and the suite read it whole (FailureCodeRows()); the library
// itself keeps only each row's code and result (failure_codes.cc), which it
// takes from this table when it is compiled, so that the explanations and the
// names of the tests are no part of libkelvor.so.
#pragma once

#include <span>

#include "base/failure_codes.h"

namespace kelvor {

// What kelvor explain and the suite read of the table.
struct FailureCodeRow {
  // The key of the row: one enumerator of FailureCode, PassedOnCode or ErrorBox, turned into a
  // kind and an index within that kind. Tell places apart by this field and not by code, because
  // the shown code repeats: "88" stands both for kMfdHeaderNotOpened and for kMfRunRecordNotRead,
  // and "94" both for kTypeEPathsRefused and for kMfdRunPathTooLong. RowsAreTheEntries() checks
  // kind and index against the position of the row.
  FailureEntry entry;
  // What the message shows after "Erro " (Windows-1252, the bytes shown); for
  // a box, its whole text.
  const char* code;
  // The value the place hands its caller (kPassedOn: the failing step's own);
  // for a box, the value its place returns (the box of the technical mode:
  // the print-out counts as done, the export gives 0).
  int result;
  // Written by hand and checked by nothing in this header, so a place that moves to another source
  // file needs its row changed too. It names the file where the failure itself is reported, not
  // the step around it: a record that cannot be read during a mirror stands under
  // record_reader.cc, and the step's own code has a second row under mf_mirror.cc or
  // mfd_mirror.cc.
  const char* source;   // the source file of the place, "src/..."
  // The names are spelled exactly as in ResultMeaning::exportName, so a value found in gives can
  // be looked up for the same export in kResults. Rows of one step share a constant from below;
  // the mirrors and the print-out write their single export out. A change to this list usually
  // needs the same change in gives, whose groups have to cover the same exports.
  const char* exports;  // who reaches it: the exports whose calls run through it, "EXPORT, EXPORT..."
  // A phrase without a capital or a full stop, so that it can stand inside a sentence. Rows of one
  // step repeat it word for word (the ten results of the MFD reader differ only in the remark in
  // brackets or in the loading), so a new wording has to be carried through all rows of that step.
  const char* step;     // the step of those exports ("the MFD half", "the dump file")
  // What the exports give when this place fails: "GROUP; GROUP...", each
  // GROUP "EXPORT, EXPORT...: VALUE, VALUE..." or, for every export of the
  // row, just its values; a VALUE is a result ("r": the failing half's own),
  // with " (memory 0 and 2)" when only the type-E generation of those
  // memories gives it. Not always the row's result: a step around the place
  // may report a code and a result of its own.
  const char* gives;
  // UTF-8, whereas code holds Windows-1252 bytes: "Binários" stands here as it is, but "Intervalo
  // inv\xE1lido" is escaped there, and the two cannot go to one output without converting the
  // code. An escape in code takes in all hex digits that follow it; "\xE1l" ends at the l, but a
  // letter from a to f there would be swallowed unless the literal is split.
  const char* failed;  // what failed there, in words (UTF-8, as kelvor prints it)
  // Many rows point at one shared text from the constants below, so changing such a constant
  // changes the advice of all its rows at once. When the advice fits only one place it is written
  // out in the row. The commands quoted in it (kelvor records, kelvor verify, kelvor type-e) are
  // plain text here and have to follow a change in the commands themselves.
  const char* todo;    // what the user can do about it (UTF-8)
  // Only a string: the compiler does not see whether such a test exists, so renaming a test means
  // changing it here as well. One test may stand in many rows, since a test can walk through
  // several failures in turn; MfdReaderTest.FailedReadingShowsTheReadersMessage serves every
  // message the MFD reader has for a result of its own.
  const char* test;    // the test that reaches the place through a fault, "Suite.Name"
};

// What a result of an export means, and what to do about it.
struct ResultMeaning {
  // One single name, never a list as in FailureCodeRow::exports. Together with result it forms the
  // key of the row, and each pair stands in kResults once. GeraRegistrosTipoE and
  // GeraRegistrosTipoE_linha therefore have rows of their own with the same words, and a change to
  // one of them belongs in the other as well.
  const char* exportName;
  // The number means something only together with exportName. A 5 is an unreadable memory image
  // for Open, a scanner library that cannot be loaded for LeituraRZ, and a failed file step for
  // GeraEspelhos. A 0 has no row, and neither has the 7 of kDbDecoderNotLoaded, because the
  // exports around that place give 3.
  int result;
  // Where one result has several causes the text names them all, since the number alone does not
  // tell them apart: a 3 of ImprimeLeituraX is either a missing answer or a model without the
  // command. For results that come with a box it names only the kinds of step and leaves the exact
  // place to the box's code.
  const char* meaning;  // what the result says, in words (UTF-8)
  // For failures that show a box this mostly sends the user on to the code of that box, whose row
  // in kRows has the precise advice. Results without a box, such as the 8 of a model without a
  // detail tape, have to carry the whole advice here.
  const char* todo;     // what the user can do (UTF-8)
};

namespace failure_code_rows {


// Who reaches a place: the exports whose calls run through it, as the user
// calls them (LeBinarioMF runs the MF download, LeituraRZ the scan's payloads).
inline constexpr const char* kMfDownload = "DownloadMemorias, LeBinarioMF";
// LeBinarioMF is missing because it runs the fiscal-memory half only. The rows of the MFD reader
// and the two passed-on rows of the download of both memories use this list too: a download with
// both halves can be asked for only through DownloadMemorias. With a single export in the row,
// gives needs no group names and is just the value.
inline constexpr const char* kMfdDownload = "DownloadMemorias";
// For the rows of the codes 55 to 57. Every export that produces a file gets here, if only to
// append the EAD line at the end, so the list spans downloads, mirrors, type-E files and scans.
// The two literals are joined by the compiler; the ", " at the end of the first one keeps
// GeraRegistrosTipoE_linha and ScanPDF417_CallBackFunc apart. kAppendingGives has to name the same
// eight exports.
inline constexpr const char* kAppending =
    "DownloadMemorias, LeBinarioMF, GeraEspelhoLMF, GeraEspelhos, GeraRegistrosTipoE, GeraRegistrosTipoE_linha, "
    "ScanPDF417_CallBackFunc, LeituraRZ";
// The exports that take a finished dump as input and read records out of it: the two mirrors and
// the two type-E exports. The downloads are not here because they write records, and the scan is
// not because it starts from a payload, not from a dump. Used with kRecordReadingGives in the rows
// of the codes 62 to 71.
inline constexpr const char* kRecordReading = "GeraEspelhoLMF, GeraEspelhos, GeraRegistrosTipoE, GeraRegistrosTipoE_linha";
// The stamp goes into the header of an MFD image only, so GeraEspelhoLMF, which works on a fiscal
// memory, is not in the list. GeraEspelhos stamps the interval asked for into mfd1.bin; the type-E
// exports stamp the fiscal memory's period into the working copy of a TDM. The steps around both
// report 3 (the codes 190 and 90), so these rows give a plain "3".
inline constexpr const char* kHeaderStamp = "GeraEspelhos, GeraRegistrosTipoE, GeraRegistrosTipoE_linha";
// The two exports share the same generation, so their results do not differ and the values of such
// rows need no group names. Used for the checks of the arguments and for the MF, MFD and TDM runs;
// the run of a Z reduction has the longer list kRzTypeE because the scan reaches it as well.
inline constexpr const char* kTypeE = "GeraRegistrosTipoE, GeraRegistrosTipoE_linha";
// There are two ways into the run of a Z reduction: memory 3 of the type-E exports, with an RZ
// file given, and the scan, which makes the type-E file right after it has sealed its RZ file. The
// same failure gives a different result on each way, which is what kRzRunGives spells out.
inline constexpr const char* kRzTypeE = "GeraRegistrosTipoE, GeraRegistrosTipoE_linha, ScanPDF417_CallBackFunc, LeituraRZ";
// kRzTypeE and GeraEspelhos besides, since the detail-tape mirror is decoded by KelvorD.so too.
// GeraEspelhoLMF stays out: its conversion runs in libKelvorDec.so. The row for a decoder that
// cannot be loaded has the result 7, but all five exports turn it into 3, so both rows with this
// list give "3".
inline constexpr const char* kDbDecoder =
    "GeraRegistrosTipoE, GeraRegistrosTipoE_linha, GeraEspelhos, ScanPDF417_CallBackFunc, LeituraRZ";
// A payload is worked through in ScanPDF417_CallBackFunc, and LeituraRZ gets there through the
// scanner. The callback reports the result of the failing step, while LeituraRZ only reports
// whether some payload went through all its steps. The two can therefore give different values for
// one failure, see kScanStepGives.
inline constexpr const char* kScan = "ScanPDF417_CallBackFunc, LeituraRZ";

// What the exports give when a place fails whose value they do not pass on:
// the step around it reports its own code, unseen, and its own result; within
// a TDM (memory 2) the MF and MFD runs are such steps, and so is the RZ
// run within the scan's callback.
inline constexpr const char* kAppendingGives =
    "GeraRegistrosTipoE, GeraRegistrosTipoE_linha: 5, 3 (memory 2); DownloadMemorias, LeBinarioMF, GeraEspelhoLMF, "
    "GeraEspelhos, ScanPDF417_CallBackFunc, LeituraRZ: 3";
// The reader's own result, 3, is replaced by the step that asked for the record. In GeraEspelhoLMF
// that step has the code 188 or 173 and gives 5; in GeraEspelhos it is 48 or 49 and gives 3. A
// type-E file of memory 0 gives 5 through 88 or 73; in a TDM that 5 is replaced once more by the 3
// of kTdmMfRunFailed.
inline constexpr const char* kRecordReadingGives =
    "GeraEspelhoLMF: 5; GeraEspelhos: 3; GeraRegistrosTipoE, GeraRegistrosTipoE_linha: 5 (memory 0 and 1), 3 "
    "(memory 2)";
// For the steps of the MF run whose row has the result 5 (the codes 88, 73, 83a and 83b). Run
// alone, the 5 reaches the caller; as the first half of a TDM it ends in kTdmMfRunFailed, which
// gives 3. Steps of this run that give 3 themselves, such as 7 or 8, need no such text, because
// the TDM leaves the number the same.
inline constexpr const char* kMfRunGives = "5 (memory 0), 3 (memory 2)";
// The same for the MFD run, whose result the TDM replaces through kTdmMfdRunFailed. Take the code
// 14: memory 1 gives the row's own 5, memory 2 shows 14 first and gives the 3 of the code 82. The
// steps of this run with the result 3 (94, 23b and the box "Erro 23a") have a plain "3" in their
// rows.
inline constexpr const char* kMfdRunGives = "5 (memory 1), 3 (memory 2)";
// For the steps of the RZ run with the result 5 (the codes 44, 45, 46 and 86). The type-E exports
// hand it on as it is, since a Z reduction is no part of a TDM. Within a scan the step around the
// run is kZScanTypeEFailed, which reports 3, and LeituraRZ gives 3 because the payload did not go
// through.
inline constexpr const char* kRzRunGives =
    "GeraRegistrosTipoE, GeraRegistrosTipoE_linha: 5; ScanPDF417_CallBackFunc, LeituraRZ: 3";
// For the scan's steps with the result 5, from the work copy (277) to the writing of the RZ file
// (82). The callback gives that 5 itself. LeituraRZ gives 3 when no payload went through, whatever
// the step was; its own 5 means something else, a scanner library that cannot be loaded. The later
// steps 90 and 91 have the result 3, so both exports agree there.
inline constexpr const char* kScanStepGives = "ScanPDF417_CallBackFunc: 5; LeituraRZ: 3";

// What to do about the same causes at many places.
inline constexpr const char* kMakeWorkFolder =
    "Create the folder \"Arquivos de Trabalho\" in the current directory (mkdir \"Arquivos de Trabalho\"), make it "
    "writable and free disk space; then run the command again.";
// For writes that failed on a file which could be opened or had been made by an earlier step: the
// folder is there, so the advice is about space and about the file changing meanwhile. Places
// where the file could not be created at all use one of the folder texts instead.
inline constexpr const char* kFreeDisk =
    "Free disk space (df -h . shows it) and check that the file was not moved, deleted or made read-only while the "
    "command ran; then run the command again.";
// For the loading of KelvorD.so and for the copies of its templates. Both are looked for in the
// current directory, which is why the advice names that directory and not the one of libkelvor.so.
// All three templates are listed although one run needs only two of them: Template_MFD.mdb or
// Template_Z.mdb, and in either case Template_Ato_COTEPE_17.mdb.
inline constexpr const char* kDecoderFiles =
    "Put the database decoder KelvorD.so and its templates Template_MFD.mdb, Template_Z.mdb and "
    "Template_Ato_COTEPE_17.mdb in the current directory (or run kelvor in the folder that holds them), and keep "
    "\"Arquivos de Trabalho\" writable.";
// For records that could not be read or taken out. The parts are listed in the order of their
// record numbers, so they explain the numbers in the messages: record 1 of an MF dump is the
// printer block, 2 the interval and 3 the image. An MFD dump has two EAD lines because one is made
// over its three parts and another over the whole file.
inline constexpr const char* kCheckDump =
    "Check the dump's path and that it is a whole dump of the right kind: kelvor records FILE lists its records "
    "(an MF dump: the printer block, the interval, the image and its EAD line; an MFD dump: three parts and two "
    "EAD lines) and kelvor verify FILE checks its seal. Download it again when it is cut short.";
// Used where the finished type-E file is copied into the folder, and also by the merge of a TDM
// (the codes 29 to 31), which reads both halves from this folder and writes the combined file
// there. A row may name a second cause, such as a decoder that wrote no records; this text covers
// the folder only.
inline constexpr const char* kTypeEFolder =
    "Create the folder \"Arquivos TXT Formatados\" in the current directory, make it writable and free disk space; "
    "then run the command again.";
// Used by the detail-tape mirror (the code 54). The fiscal-memory mirror has its own text in the
// row of kMfMirrorConversionFailed: there the decoder library writes the mirror into the folder
// itself, so a missing folder and a failed conversion look the same and the advice has to cover
// the dump as well.
inline constexpr const char* kMirrorFolder =
    "Create the folder \"Arquivos TXT Espelho\" in the current directory, make it writable and free disk space; "
    "then run the command again.";
// For the folder that takes the dumps of both memories and the RZ files of the scan. The á is
// written as it is, so this header has to stay UTF-8: the user is meant to copy the mkdir command,
// and another encoding would make a folder with another name.
inline constexpr const char* kDumpFolder =
    "Create the folder \"Arquivos Binários\" in the current directory (mkdir \"Arquivos Binários\"), make it writable "
    "and free disk space; then run the command again.";
// The file is complete except for its signature and stays where it was made; nothing is deleted,
// so the user has to be told that it is not to be used. Shared by the seals of dumps, RZ files,
// type-E files and mirrors, which is why it names no folder. The box before it, one of 55 to 57,
// tells what went wrong in the append.
inline constexpr const char* kSealTodo =
    "Free disk space and run the command again: the file is left without its EAD line, so kelvor verify refuses it "
    "and it must not be handed on.";
// Only for kMfdReaderOtherError, the row for every result of the MFD reader that has no message of
// its own. Nothing is known about the cause there, so the advice stays general; the results 1 to 7
// and 50 have advice that fits their cause.
inline constexpr const char* kReaderTodo =
    "This is the MFD reader's own message. Check that the printer is on, idle and connected, and download again.";
// For the failures of KelvorD.so itself: the detail-tape decoding that reports failure (23b) and
// the three boxes for an error raised in a decoding. The failures of libKelvorDec.so have texts of
// their own that name that library, and a Z reduction that cannot be decoded (954) is told to scan
// again instead.
inline constexpr const char* kDecodingTodo =
    "Check that the dump is whole and unchanged (kelvor verify FILE) and that KelvorD.so and its templates are the "
    "maker's matching versions; a damaged memory image cannot be decoded.";

// The places, grouped by the step they belong to (kelvor explain --all shows
// them grouped by their exports, in this order).
inline constexpr FailureCodeRow kRows[] = {
    // DownloadMemorias, the fiscal memory.
    {FailureCode::kMfDownloadModelUnknown, "150", 4, "src/acquisition/download.cc", kMfDownload,
     "the fiscal-memory (MF) download, asking the model", "4",
     "The printer's answer to the model query on the serial port named no known model (QT270, QT240, QT3000 or "
     "QT380 for the printers that are asked), or it did not answer within about a second.",
     "Check that the printer is on, idle and connected, that --model names this printer and that no other program "
     "talks to the port; then download again.",
     "DownloadCodesTest.EachStepReportsItsCodeAfterTheInnermostOne"},
    {FailureCode::kMfDownloadDumpNotCreated, "1", 3, "src/acquisition/download.cc", kMfDownload,
     "the fiscal-memory (MF) download, creating the dump file", "3",
     "The empty memory dump file could not be created in the folder \"Arquivos Binários\" of the current directory: "
     "the folder is missing or not writable, the disk is full, or something stands at the dump's name already (a "
     "dump of the same printer made in the same second, a link, a folder).",
     kDumpFolder, "DownloadTest.MfDownloadFailureCodes"},
    {FailureCode::kMfDownloadReadingFailed, "2", 3, "src/acquisition/download.cc", kMfDownload,
     "the fiscal-memory (MF) download, reading the memory", "3",
     "The maker's decoder library (libKelvorDec.so) did not read the fiscal memory from the printer: it reported a "
     "failure, or it made no progress in 150 polls (about 30 seconds) and the reading was given up. The dump file "
     "left in \"Arquivos Binários\" holds nothing.",
     "Check the cable, that the printer is on and idle (no receipt open, no menu), and that no other program holds "
     "the port; delete the empty dump file and download again.",
     "DownloadTest.MfReadingThatNeverProgressesGivesUpAfter150Polls"},
    {FailureCode::kMfDownloadIntervalNotAppended, "87", 3, "src/acquisition/download.cc", kMfDownload,
     "the fiscal-memory (MF) download, the interval record", "3",
     "The interval record (the kind, first and last asked for) could not be appended to the new dump file in "
     "\"Arquivos Binários\": the file is gone or not writable, or the disk is full.",
     kFreeDisk, "DownloadCodesTest.EachStepReportsItsCodeAfterTheInnermostOne"},
    {FailureCode::kMfDownloadImageNotAppended, "3", 3, "src/acquisition/download.cc", kMfDownload,
     "the fiscal-memory (MF) download, appending the image", "3",
     "The fiscal-memory image that the decoder library left in \"Arquivos de Trabalho/mf.bin\" could not be appended "
     "to the dump file: mf.bin is missing, empty or unreadable, or the dump cannot be written.",
     "Check that \"Arquivos de Trabalho\" exists and is writable, free disk space, and download again.",
     "DownloadCodesTest.EachStepReportsItsCodeAfterTheInnermostOne"},
    {FailureCode::kMfDownloadBlockNotPrepended, "87a", 3, "src/acquisition/download.cc", kMfDownload,
     "the fiscal-memory (MF) download, putting the printer block in front", "3",
     "The printer block (the model and identification) could not be put in front of the dump file: the work file "
     "\"Arquivos de Trabalho/tmp.bin\" cannot be written, or the dump cannot be read or replaced.",
     kMakeWorkFolder, "DownloadTest.MfDownloadFailureCodes"},
    {FailureCode::kMfDownloadNotSealed, "4", 3, "src/acquisition/download.cc", kMfDownload,
     "the fiscal-memory (MF) download, sealing the dump", "3",
     "The EAD line (the signature) could not be appended to the finished dump file in \"Arquivos Binários\": the "
     "file is gone or cannot be written.",
     kSealTodo, "DownloadCodesTest.EachStepReportsItsCodeAfterTheInnermostOne"},

    // DownloadMemorias, the detail-tape memory.
    {FailureCode::kMfdDownloadDumpNotCreated, "5", 3, "src/acquisition/download.cc", kMfdDownload,
     "the detail-tape (MFD) download, creating the dump file", "3",
     "The empty memory dump file could not be created in the folder \"Arquivos Binários\" of the current directory: "
     "the folder is missing or not writable, the disk is full, or something stands at the dump's name already (a "
     "dump of the same printer made in the same second, a link, a folder).",
     kDumpFolder, "DownloadCodesTest.EachStepReportsItsCodeAfterTheInnermostOne"},
    {FailureCode::kMfdDownloadReadingFailed, "6", 3, "src/acquisition/download.cc", kMfdDownload,
     "the detail-tape (MFD) download, reading the memory", "3",
     "The MFD reader (DLL_LeituraMFDBin.so) did not deliver the detail-tape memory: it could not be loaded, it "
     "reported an error (its own message is the box shown first), it named no part files, or its part files could "
     "not be appended to the dump. The dump file left in \"Arquivos Binários\" is unfinished.",
     "Look up the box shown first (kelvor explain \"TEXT\"); check that DLL_LeituraMFDBin.so stands beside "
     "libkelvor.so, the cable and the port; delete the unfinished dump and download again.",
     "DownloadTest.MfdReaderWithoutAPartNameShowsNoStaleError"},
    {FailureCode::kMfdDownloadNotSealed, "89", 3, "src/acquisition/download.cc", kMfdDownload,
     "the detail-tape (MFD) download, sealing the dump", "3",
     "The EAD line over the whole detail-tape dump could not be appended: the dump file in \"Arquivos Binários\" is "
     "gone or cannot be written. The seal over its three parts was taken off again, so the dump does not pass for a "
     "finished one.",
     kSealTodo, "DownloadCodesTest.EachStepReportsItsCodeAfterTheInnermostOne"},
    {PassedOnCode::kBothDownloadMfHalfFailed, "76", kPassedOn, "src/acquisition/download.cc", kMfdDownload,
     "the download of both memories, the fiscal-memory half", "r",
     "The fiscal-memory (MF) half failed, and the detail-tape half was not tried. The box shown first names the "
     "step; the result is the MF half's own.",
     "Look up the box shown first (kelvor explain CODE) and the result (kelvor explain DownloadMemorias RESULT).",
     "DownloadCodesTest.EachStepReportsItsCodeAfterTheInnermostOne"},
    {PassedOnCode::kBothDownloadMfdHalfFailed, "77", kPassedOn, "src/acquisition/download.cc", kMfdDownload,
     "the download of both memories, the detail-tape half", "r",
     "The fiscal-memory dump was made, but the detail-tape (MFD) half failed. The box shown first names the step; "
     "the result is the MFD half's own.",
     "Look up the box shown first (kelvor explain CODE) and the result (kelvor explain DownloadMemorias RESULT); "
     "download the detail tape alone (memory 1) once it is mended.",
     "DownloadCodesTest.EachStepReportsItsCodeAfterTheInnermostOne"},

    // The MFD reader: its library, then its own message for each of its results.
    {FailureCode::kMfdReaderNotLoaded, "72", 3, "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, loading the MFD reader", "3",
     "The MFD reader library DLL_LeituraMFDBin.so could not be loaded (it is neither in the folder of libkelvor.so, "
     "nor in the current directory, nor on the system's library path, or a library it needs is missing), or it "
     "lacks one of DLL_ReadMFDBin, DLL_GetMFDFileName and DLL_ConfigParameters.",
     "Install the maker's DLL_LeituraMFDBin.so beside libkelvor.so or in the current directory; ldd "
     "DLL_LeituraMFDBin.so shows a library it misses.",
     "MfdReaderTest.ReaderThatCannotBeLoaded"},
    {FailureCode::kMfdReaderCommunication, "Erro de comunica\xE7\xE3o", 3, "src/acquisition/mfd_reader.cc",
     kMfdDownload, "the detail-tape (MFD) download, the MFD reader (its result 1)", "3",
     "Communication with the printer over the serial port failed while the MFD reader read the detail tape.",
     "Check the cable and its plugs, that the printer is on and idle, and that the port is the printer's (COMn is "
     "/dev/ttyS(n-1) unless KELVOR_COMn names the device, e.g. KELVOR_COM1=/dev/ttyUSB0); then download again.",
     "MfdReaderTest.FailedReadingShowsTheReadersMessage"},
    {FailureCode::kMfdReaderDamaged, "MFD Danificada", 3, "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (its result 2)", "3",
     "The printer's detail-tape memory (MFD) is damaged: the reader could not make sense of what it holds.",
     "The printer needs service: call the maker's authorised technician. The memory cannot be read from here.",
     "MfdReaderTest.FailedReadingShowsTheReadersMessage"},
    {FailureCode::kMfdReaderFilesNotCreated, "Erro ao criar arquivos", 3, "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (its result 3)", "3",
     "The MFD reader could not create its files: the folders \"mfd\" and \"bin\" in the current directory and the "
     "files in them.",
     "Make the current directory writable, free disk space, remove \"mfd\" and \"bin\" when a file stands in their "
     "place, and download again.",
     "MfdReaderTest.FailedReadingShowsTheReadersMessage"},
    {FailureCode::kMfdReaderNoData, "MFD n\xE3o cont\xE9m dados", 3, "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (its result 4)", "3",
     "The detail-tape memory holds no data for what was asked: nothing was recorded in the interval, or nothing at "
     "all.",
     "Ask for counters or dates that the printer has recorded, or download the whole memory (no interval).",
     "MfdReaderTest.FailedReadingShowsTheReadersMessage"},
    {FailureCode::kMfdReaderBadInterval, "Intervalo inv\xE1lido", 3, "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (its result 5)", "3",
     "The MFD reader refused the interval (the kind, first and last given): it is no range it can read.",
     "Give first and last in the form the kind asks for (kind 1: counters; otherwise dates), the first not after "
     "the last; or download the whole memory without an interval.",
     "MfdReaderTest.FailedReadingShowsTheReadersMessage"},
    {FailureCode::kMfdReaderPrinterUnidentified, "Impressora n\xE3o identificada", 3, "src/acquisition/mfd_reader.cc",
     kMfdDownload, "the detail-tape (MFD) download, the MFD reader (its result 6)", "3",
     "The MFD reader could not identify the printer on the port.",
     "Check that the printer on the port is the one --model names and has a detail-tape memory (QT510, \"QT510 "
     "USB\", QT3300E, the QT910 and ORLA models), and that it answers (kelvor --port COMn --model MODEL "
     "identification).",
     "MfdReaderTest.FailedReadingShowsTheReadersMessage"},
    {FailureCode::kMfdReaderPortNotOpened, "Erro ao abrir Porta Serial", 3, "src/acquisition/mfd_reader.cc",
     kMfdDownload, "the detail-tape (MFD) download, the MFD reader (its result 7)", "3",
     "The MFD reader could not open the serial port: the device is missing, held by another program, or not yours "
     "to open.",
     "Check that the device exists (COMn is /dev/ttyS(n-1) unless KELVOR_COMn names another, e.g. "
     "KELVOR_COM1=/dev/ttyUSB0), that no other program holds it, and that you may open it (the group dialout).",
     "MfdReaderTest.FailedReadingShowsTheReadersMessage"},
    {FailureCode::kMfdReaderAborted, "Leitura abortada", 3, "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (its result 50)", "3",
     "The reading was aborted before it ended, at the printer or by the reader.",
     "Download again and let the reading run to its end; do not use the printer or unplug it meanwhile.",
     "MfdReaderTest.FailedReadingShowsTheReadersMessage"},
    {FailureCode::kMfdReaderOtherError, "Erro de Leitura", 3, "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (any other result)", "3",
     "The MFD reader failed with a result it has no message for.", kReaderTodo,
     "MfdReaderTest.FailedReadingShowsTheReadersMessage"},

    // Record files: appending to a file, and a whole file to another.
    {FailureCode::kAppendTargetNotOpened, "55", 3, "src/records/record_file.cc", kAppending,
     "the append to a file (a record of a dump, or the EAD line that seals a produced file)", kAppendingGives,
     "The file to append to could not be opened: the produced file (a dump, mirror, type-E or RZ file) is gone or "
     "not writable, or the work file \"Arquivos de Trabalho/tmp.bin\" cannot be created. The system's text after "
     "the code says why (kelvor seal reports it too).",
     "Check that \"Arquivos de Trabalho\", \"Arquivos Binários\", \"Arquivos TXT Formatados\" and \"Arquivos TXT "
     "Espelho\" exist in the current directory and are writable, and that no file was moved while the command ran; "
     "free disk space.",
     "RecordFileTest.AppendToFileFailureCodes"},
    {FailureCode::kAppendLengthNotWritten, "56", 3, "src/records/record_file.cc", kAppending,
     "the append to a file (a record of a dump, or the EAD line that seals a produced file)", kAppendingGives,
     "The 4-byte length of a record could not be written to the file appended to (the disk is full, or the write "
     "failed); the file was put back as it was.",
     kFreeDisk, "RecordFileTest.AppendToFileFailureCodes"},
    {FailureCode::kAppendDataNotWritten, "57", 3, "src/records/record_file.cc", kAppending,
     "the append to a file (a record of a dump, or the EAD line that seals a produced file)", kAppendingGives,
     "The data of a record, or the EAD line, could not be written to the file appended to (the disk is full, or "
     "the write failed); the file was put back as it was.",
     kFreeDisk, "RecordFileTest.AppendToFileFailureCodes"},
    {FailureCode::kAppendFileSourceNotOpened, "58", 3, "src/records/record_file.cc", kMfDownload,
     "the append of a whole file to the dump (the MF image, the MFD parts, the dump behind its printer block)", "3",
     "The file to append could not be opened: \"Arquivos de Trabalho/mf.bin\" (the image the decoder library "
     "leaves), a part file of the MFD reader in the folder \"mfd\", or the dump itself. The system's text after the "
     "code says why.",
     "As a rule the outside reader left no file: look at the box shown before, check that \"Arquivos de Trabalho\" "
     "exists and is writable, and download again.",
     "RecordFileTest.AppendFileToFileFailures"},
    {FailureCode::kAppendFileSourceNotRead, "59", 3, "src/records/record_file.cc", kMfDownload,
     "the append of a whole file to the dump (the MF image, the MFD parts, the dump behind its printer block)", "3",
     "The file to append could not be read (an input/output error), or it is 4 GiB or larger.",
     "Check the disk (dmesg shows input/output errors) and download again.", "RecordFileTest.AppendFileToFileFailures"},
    {FailureCode::kAppendFileSourceEmpty, "60", 3, "src/records/record_file.cc", kMfDownload,
     "the append of a whole file to the dump (the MF image, the MFD parts, the dump behind its printer block)", "3",
     "The file to append is empty: the decoder library or the MFD reader wrote an empty image.",
     "The reading gave nothing: check the printer and the cable, and download again.",
     "RecordFileTest.AppendFileToFileFailures"},
    {FailureCode::kAppendFileFailed, "61", 3, "src/records/record_file.cc", kMfDownload,
     "the append of a whole file to the dump (the MF image, the MFD parts, the dump behind its printer block)", "3",
     "The dump could not be written while a file was appended to it; the box shown first (55, 56 or 57) says how.",
     kFreeDisk, "RecordFileCodesTest.AFailedAppendOfAFileEndsWith61"},

    // Record readers: a record out of a dump.
    {FailureCode::kRecordFileNotOpened, "62", 3, "src/records/record_reader.cc", kRecordReading,
     "the reading of a record of the dump", kRecordReadingGives,
     "The dump file given could not be opened: the path is wrong, the file does not exist, or it is not readable.",
     "Check the path (relative to the current directory) and that the file exists and is readable (ls -l FILE).",
     "RecordReaderTest.FailureCodesOfBothReaders"},
    {FailureCode::kRecordLengthBeforeNotRead, "63", 3, "src/records/record_reader.cc", kRecordReading,
     "the reading of a record of the dump", kRecordReadingGives,
     "The length of a record before the wanted one could not be read (an input/output error).", kCheckDump,
     "RecordReaderTest.FailureCodesOfBothReaders"},
    {FailureCode::kRecordFileEndsBefore, "64", 3, "src/records/record_reader.cc", kRecordReading,
     "the reading of a record of the dump", kRecordReadingGives,
     "The file ends inside or at the length of a record before the wanted one: it holds too few records for a dump "
     "of this kind, or it was cut short.",
     kCheckDump, "RecordReaderTest.FailureCodesOfBothReaders"},
    {FailureCode::kRecordNotSkipped, "65", 3, "src/records/record_reader.cc", kRecordReading,
     "the reading of a record of the dump", kRecordReadingGives,
     "Moving over a record failed: a record's length is damaged (2 GiB or more), or the file cannot be read there.",
     kCheckDump, "RecordReaderTest.FailureCodesOfBothReaders"},
    {FailureCode::kRecordLengthNotRead, "66", 3, "src/records/record_reader.cc", kRecordReading,
     "the reading of a record of the dump", kRecordReadingGives,
     "The wanted record's length could not be read (an input/output error).", kCheckDump,
     "RecordReaderTest.FailureCodesOfBothReaders"},
    {FailureCode::kRecordFileEndsInLength, "67", 3, "src/records/record_reader.cc", kRecordReading,
     "the reading of a record of the dump", kRecordReadingGives,
     "The file ends at or inside the wanted record's length: the record does not exist. As a rule the file is no "
     "dump of the kind asked for (an MFD dump given for an MF dump, an RZ file for a dump), or it was cut short.",
     kCheckDump, "RecordReaderTest.FailureCodesOfBothReaders"},
    {FailureCode::kRecordPayloadNotRead, "68", 3, "src/records/record_reader.cc", kRecordReading,
     "the reading of a record of the dump", kRecordReadingGives,
     "The wanted record's data could not be read (an input/output error).", kCheckDump,
     "RecordReaderTest.FailureCodesOfBothReaders"},
    {FailureCode::kRecordPayloadShort, "69", 3, "src/records/record_reader.cc", kRecordReading,
     "the reading of a record of the dump", kRecordReadingGives,
     "The wanted record is shorter in the file than its length says: the file was cut short (an unfinished "
     "download or copy).",
     kCheckDump, "RecordReaderTest.FailureCodesOfBothReaders"},
    {FailureCode::kRecordTargetNotCreated, "70", 3, "src/records/record_reader.cc", kRecordReading,
     "the copy of a record of the dump into a work file", kRecordReadingGives,
     "The work file that receives the record (mf.bin, mfd1.bin or mfd2.bin in \"Arquivos de Trabalho\") could not be "
     "created: the folder is missing or not writable.",
     kMakeWorkFolder, "RecordReaderTest.ExtractRecordTargetFailures"},
    {FailureCode::kRecordTargetNotWritten, "71", 3, "src/records/record_reader.cc", kRecordReading,
     "the copy of a record of the dump into a work file", kRecordReadingGives,
     "Writing the work file that receives the record failed (the disk is full); the file was deleted.", kFreeDisk,
     "RecordReaderTest.ExtractRecordTargetFailures"},

    // The MFD image header.
    {FailureCode::kMfdHeaderNotOpened, "88", 3, "src/typee/mfd_header.cc", kHeaderStamp,
     "the stamping of an interval into the MFD image's header", "3",
     "The MFD image could not be opened for reading and writing: \"Arquivos de Trabalho/mfd1.bin\" for the mirror, "
     "the working copy of the MFD dump in \"Arquivos de Trabalho/tdm\" for a TDM type-E file.",
     kMakeWorkFolder, "PatchMfdHeaderTest.Failures"},
    {FailureCode::kMfdHeaderNotReadOrWritten, "89", 3, "src/typee/mfd_header.cc", kHeaderStamp,
     "the stamping of an interval into the MFD image's header", "3",
     "The image's 256-byte header could not be read (the image is shorter: it is no MFD image) or written back.",
     "Give a whole MFD dump (kelvor records FILE lists its records) and free disk space; then run again.",
     "PatchMfdHeaderTest.Failures"},

    // The type-E frame.
    {FailureCode::kTypeEPathsRefused, "94", 3, "src/typee/type_e.cc", kTypeE,
     "the type-E generation, checking its arguments", "3",
     "Both dump paths are empty, or one is longer than 259 characters.",
     "Give the dump the memory needs: 0 an MF dump (kelvor type-e 0 --mf DUMP.MF), 1 an MFD dump (--mfd), 2 both, "
     "3 an RZ file (--rz); run in the dump's folder when its path is long.",
     "TypeETest.TheArgumentsAreCheckedAroundTheDecoderLoading"},
    {FailureCode::kTypeEMemoryUnknown, "47", 3, "src/typee/type_e.cc", kTypeE,
     "the type-E generation, choosing the memory", "3", "The memory is none of 0 to 3.",
     "Give memory 0 (fiscal memory), 1 (detail tape), 2 (both, TDM) or 3 (a Z reduction).",
     "TypeETest.TheArgumentsAreCheckedAroundTheDecoderLoading"},

    // The type-E file of a fiscal memory.
    {FailureCode::kMfRunRecordNotRead, "88", 5, "src/typee/type_e.cc", kTypeE,
     "the type-E generation of a fiscal memory (MF), reading the dump", kMfRunGives,
     "Record 1 (the printer block) or record 2 (the interval) of the MF dump could not be read; the record "
     "reader's code (62 to 69) is the box shown first.",
     kCheckDump, "TypeETest.MfFailureCodes"},
    {FailureCode::kMfRunImageNotExtracted, "73", 5, "src/typee/type_e.cc", kTypeE,
     "the type-E generation of a fiscal memory (MF), taking out its image", kMfRunGives,
     "Record 3 (the fiscal-memory image) of the MF dump could not be copied into \"Arquivos de Trabalho/mf.bin\"; "
     "the record reader's code (62 to 71) is the box shown first.",
     kCheckDump, "TypeETest.MfFailureCodes"},
    {FailureCode::kMfRunNoDecoder, "7", 3, "src/typee/type_e.cc", kTypeE,
     "the type-E generation of a fiscal memory (MF), choosing the decoder", "3",
     "The model named in the dump has no fiscal-memory decoder: the name is unknown or \"Nenhum\", or the model is a "
     "QT260.",
     "No type-E file can be made of this model's fiscal memory. kelvor records FILE shows the dump; check that it "
     "is the printer's dump you meant.",
     "TypeETest.TheModelChoosesTheDecoder"},
    {FailureCode::kMfRunDecodingFailed, "8", 3, "src/typee/type_e.cc", kTypeE,
     "the type-E generation of a fiscal memory (MF), decoding", "3",
     "The maker's decoder library (libKelvorDec.so) failed to turn the fiscal-memory image into type-E records.",
     "Check that the dump is whole and unchanged (kelvor verify FILE) and that the decoder library is the maker's "
     "current one; a damaged memory image cannot be decoded.",
     "TypeETest.MfFailureCodes"},
    {FailureCode::kMfRunAssemblyFailed, "9", 3, "src/typee/type_e.cc", kTypeE,
     "the type-E generation of a fiscal memory (MF), assembling the file", "3",
     "The decoder library could not assemble the type-E file from its records in \"Arquivos de Trabalho\".",
     kMakeWorkFolder, "TypeETest.MfFailureCodes"},
    {FailureCode::kMfRunFileNotCopied, "83a", 5, "src/typee/type_e.cc", kTypeE,
     "the type-E generation of a fiscal memory (MF), writing the file", kMfRunGives,
     "The assembled type-E file could not be copied into \"Arquivos TXT Formatados\": the folder is missing or not "
     "writable, the disk is full, or the decoder library left no assembled file in \"Arquivos de Trabalho\".",
     kTypeEFolder, "TypeETest.MfFailureCodes"},
    {FailureCode::kMfRunNotSealed, "83b", 5, "src/typee/type_e.cc", kTypeE,
     "the type-E generation of a fiscal memory (MF), sealing the file", kMfRunGives,
     "The EAD line could not be appended to the type-E file in \"Arquivos TXT Formatados\"; the box shown first "
     "(55 to 57) says how.",
     kSealTodo, "TypeETest.ASealThatFailsKeepsTheFile"},

    // The type-E file of a detail tape.
    {FailureCode::kMfdRunPathTooLong, "94", 3, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), taking the dump", "3",
     "The MFD dump's path is longer than 255 characters.",
     "Run kelvor in the dump's folder, or copy the dump to a shorter path.",
     "TypeETest.MfdRunFailuresBeforeTheDecoder"},
    {FailureCode::kMfdRunPart1NotExtracted, "74", 5, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), taking out its first part", kMfdRunGives,
     "Record 1 of the MFD dump could not be copied into \"Arquivos de Trabalho/mfd1.bin\"; the record reader's code "
     "(62 to 71) is the box shown first.",
     kCheckDump, "TypeETest.MfdFailureCodes"},
    {FailureCode::kMfdRunPart2NotExtracted, "75", 5, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), taking out its second part", kMfdRunGives,
     "Record 2 of the MFD dump could not be copied into \"Arquivos de Trabalho/mfd2.bin\" (a file of one record, "
     "such as an MF dump, has none); the record reader's code is the box shown first.",
     kCheckDump, "TypeETest.MfdFailureCodes"},
    {FailureCode::kMfdRunPart1NotLaid, "14", 5, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), laying out the decoder's files", kMfdRunGives,
     "mfd1.bin could not be copied into the database decoder's folder \"Arquivos de Trabalho/qt510/mfd\".",
     kMakeWorkFolder, "TypeETest.MfdRunFailuresBeforeTheDecoder"},
    {FailureCode::kMfdRunPart2NotLaid, "15", 5, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), laying out the decoder's files", kMfdRunGives,
     "mfd2.bin could not be copied into the database decoder's folder \"Arquivos de Trabalho/qt510/mfd\".",
     kMakeWorkFolder, "TypeETest.MfdFailureCodes"},
    {FailureCode::kMfdRunMfdTemplateNotCopied, "16", 5, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), copying a database template", kMfdRunGives,
     "The template Template_MFD.mdb could not be copied to \"Arquivos de Trabalho/qt510/mfd/MFD.mdb\": it is not in "
     "the current directory, or the copy cannot be written.",
     kDecoderFiles, "TypeETest.MfdFailureCodes"},
    {FailureCode::kMfdRunAtoTemplateNotCopied, "17", 5, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), copying a database template", kMfdRunGives,
     "The template Template_Ato_COTEPE_17.mdb could not be copied to "
     "\"Arquivos de Trabalho/qt510/mfd/AtoCotep/AtoCotep_MFD.mdb\": it is not in the current directory, or the copy "
     "cannot be written.",
     kDecoderFiles, "TypeETest.MfdFailureCodes"},
    {FailureCode::kMfdRunDecodingFailed, "23b", 3, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), decoding", "3",
     "The database decoder KelvorD.so failed to decode the detail-tape image (DecodificaMFD gave 2 or more).",
     kDecodingTodo, "TypeETest.MfdFailureCodes"},
    {FailureCode::kMfdRunRecordsNotCopied, "18", 5, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), writing the file", kMfdRunGives,
     "The decoder's records \"Arquivos de Trabalho/Ato.txt\" could not be copied into \"Arquivos TXT Formatados\": "
     "the decoder wrote none, or the folder is missing or not writable.",
     kTypeEFolder, "TypeETest.MfdFailureCodes"},
    {ErrorBox::kMfdRunComError, "Erro 23a", 3, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), decoding", "3",
     "The database decoder KelvorD.so raised an error while it decoded the detail-tape image (or its arguments could "
     "not be made: memory ran out). This box is shown every time, also after another one.",
     kDecodingTodo, "TypeETest.ComErrorsOfTheDecoderAreAlwaysShown"},
    {FailureCode::kMfdRunNotSealed, "84", 5, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), sealing the file", kMfdRunGives,
     "The EAD line could not be appended to the type-E file in \"Arquivos TXT Formatados\"; the box shown first "
     "(55 to 57) says how.",
     kSealTodo, "TypeETest.SealFailuresOfTheDatabaseGenerations"},

    // The type-E file of a Z reduction.
    {FailureCode::kRzRunZTemplateNotCopied, "44", 5, "src/typee/database_generations.cc", kRzTypeE,
     "the type-E generation of a Z reduction (RZ), copying a database template", kRzRunGives,
     "The template Template_Z.mdb could not be copied to \"Arquivos de Trabalho/qt510/ReducaoZ/Z.mdb\": it is not in "
     "the current directory, or the copy cannot be written.",
     kDecoderFiles, "TypeETest.RzFailureCodes"},
    {FailureCode::kRzRunAtoTemplateNotCopied, "45", 5, "src/typee/database_generations.cc", kRzTypeE,
     "the type-E generation of a Z reduction (RZ), copying a database template", kRzRunGives,
     "The template Template_Ato_COTEPE_17.mdb could not be copied to "
     "\"Arquivos de Trabalho/qt510/ReducaoZ/AtoCotep/AtoCotep_MFD.mdb\": it is not in the current directory, or the "
     "copy cannot be written.",
     kDecoderFiles, "TypeETest.RzFailureCodes"},
    {FailureCode::kRzRunDecodingFailed, "954", 3, "src/typee/database_generations.cc", kRzTypeE,
     "the type-E generation of a Z reduction (RZ), decoding", "3",
     "The database decoder KelvorD.so failed to decode the Z reduction (DecodificaRZ gave false): the RZ file did "
     "not unpack into a Z reduction it can read.",
     "Check that the RZ file is whole and unchanged (kelvor verify FILE.RZ); scan the barcode again when it is not.",
     "TypeETest.RzFailureCodes"},
    {FailureCode::kRzRunRecordsNotCopied, "46", 5, "src/typee/database_generations.cc", kRzTypeE,
     "the type-E generation of a Z reduction (RZ), writing the file", kRzRunGives,
     "The decoder's records \"Arquivos de Trabalho/qt510/ReducaoZ/AtoCotep/AtoCotep_Z.txt\" could not be copied "
     "into \"Arquivos TXT Formatados\": the decoder wrote none, or the folder is missing or not writable.",
     kTypeEFolder, "TypeETest.RzFailureCodes"},
    {ErrorBox::kRzRunComError, "Erro 953", 3, "src/typee/database_generations.cc", kRzTypeE,
     "the type-E generation of a Z reduction (RZ), decoding", "3",
     "The database decoder KelvorD.so raised an error while it decoded the Z reduction. This box is shown every "
     "time, also after another one.",
     kDecodingTodo, "TypeETest.ComErrorsOfTheDecoderAreAlwaysShown"},
    {FailureCode::kRzRunNotSealed, "86", 5, "src/typee/database_generations.cc", kRzTypeE,
     "the type-E generation of a Z reduction (RZ), sealing the file", kRzRunGives,
     "The EAD line could not be appended to the type-E file in \"Arquivos TXT Formatados\"; the box shown first "
     "(55 to 57) says how.",
     kSealTodo, "TypeETest.SealFailuresOfTheDatabaseGenerations"},

    // The type-E file of both memories (TDM).
    {FailureCode::kTdmMfRunFailed, "81", 3, "src/typee/tdm_generation.cc", kTypeE,
     "the type-E generation of both memories (TDM), the MF run", "3",
     "The type-E file of the fiscal memory, the first half of the combined file, could not be made; its own box is "
     "shown first.",
     "Look up the box shown first (kelvor explain CODE); kelvor type-e 0 --mf DUMP.MF makes that half alone.",
     "TypeETest.TdmFailureCodes"},
    {FailureCode::kTdmWorkingCopyFailed, "90", 3, "src/typee/tdm_generation.cc", kTypeE,
     "the type-E generation of both memories (TDM), the working copy of the MFD dump", "3",
     "The working copy of the MFD dump could not be made in \"Arquivos de Trabalho/tdm\" (the dump is missing, or the "
     "folder is not writable), or the fiscal memory's period could not be stamped into its header.",
     "Check the --mfd path and that it is a whole MFD dump (kelvor records FILE), and that \"Arquivos de Trabalho\" "
     "is writable.",
     "TypeETest.TdmFailureCodes"},
    {FailureCode::kTdmMfdRunFailed, "82", 3, "src/typee/tdm_generation.cc", kTypeE,
     "the type-E generation of both memories (TDM), the MFD run", "3",
     "The type-E file of the detail tape, for the fiscal memory's period, could not be made; its own box is shown "
     "first.",
     "Look up the box shown first (kelvor explain CODE); kelvor type-e 1 --mfd DUMP.MFD makes that half alone.",
     "TypeETest.TdmFailureCodes"},
    {FailureCode::kTdmMfPartNotOpened, "29", 5, "src/typee/tdm_generation.cc", kTypeE,
     "the type-E generation of both memories (TDM), the merge", "5",
     "The fiscal-memory part (the MF type-E file just made in \"Arquivos TXT Formatados\") could not be opened.",
     kTypeEFolder, "TypeETest.TdmFailureCodes"},
    {FailureCode::kTdmMergedNotWritten, "30", 5, "src/typee/tdm_generation.cc", kTypeE,
     "the type-E generation of both memories (TDM), the merge", "5",
     "The combined TDM file could not be created or written in \"Arquivos TXT Formatados\".", kTypeEFolder,
     "TypeETest.TdmFailureCodes"},
    {FailureCode::kTdmMfdPartNotOpened, "31", 5, "src/typee/tdm_generation.cc", kTypeE,
     "the type-E generation of both memories (TDM), the merge", "5",
     "The detail-tape part (the MFD type-E file just made in \"Arquivos TXT Formatados\") could not be opened.",
     kTypeEFolder, "TypeETest.TdmFailureCodes"},
    {FailureCode::kTdmNotSealed, "85", 5, "src/typee/tdm_generation.cc", kTypeE,
     "the type-E generation of both memories (TDM), sealing the file", "5",
     "The EAD line could not be appended to the combined file in \"Arquivos TXT Formatados\"; the box shown first "
     "(55 to 57) says how.",
     kSealTodo, "TypeETest.TdmSealFailureKeepsTheMergedFile"},

    // The database decoder.
    {FailureCode::kDbDecoderNotLoaded, "100", 7, "src/typee/db_decoder.cc", kDbDecoder,
     "the loading of the database decoder KelvorD.so", "3",
     "The database decoder ./KelvorD.so could not be loaded from the current directory (it is not there, or a "
     "library it needs is missing), or it lacks one of SetupDecoder, DecodificaMFD, DecodificaRZ and "
     "ConverteArquivoBanco. The next call tries again.",
     kDecoderFiles, "TypeETest.ADecoderThatCannotBeLoadedIsTriedAgain"},
    {FailureCode::kDbDecoderSetUpRefused, "no Setup Decoder", 3, "src/typee/db_decoder.cc", kDbDecoder,
     "the set-up of the database decoder KelvorD.so", "3",
     "The database decoder refused its set-up for the folder \"Arquivos de Trabalho\". The next call tries again.",
     "Create \"Arquivos de Trabalho\" in the current directory and make it writable; check that KelvorD.so is the "
     "maker's version for this library.",
     "TypeETest.ASetUpThatRefusesIsReportedAndTriedAgain"},

    // The Z reduction by barcode.
    {FailureCode::kZScanCopyNotCreated, "277", 5, "src/barcode/z_scan.cc", kScan,
     "the scanned Z reduction, its work copy", kScanStepGives,
     "The work copy \"Arquivos de Trabalho/rz.bin\" of the scanned payload could not be created: the folder is "
     "missing or not writable.",
     kMakeWorkFolder, "ZScanTest.FailureCodes"},
    {FailureCode::kZScanCopyNotWritten, "278", 5, "src/barcode/z_scan.cc", kScan,
     "the scanned Z reduction, its work copy", kScanStepGives,
     "The payload could not be written into \"Arquivos de Trabalho/rz.bin\" (the disk is full, or the scanner "
     "handed over no data).",
     kFreeDisk, "ZScanTest.FailureCodes"},
    {FailureCode::kZScanNotUnpacked, "79", 5, "src/barcode/z_scan.cc", kScan, "the scanned Z reduction, unpacking it",
     kScanStepGives,
     "The decoder library (libKelvorDec.so) did not unpack the payload: "
     "\"Arquivos de Trabalho/qt510/ReducaoZ/mfd2.bin\" is not there. The barcode is no Z reduction it can unpack.",
     "Scan the Z reduction's barcode again, whole and sharp; check that it is the barcode of a Z reduction.",
     "ZScanTest.FailureCodes"},
    {FailureCode::kZScanUnpackedNotRead, "80", 5, "src/barcode/z_scan.cc", kScan,
     "the scanned Z reduction, unpacking it", kScanStepGives,
     "The unpacked \"Arquivos de Trabalho/qt510/ReducaoZ/mfd2.bin\" could not be read.",
     "Check the disk (dmesg shows input/output errors) and scan again.", "ZScanTest.FailureCodes"},
    {FailureCode::kZScanNoPrinterTag, "981", 5, "src/barcode/z_scan.cc", kScan,
     "the scanned Z reduction, naming its printer", kScanStepGives,
     "The unpacked Z reduction names no printer: its field 64 is missing, or shorter than 6 or longer than 30 "
     "characters.",
     "Scan again; the barcode may be damaged or belong to another document.",
     "ZScanTest.TheTagIsTheLastSixCharactersOfFieldSixtyFour"},
    {FailureCode::kZScanRzFileNotWritten, "82", 5, "src/barcode/z_scan.cc", kScan,
     "the scanned Z reduction, writing the RZ file", kScanStepGives,
     "The RZ file could not be written into \"Arquivos Binários\": the folder is missing or not writable, or the "
     "disk is full.",
     kDumpFolder, "ZScanTest.FailureCodes"},
    {FailureCode::kZScanRzFileNotSealed, "90", 3, "src/barcode/z_scan.cc", kScan,
     "the scanned Z reduction, sealing the RZ file", "3",
     "The EAD line could not be appended to the RZ file in \"Arquivos Binários\"; the box shown first (55 to 57) "
     "says how.",
     kSealTodo, "ZScanTest.FailureCodes"},
    {FailureCode::kZScanTypeEFailed, "91", 3, "src/barcode/z_scan.cc", kScan,
     "the scanned Z reduction, its type-E file", "3",
     "The type-E file of the Z reduction could not be made; its own box is shown first. The sealed RZ file is kept "
     "in \"Arquivos Binários\".",
     "Look up the box shown first (kelvor explain CODE); once it is mended, kelvor type-e 3 --rz FILE.RZ makes the "
     "type-E file from the RZ file kept.",
     "ZScanTest.FailureCodes"},

    // The mirror of a fiscal memory.
    {FailureCode::kMfMirrorBlockNotRead, "188", 5, "src/mirrors/mf_mirror.cc", "GeraEspelhoLMF",
     "the fiscal-memory (MF) mirror, reading the dump", "5",
     "Record 1 (the printer block) of the MF dump could not be read; the record reader's code (62 to 69) is the box "
     "shown first.",
     kCheckDump, "MfMirrorTest.FailureCodes"},
    {FailureCode::kMfMirrorImageNotExtracted, "173", 5, "src/mirrors/mf_mirror.cc", "GeraEspelhoLMF",
     "the fiscal-memory (MF) mirror, taking out its image", "5",
     "Record 3 (the fiscal-memory image) of the MF dump could not be copied into \"Arquivos de Trabalho/mf.bin\"; "
     "the record reader's code (62 to 71) is the box shown first.",
     kCheckDump, "MfMirrorTest.FailureCodes"},
    {FailureCode::kMfMirrorNoConversion, "177", 3, "src/mirrors/mf_mirror.cc", "GeraEspelhoLMF",
     "the fiscal-memory (MF) mirror, choosing the conversion", "3",
     "The model named in the dump has no conversion into a mirror: the name is unknown or \"Nenhum\", or the model "
     "is a QT260.",
     "No mirror can be made of this model's fiscal memory. kelvor records FILE shows the dump; check that it is the "
     "printer's dump you meant.",
     "MfMirrorTest.FailureCodes"},
    {FailureCode::kMfMirrorConversionFailed, "8", 3, "src/mirrors/mf_mirror.cc", "GeraEspelhoLMF",
     "the fiscal-memory (MF) mirror, converting", "3",
     "The maker's decoder library (libKelvorDec.so) failed to convert the fiscal-memory image, or it wrote no "
     "mirror into \"Arquivos TXT Espelho\" (the folder is missing or not writable).",
     "Create the folder \"Arquivos TXT Espelho\" in the current directory and make it writable; check that the dump "
     "is whole and unchanged (kelvor verify FILE).",
     "MfMirrorTest.FailureCodes"},
    {FailureCode::kMfMirrorNotSealed, "91", 3, "src/mirrors/mf_mirror.cc", "GeraEspelhoLMF",
     "the fiscal-memory (MF) mirror, sealing it", "3",
     "The EAD line could not be appended to the mirror in \"Arquivos TXT Espelho\"; the box shown first (55 to 57) "
     "says how.",
     kSealTodo, "MfMirrorTest.FailureCodes"},

    // The mirror of a detail tape.
    {FailureCode::kMfdMirrorPart1NotExtracted, "48", 3, "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, taking out its first part", "3",
     "The MFD dump's path is longer than 255 characters, or record 1 of the dump could not be copied into "
     "\"Arquivos de Trabalho/mfd1.bin\" (the record reader's code is the box shown first).",
     kCheckDump, "MfdMirrorTest.FailureCodes"},
    {FailureCode::kMfdMirrorPart2NotExtracted, "49", 3, "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, taking out its second part", "3",
     "Record 2 of the MFD dump could not be copied into \"Arquivos de Trabalho/mfd2.bin\" (a file of one record, "
     "such as an MF dump, has none); the record reader's code is the box shown first.",
     kCheckDump, "MfdMirrorTest.FailureCodes"},
    {FailureCode::kMfdMirrorIntervalNotStamped, "190", 3, "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, stamping the interval", "3",
     "The interval (kind 1: the counters first to last) could not be written into the header of "
     "\"Arquivos de Trabalho/mfd1.bin\"; the box shown first (88 or 89) says how.",
     "Give a whole MFD dump (kelvor records FILE) and keep \"Arquivos de Trabalho\" writable.",
     "MfdMirrorTest.FailureCodes"},
    {FailureCode::kMfdMirrorPart1NotLaid, "50", 5, "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, laying out the decoder's files", "5",
     "mfd1.bin could not be copied into the database decoder's folder \"Arquivos de Trabalho/qt510/mfd\".",
     kMakeWorkFolder, "MfdMirrorTest.FailureCodes"},
    {FailureCode::kMfdMirrorPart2NotLaid, "51", 5, "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, laying out the decoder's files", "5",
     "mfd2.bin could not be copied into the database decoder's folder \"Arquivos de Trabalho/qt510/mfd\".",
     kMakeWorkFolder, "MfdMirrorTest.FailureCodes"},
    {FailureCode::kMfdMirrorMfdTemplateNotCopied, "52", 5, "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, copying a database template", "5",
     "The template Template_MFD.mdb could not be copied to \"Arquivos de Trabalho/qt510/mfd/MFD.mdb\": it is not in "
     "the current directory, or the copy cannot be written.",
     kDecoderFiles, "MfdMirrorTest.FailureCodes"},
    {FailureCode::kMfdMirrorAtoTemplateNotCopied, "53", 5, "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, copying a database template", "5",
     "The template Template_Ato_COTEPE_17.mdb could not be copied to "
     "\"Arquivos de Trabalho/qt510/mfd/AtoCotep/AtoCotep_MFD.mdb\": it is not in the current directory, or the copy "
     "cannot be written.",
     kDecoderFiles, "MfdMirrorTest.FailureCodes"},
    {FailureCode::kMfdMirrorTextNotCopied, "54", 5, "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, writing it", "5",
     "The decoder's text \"Arquivos de Trabalho/mfd.txt\" could not be copied into \"Arquivos TXT Espelho\": the "
     "decoder wrote none, or the folder is missing or not writable.",
     kMirrorFolder, "MfdMirrorTest.FailureCodes"},
    {ErrorBox::kMfdMirrorComError, "Erro 23", 3, "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, decoding", "3",
     "The database decoder KelvorD.so raised an error while it decoded the detail-tape image (or its arguments could "
     "not be made: memory ran out). This box is shown every time, also after another one.",
     kDecodingTodo, "MfdMirrorTest.ComErrorsAreShownEveryTime"},
    {FailureCode::kMfdMirrorNotSealed, "92", 3, "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, sealing it", "3",
     "The EAD line could not be appended to the mirror in \"Arquivos TXT Espelho\"; the box shown first (55 to 57) "
     "says how.",
     kSealTodo, "MfdMirrorTest.FailureCodes"},

    // The detail-tape print-out.
    {ErrorBox::kDetailTapeOutOfTechnicalMode, "Coloque o ECF em MIT!", 0, "src/printer/report_commands.cc",
     "ImprimeFitaDetalhe", "the detail-tape print-out, asking the printer to print", "0",
     "The printer refused to print its detail tape because it is not in its technical mode (MIT, the mode of "
     "technical intervention). Nothing was printed, yet the export gives 0.",
     "Have the printer put in MIT (its technical-intervention mode, which the maker's authorised technician "
     "enables), then run kelvor detail-tape again.",
     "ReportCommandsTest.APrinterOutOfItsTechnicalModeIsToldSo"},
};

// What the results of the exports mean, and what to do about them.
inline constexpr const char* kNoConnection =
    "No connection to the printer: no printer session could be built (no --port was given, the port cannot be "
    "opened, or the printer answers at no line rate).";
// Goes with kNoConnection in the rows for the result 1 of every export that needs a session,
// except Open. It sends the user to "kelvor explain Open 1" for the list of causes, so the row
// {"Open", 1} has to stay in kResults. That row has its own full text, as it would otherwise point
// at itself.
inline constexpr const char* kNoConnectionTodo =
    "Run the command with --port COMn --model MODEL of a printer that is on and connected; kelvor explain Open 1 "
    "lists what to check.";
// For the exports that take their model from an open session. Open has its own wording because no
// session exists yet at that point, and the rows of DownloadMemorias and LeBinarioMF are longer
// because their 4 has a second cause, the printer's answer to the model query (the code 150).
inline constexpr const char* kUnknownModel = "The session's model name matches no model the library knows.";
// The names are a copy kept by hand, so a new model has to be added here too. Those with a space
// stand in quotes because the shell would split them otherwise: --model QT510 USB hands over only
// QT510, which is another model. As the comparison is exact, "qt510" matches nothing.
inline constexpr const char* kUnknownModelTodo =
    "Give --model with one of the model names kelvor models lists (QT510, \"QT510 USB\", QT3300E, QT3000, QT270, "
    "QT240, QT240E, QT380, QT260, \"QT910 A\", \"QT910 B\", \"QT910 C\", \"ORLA 1\", \"ORLA 2\", \"ORLA 3\"); names "
    "are compared exactly, upper case included.";
// The same models are written out in the rows for the result 8 of DownloadMemorias and
// LeSoftwareBasico and in the advice of kMfdReaderPrinterUnidentified. A new model with a detail
// tape has to be added in all four places, or the texts contradict each other.
inline constexpr const char* kNoMfd =
    "The model has no detail-tape memory (MFD): only QT510, \"QT510 USB\", QT3300E and the QT910 and ORLA models "
    "have one.";
// For the print-out of the detail tape and the reading of the basic software, which have nothing
// to offer for such a model. DownloadMemorias has its own advice for its 8, because the fiscal
// memory (memory 0) can still be downloaded from a printer without a detail tape.
inline constexpr const char* kNoMfdTodo = "Check that --model names the printer; a printer without an MFD cannot do this.";
// The link from a result to kRows: a 3 or 5 of these exports covers many places, and only the code
// in the box tells which one. When a step around the place adds a box of its own, the first one
// names the cause; a failed append shows 55, 56 or 57 before the code of the seal.
inline constexpr const char* kStepFailedTodo =
    "Look up the code of the box shown above the result (kelvor explain CODE): it names the step and what to do.";

// Grouped by export, with the results of each export rising. Unlike kRows, this table has no check
// when it is compiled: an export that gains a result needs its row added by hand, and so does a
// value newly used in a gives text. Each pair of export and result may stand here only once, or a
// search for it would have two answers. The texts that several rows share are the constants above.
inline constexpr ResultMeaning kResults[] = {
    {"Open", 1,
     "The printer did not answer on the serial port at any line rate: the port cannot be opened (no such device, "
     "held by another program, not yours to open), no printer answers there, the model has no rate probe "
     "(\"Nenhum\", QT260), or the maker's decoder library refused its set-up.",
     "Check that the printer is on and its cable in; that the port names its device (COMn is /dev/ttyS(n-1) unless "
     "KELVOR_COMn names another, e.g. KELVOR_COM1=/dev/ttyUSB0); that no other program holds the port and that you "
     "may open it (the group dialout); and that --model names this printer's model."},
    {"Open", 4, "The model name matches no model the library knows.", kUnknownModelTodo},
    {"Open", 5,
     "The memory-image file cannot be opened for reading: it does not exist, is not readable, or its path is longer "
     "than 255 characters.",
     "Check the --image path (relative to the current directory) and that the file is readable."},

    {"ImprimeLeituraX", 1, kNoConnection, kNoConnectionTodo},
    {"ImprimeLeituraX", 3,
     "The printer did not answer the X-reading command in time, or the model has no such command (\"Nenhum\", "
     "QT260).",
     "Check that the printer is on, has paper and is idle (no receipt open), and that --model names its model; "
     "then run the command again."},
    {"ImprimeLeituraX", 4, kUnknownModel, kUnknownModelTodo},

    {"ImprimeLeituraMemoriaFiscal", 1, kNoConnection, kNoConnectionTodo},
    {"ImprimeLeituraMemoriaFiscal", 3,
     "The kind is none of C, c, D and d, the counters or dates are not in their form, the printer did not answer in "
     "time, or the model has no such command (\"Nenhum\", QT260).",
     "Give kind C or c with counters (0 to 999999), or D or d with dates DDMMYYYY; check that the printer is on, "
     "has paper and is idle."},
    {"ImprimeLeituraMemoriaFiscal", 4, kUnknownModel, kUnknownModelTodo},

    {"ImprimeFitaDetalhe", 1, kNoConnection, kNoConnectionTodo},
    {"ImprimeFitaDetalhe", 3,
     "An exchange with the printer failed: it did not answer in time or refused the print-out, or the range is not "
     "in its form.",
     "Give kind 0 (the whole tape), 1 with counters, or 2 with dates DDMMYYYY; check that the printer is on, has "
     "paper and is idle."},
    {"ImprimeFitaDetalhe", 4, kUnknownModel, kUnknownModelTodo},
    {"ImprimeFitaDetalhe", 8, kNoMfd, kNoMfdTodo},

    {"DownloadMemorias", 1, kNoConnection, kNoConnectionTodo},
    {"DownloadMemorias", 3,
     "A step of the download failed; the box shown first names it. A dump that it made in \"Arquivos Binários\" "
     "before that step is unfinished; a step that failed earlier left none.",
     "Look up the box's code (kelvor explain CODE); delete an unfinished dump that kelvor names as left behind, and "
     "download again."},
    {"DownloadMemorias", 4,
     "The session's model name matches no known model, or the printer's answer to the model query named none (code "
     "150).",
     kUnknownModelTodo},
    {"DownloadMemorias", 8,
     "The detail-tape memory (memory 1 or 2) was asked of a model that has none: only QT510, \"QT510 USB\", QT3300E "
     "and the QT910 and ORLA models have one.",
     "Download the fiscal memory only (memory 0), or check that --model names the printer."},

    {"LeSoftwareBasico", 1, kNoConnection, kNoConnectionTodo},
    {"LeSoftwareBasico", 2,
     "The maker's decoder library made no progress reading the basic software: 150 status polls (about 30 seconds) "
     "without progress, and the reading was given up.",
     "Check that the printer is on, idle and connected and that no other program holds the port; then run "
     "basic-software again."},
    {"LeSoftwareBasico", 4, kUnknownModel, kUnknownModelTodo},
    {"LeSoftwareBasico", 5,
     "The decoder library reported failure while it read the basic software, or its image "
     "\"Arquivos de Trabalho/SwSB.bin\" could not be copied into \"Arquivos SB\" (the folder is missing or not "
     "writable, or the disk is full).",
     "Create the folders \"Arquivos SB\" and \"Arquivos de Trabalho\" in the current directory, make them writable, "
     "free disk space and check the cable; then run basic-software again."},
    {"LeSoftwareBasico", 8,
     "The model has no detail-tape memory; the basic software is read only from models that have one (QT510, "
     "\"QT510 USB\", QT3300E, the QT910 and ORLA models).",
     kNoMfdTodo},

    {"LeBinarioMF", 1, kNoConnection, kNoConnectionTodo},
    {"LeBinarioMF", 3,
     "The fiscal-memory download failed (the box shown first names its step), or its copy could not be written into "
     "\"Arquivos MF\" (the folder is missing or not writable, or the disk is full).",
     "Look up the box's code (kelvor explain CODE); create the folder \"Arquivos MF\" in the current directory and "
     "make it writable."},
    {"LeBinarioMF", 4,
     "The session's model name matches no known model, or the printer's answer to the model query named none (code "
     "150).",
     kUnknownModelTodo},

    {"GeraRegistrosTipoE", 3,
     "A step failed: the arguments (the memory, the paths), the database decoder KelvorD.so (loading it or its "
     "set-up), the model, or a decoding step; of both memories (TDM, memory 2), also any step of its fiscal-memory "
     "or detail-tape run. The box shown first names it.",
     kStepFailedTodo},
    {"GeraRegistrosTipoE", 5,
     "A file step failed: reading a record of the dump, copying a template or a result, opening a file, or sealing. "
     "The box shown first names it.",
     kStepFailedTodo},
    {"GeraRegistrosTipoE_linha", 3,
     "A step failed: the arguments (the memory, the paths), the database decoder KelvorD.so (loading it or its "
     "set-up), the model, or a decoding step; of both memories (TDM, memory 2), also any step of its fiscal-memory "
     "or detail-tape run. The box shown first names it.",
     kStepFailedTodo},
    {"GeraRegistrosTipoE_linha", 5,
     "A file step failed: reading a record of the dump, copying a template or a result, opening a file, or sealing. "
     "The box shown first names it.",
     kStepFailedTodo},

    {"GeraEspelhoLMF", 3,
     "The model named in the dump has no conversion into a mirror, the maker's decoder library did not convert the "
     "image (or wrote no mirror), or the mirror could not be sealed. The box shown names the step.",
     kStepFailedTodo},
    {"GeraEspelhoLMF", 5,
     "The dump could not be read: its printer block (record 1), or its image (record 3) copied into "
     "\"Arquivos de Trabalho/mf.bin\". The box shown names what failed.",
     kStepFailedTodo},

    {"GeraEspelhos", 3,
     "The database decoder could not be loaded or set up, a part of the dump could not be taken out, the interval "
     "could not be stamped into the image's header, the decoder raised an error, or the mirror could not be sealed. "
     "The box shown names the step.",
     kStepFailedTodo},
    {"GeraEspelhos", 5,
     "A file step failed: copying the parts or the templates into the decoder's folder, or the decoder's text into "
     "\"Arquivos TXT Espelho\". The box shown names it.",
     kStepFailedTodo},

    {"LeituraRZ", 3,
     "No scanned payload went through all its steps: the scanner read no barcode, or every payload failed (its box "
     "says where).",
     "Scan the Z reduction's barcode again; look up the code of a box shown (kelvor explain CODE)."},
    {"LeituraRZ", 5,
     "The scanner library ScanPDF417.so cannot be loaded, or it lacks ScanPDF417_ExecuteScan or "
     "ScanPDF417_SetCallbackFunction.",
     "Install the scanner's ScanPDF417.so beside libkelvor.so or in the current directory; ldd ScanPDF417.so shows a "
     "library it misses."},

    {"ScanPDF417_CallBackFunc", 3,
     "The RZ file could not be sealed, or its type-E file could not be made. The box shown names the step.",
     kStepFailedTodo},
    {"ScanPDF417_CallBackFunc", 5,
     "A file step failed (the work copy of the payload, its unpacking, the RZ file in \"Arquivos Binários\"), or the "
     "payload names no printer. The box shown names it.",
     kStepFailedTodo},
};

// The rows of each kind of entry stand in the order of its enumerators, one
// row for each, and a row passes on its result when its entry does.
inline constexpr bool RowsAreTheEntries() {
  // One counter for each kind of entry: 0 for FailureCode, 1 for PassedOnCode, 2 for ErrorBox, as
  // the last lines of the function use them. Each holds the index that the next row of its kind
  // must have. A fourth kind would need a fourth counter; since this runs while compiling, an
  // access past the end stops the build instead of reading foreign memory.
  int next[3] = {0, 0, 0};
  // The kinds stand mixed in the table, because it is ordered by step. That does no harm: a row
  // moves only the counter of its own kind. The two passed-on rows stand among the download codes,
  // for instance, and the FailureCode rows after them go on counting where the ones before them
  // stopped.
  for (const FailureCodeRow& row : kRows) {
    // A reference, so that the increment in the next line reaches the array; with a copy the
    // counter would stay 0 and the second row of a kind would already fail.
    int& expected = next[static_cast<int>(row.entry.kind)];
    // Compares first and steps on afterwards. The first FailureCode row has to have the index 0,
    // the next one 1, and so on without a gap. Two rows exchanged give 1 where 0 is expected; a
    // row entered twice gives 0 where 1 is expected; a row left out in the middle gives an index
    // that is one too high. Each of them ends the check.
    if (row.entry.index != expected++) return false;
    // Compares two yes-or-no answers, so it holds in both directions: a PassedOnCode row must have
    // kPassedOn as its result, and a FailureCode or ErrorBox row must have a value of its own. The
    // two names kPassedOn are different things, the kind of the entry on the left and the marker
    // in the result field on the right.
    if ((row.entry.kind == FailureEntry::Kind::kPassedOn) != (row.result == kPassedOn)) return false;
  }
  // The loop sees only rows that exist, so rows missing at the end of a kind show up only here,
  // where the counters are held against the last enumerators. Enumerators count from 0, hence the
  // + 1: the last PassedOnCode has the value 1, and two rows are expected; the last ErrorBox has
  // 3, and four rows are expected. Whoever adds an enumerator behind one of these three has to
  // name the new one here.
  return next[0] == static_cast<int>(FailureCode::kMfdMirrorNotSealed) + 1 &&
         next[1] == static_cast<int>(PassedOnCode::kBothDownloadMfdHalfFailed) + 1 &&
         next[2] == static_cast<int>(ErrorBox::kDetailTapeOutOfTechnicalMode) + 1;
}
// Stops the build of every source that includes this header when a row is missing, doubled or out
// of order. To add a failure, put the enumerator and the row at the same position among the rows
// of their kind. Only entries, their order and the passed-on marker are checked; codes, texts,
// exports and test names are not.
static_assert(RowsAreTheEntries(), "every entry has one row, in the order of its enumerators");

}  // namespace failure_code_rows

// Every row, in the table's order (kelvor explain --all lists them so).
inline std::span<const FailureCodeRow> FailureCodeRows() { return failure_code_rows::kRows; }
// Takes an enumerator of any of the three kinds directly, since each converts to a FailureEntry,
// just as in the rows of the table. The reference points into the constant table and stays valid
// for the whole run of the program, so callers may keep it. To go from a code the user typed to a
// row, walk FailureCodeRows() instead, as one code may belong to several rows.
inline const FailureCodeRow& RowOf(FailureEntry entry) {
  // A search, because the index of an entry is not its position in the table: the kinds are mixed.
  // kBothDownloadMfHalfFailed has the index 0 within its kind but stands behind ten FailureCode
  // rows, so kRows[0] would be the wrong row for it. The static_assert above makes sure that the
  // first match is also the only one.
  for (const FailureCodeRow& row : failure_code_rows::kRows)
    if (row.entry == entry) return row;
  // The function returns a reference and so needs a row on this path too; the first one keeps the
  // reference valid. The static_assert is what keeps this line from being reached for an
  // enumerator, so it must not be dropped without giving this path another answer: the caller
  // would get the text of kMfDownloadModelUnknown for a different failure.
  return failure_code_rows::kRows[0];  // not reached: every entry has its row
}

// Every result besides 0 of every export, in the table's order.
inline std::span<const ResultMeaning> ResultMeanings() { return failure_code_rows::kResults; }

}  // namespace kelvor
