// One invented printer history, shared by the printer simulator and the
// stand-ins of the outside libraries, so that the fiscal memory (MF) that the
// simulator hands out, the detail-tape memory (MFD) that the MFD reader
// stand-in makes up and the Z reduction the simulator prints all tell the same
// story: the same Z reductions, counters and dates. The stand-in decoders read
// those images back and write type-E records (Ato COTEPE/ICMS 17/04, records
// E01 to E21, fixed-width) from them.
//
// The history is deterministic: MakeHistory gives the same days, documents and
// sums for every serial number and model; only the identity fields differ.
// The encodings of the images are this module's own; their decoders take
// outside bytes and never read beyond what they are given: a cut-short image
// decodes to what it holds whole, a damaged one fails.
//
// Depends on the standard library only, and on Windows on its file calls.
#ifndef KELVOR_HISTORY_PRINTER_HISTORY_H_
#define KELVOR_HISTORY_PRINTER_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::history {

// Money in cents; quantities in thousandths.
struct Totalizer {
  // A partial totalizer code, at most 7 characters ("01T1800", "F1", "I1", "N1", "Can-T", "DT", "OPNF"), or the
  // name of a non-fiscal totalizer or of a payment method, at most 15 ("SUPRIMENTO", "Dinheiro", "Troco").
  std::string code;
  int64_t cents = 0;
  bool operator==(const Totalizer&) const = default;
};

struct Item {
  int number = 0;            // 1, 2, ... within its coupon
  std::string code;          // product code, at most 14 characters
  std::string description;   // at most 100 characters
  std::string unit;          // "UN", "KG", ...
  int64_t quantity = 0;      // thousandths (3 decimals)
  int64_t unitPrice = 0;     // cents
  int64_t total = 0;         // cents, quantity * unitPrice truncated or rounded (half up), as `truncated` says
  bool truncated = false;    // the printer truncated the product (weighed goods) rather than rounding it
  std::string totalizer;     // the partial totalizer it went to
  bool cancelled = false;    // cancelled on its coupon: no part of the subtotal, counted in "Can-T"
  bool operator==(const Item&) const = default;
};

struct Payment {
  std::string method;     // "Dinheiro", "Cartao Credito", ... at most 15 characters
  int64_t cents = 0;      // what was handed over in this method (cash may be more than the total: the change)
  bool reversed = false;  // reversed with its cancelled document
  bool operator==(const Payment&) const = default;
};

// A fiscal coupon (cupom fiscal) of the detail tape.
struct Coupon {
  int coo = 0;               // operation order counter
  int ccf = 0;               // fiscal coupon counter
  std::string date;          // YYYYMMDD, the day it was issued
  std::string time;          // HHMMSS
  int64_t subtotal = 0;      // cents, the items not cancelled
  int64_t discount = 0;      // cents, on the subtotal
  int64_t total = 0;         // cents, subtotal less discount
  int64_t change = 0;        // cents given back (troco): the payments less the total
  bool cancelled = false;
  std::vector<Item> items;
  std::vector<Payment> payments;
  bool operator==(const Coupon&) const = default;
};

// A line of a non-fiscal document: an amount to a non-fiscal totalizer.
struct NonFiscalItem {
  int number = 0;             // 1, 2, ... within its document
  std::string denomination;   // the non-fiscal totalizer, at most 15 characters: "SUPRIMENTO", "SANGRIA"
  int64_t value = 0;          // cents
  int64_t discount = 0;
  int64_t surcharge = 0;
  int64_t total = 0;          // value less discount plus surcharge
  bool cancelled = false;
  bool operator==(const NonFiscalItem&) const = default;
};

// A non-fiscal document (comprovante não fiscal): a cash-in or a withdrawal.
struct NonFiscalDocument {
  int coo = 0;
  int gnf = 0;               // the non-fiscal operation counter, this document's
  std::string date;          // YYYYMMDD
  std::string time;          // HHMMSS
  int64_t subtotal = 0;      // cents
  int64_t discount = 0;
  int64_t surcharge = 0;
  int64_t total = 0;
  bool cancelled = false;
  std::vector<NonFiscalItem> items;
  std::vector<Payment> payments;
  bool operator==(const NonFiscalDocument&) const = default;
};

// Another document of the day: an X reading ("LX") or a management report
// ("RG"). Its counters are those it left: its own GNF, the GRG (an RG's own),
// the CDC, and the CRZ, the reductions made before it.
struct Report {
  int coo = 0;
  int gnf = 0;
  int grg = 0;
  int cdc = 0;
  int crz = 0;
  std::string kind;          // two letters
  std::string date;          // YYYYMMDD, when it ended
  std::string time;          // HHMMSS
  bool operator==(const Report&) const = default;
};

// One day closed by its Z reduction, with the documents issued before it.
struct ZReduction {
  int crz = 0;               // Z-reduction counter
  int coo = 0;               // COO of the Z reduction itself
  int cro = 0;               // restart-of-operation counter
  std::string movementDate;  // YYYYMMDD, the business day
  std::string issueDate;     // YYYYMMDD
  std::string issueTime;     // HHMMSS
  int64_t gross = 0;         // daily gross sales (venda bruta), cents
  int64_t grandTotal = 0;    // GT after this reduction, cents
  std::vector<Totalizer> totalizers;  // every partial totalizer, in code order
  // What the detail tape and the printed reduction carry besides (not the
  // fiscal memory): the counters GNF, GRG and CDC at the reduction, every
  // non-fiscal totalizer and every payment method with the change ("Troco"),
  // each in name order. (The lists' "= {}" lets a reduction written as a
  // list of its first fields leave them out.)
  int gnf = 0;
  int grg = 0;
  int cdc = 0;
  std::vector<Totalizer> nonFiscalTotals = {};
  std::vector<Totalizer> paymentTotals = {};
  // The day's documents, each list in COO order; all with coo < this->coo.
  std::vector<Coupon> coupons = {};
  std::vector<NonFiscalDocument> nonFiscal = {};
  std::vector<Report> reports = {};
  bool operator==(const ZReduction&) const = default;
};

// One document of a day, as DocumentsOf lists them: exactly one pointer set.
struct DocumentRef {
  int coo = 0;
  const Coupon* coupon = nullptr;
  const NonFiscalDocument* nonFiscal = nullptr;
  const Report* report = nullptr;
};
// The documents of a day in COO order (the reduction itself is none of them).
std::vector<DocumentRef> DocumentsOf(const ZReduction& day);

struct User {
  std::string cnpj;            // 14 digits
  std::string stateRegistration;  // inscrição estadual, at most 14 characters
  std::string name;            // at most 40 characters
  std::string address;         // at most 120 characters
  std::string registeredDate;  // YYYYMMDD
  std::string registeredTime;  // HHMMSS
  int cro = 0;                 // CRO at the registration
  int64_t grandTotal = 0;      // GT at the registration, cents
  int number = 1;              // order number of this user in the MF
  bool operator==(const User&) const = default;
};

struct History {
  std::string serial;          // número de fabricação: the printer's identification, at most 20 characters
  std::string additionalMf;    // "" (none) or one letter
  std::string type = "ECF-IF";
  std::string brand = "KELVOR";
  std::string model;           // model-table name, e.g. "QT510"
  std::string sbVersion;       // basic-software version, at most 10 characters
  std::string sbDate;          // YYYYMMDD
  std::string sbTime;          // HHMMSS
  int ecfNumber = 1;           // order number of the ECF in the establishment
  User user;
  std::vector<ZReduction> reductions;  // in CRZ order
  bool operator==(const History&) const = default;
};

// The history of the printer with this serial number and model. The serial
// is taken up to its first NUL, without trailing blanks, at most 20 characters.
// Its 30 days (November 2026, CRZ 101 to 130) each open with a cash-in
// ("SUPRIMENTO"), then come 3 to 6 coupons with, on some days, a management
// report ("RG") and a withdrawal ("SANGRIA") among them, on some days an X
// reading ("LX"), and the day's Z reduction; every document takes the next
// COO, every non-fiscal one (cash-ins, withdrawals, readings, reports) the
// next GNF.
History MakeHistory(std::string_view serial, std::string_view model);

// ---- the fiscal memory ----------------------------------------------------

// The MF image: the identity, the user and every Z reduction with its
// totalizers (no coupons: the fiscal memory does not keep them).
std::vector<uint8_t> EncodeMfImage(const History& history);
// False when the bytes do not start like an MF image of this module. A
// cut-short image gives the reductions it holds whole.
bool DecodeMfImage(const uint8_t* bytes, size_t size, History* history);

// Which Z reductions an MF run covers, from the 20-byte interval record of a
// download: kind 'C'/'c' CRZ first to last, 'D'/'d' dates DDMMYY or DDMMYYYY
// first to last (a two-digit year is 20YY), anything else (0 included): all.
// Only the digits of the texts count; an empty or unreadable text leaves its
// end of the range open.
struct MfSelection {
  char kind = 0;      // 0 all, 'C' CRZ range, 'D' date range
  int64_t first = 0;  // CRZ, or the date as YYYYMMDD
  int64_t last = 0;
};
MfSelection SelectionFromIntervalRecord(const uint8_t record[20]);
// The reductions of `history` that `selection` covers, in order.
std::vector<const ZReduction*> Selected(const History& history, const MfSelection& selection);

// ---- the detail-tape memory -------------------------------------------------

// Offsets in the first MFD part (the "header" of the MFD image, 256 bytes).
inline constexpr size_t kMfdHeaderSize = 256;
inline constexpr size_t kMfdIntervalFirst = 197;  // 8 decimal digits
inline constexpr size_t kMfdIntervalLast = 205;   // 8 decimal digits
inline constexpr size_t kMfdTagShift = 7;         // after the tag 16 16 16

// The three part files of an MFD image holding the documents (coupons,
// non-fiscal documents, reports) and Z reductions whose COO lies in
// firstCoo..lastCoo. Part 1: the 256-byte header (tag
// "MFD", the COO interval at 197 and 205 as 8 digits) followed by the
// documents; part 2: the identity and user fields, each followed by one 0xFF
// byte, field 64 (counted from 1) holding the serial number; part 3: the
// index of the documents.
struct MfdParts {
  std::vector<uint8_t> part[3];
};
MfdParts EncodeMfdImage(const History& history, int firstCoo, int lastCoo);
// Reads parts 1 and 2 back: the identity, the user, and the reductions with
// the documents the image holds (a reduction whose own COO lies outside the
// image's documents is still given, with the documents that are there, when
// any of them is; such a reduction has only its crz, cro and movementDate
// besides those documents). *firstCoo and *lastCoo get the interval of the
// header, read at 197/205, or 204/212 when the header begins with 16 16 16.
bool DecodeMfdImage(const uint8_t* part1, size_t size1, const uint8_t* part2, size_t size2, History* history,
                    int64_t* firstCoo, int64_t* lastCoo);
// The COO interval that the MF's selected reductions cover: from the COO after
// the reduction before the first one (1 when none) to the COO of the last one.
// When nothing is selected: 1 to 0, an interval that holds no document.
void CooInterval(const History& history, const MfSelection& selection, int64_t* firstCoo, int64_t* lastCoo);
// The COO interval that a date interval (YYYYMMDD, inclusive) covers.
void CooIntervalOfDates(const History& history, int64_t firstDate, int64_t lastDate, int64_t* firstCoo,
                        int64_t* lastCoo);

// ---- the Z reduction printed as a barcode -------------------------------------

// The packed Z reduction the printer prints as its PDF417 barcode: the
// identity, the user and one reduction as the detail tape keeps it (its
// totalizers, counters GNF, GRG and CDC, non-fiscal and payment totals; no
// documents); small enough for one barcode (under 1000 bytes). The packed bytes carry their own length, so
// bytes after them (such as the EAD record of an RZ file) are ignored.
std::vector<uint8_t> EncodeZPayload(const History& history, const ZReduction& reduction);
// Unpacks a payload into what the unpacking leaves in its folder: "mfd1.bin"
// (an MFD header and the reduction) and "mfd2.bin" (the fields of part 2,
// serial number in field 64). False when the bytes are no payload.
bool UnpackZPayload(const uint8_t* bytes, size_t size, std::vector<uint8_t>* mfd1, std::vector<uint8_t>* mfd2);

// ---- type-E records ----------------------------------------------------------

// Record type number (1 for E01 ... 21 for E21) to its lines, each without
// its CR LF, in file order.
using Records = std::map<int, std::vector<std::string>>;

// Each file holds the record types the act lists for it, in type order; a
// type with nothing to tell has one empty record (EmptyRecord). Within a
// type the records follow the act's sort keys. "MF ", "MFD", "TDM", "RZ " in
// field 12 of E01.
// MF file: E01 (command "MF", CRZ and date range of the selection), E02,
// E03 to E11 (empty: the fiscal memory's image tells nothing of them), E12
// (one per reduction, by CRZ), E13 (one per totalizer of each reduction, by
// CRZ and code).
Records MfRecords(const History& history, const MfSelection& selection);
// MFD file: E01 ("MFD", the CRZ and date range of the reductions the
// documents belong to), E02, and of the documents whose COO lies in
// firstCoo..lastCoo: E14 (coupons, by CCF), E15 (their items), E16 (reports
// and whole Z reductions, by COO), E17 and E18 (the non-fiscal and payment
// totals of those reductions, by CRZ and name), E19 (non-fiscal documents),
// E20 (their items), E21 (the payments of coupons and non-fiscal documents,
// by COO and method).
Records MfdRecords(const History& history, int64_t firstCoo, int64_t lastCoo);
// RZ file: E01 ("RZ", the reduction's CRZ and date twice), E02, E14 and E15
// (empty: a printed reduction carries no coupon), E16 (the reduction).
Records RzRecords(const History& history, const ZReduction& reduction);
// The record of a type (3 to 21) with no information: type, serial number,
// additional MF and model, then every other field of the type blank (X, D,
// H) or zeros (N). E03 to E11, whose other fields are unknown, end after the
// model (44 characters).
std::string EmptyRecord(const History& history, int type);

// Field formats of the layout: X left-aligned and blank-filled, N
// right-aligned and zero-filled; both cut to `width`. Exposed for tests.
std::string FieldX(std::string_view text, size_t width);
std::string FieldN(int64_t value, size_t width);
// The E01 and E02 records of `history`. E01 carries the command ("MF", "MFD",
// "TDM", "RZ") and the CRZ and date range (YYYYMMDD; an empty date gives
// blanks, a date with no information) of the file it heads.
std::string E01Record(const History& history, std::string_view command, int64_t firstCrz, int64_t lastCrz,
                      std::string_view firstDate, std::string_view lastDate);
std::string E02Record(const History& history);

// ---- files, for the stand-ins ------------------------------------------------

// The system path of a library path. On Linux: Windows-1252 to UTF-8, "\" to
// "/". On Windows the library path is the system path, as the ANSI calls take
// it.
std::string NativePath(std::string_view libraryPath);
// The system path of a library folder, without the separators it ends in
// (a root alone stays).
std::string NativeFolder(std::string_view libraryFolder);
// The separator the stand-ins put between a folder and a name.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif
// `name` in the folder (system paths); an empty folder is the current one.
std::string InFolder(const std::string& nativeFolder, std::string_view name);
// What a system path names, links followed.
enum class PathKind { kNone, kFile, kFolder };
PathKind KindOf(const std::string& nativePath);
// The names of the files (no folders) in a folder, in no particular order;
// none when it cannot be read.
std::vector<std::string> FilesIn(const std::string& nativeFolder);
// True when the folder is there afterwards, made now or before.
bool MakeFolder(const std::string& nativePath);
bool ReadFile(const std::string& nativePath, std::vector<uint8_t>* bytes);
// WriteFile writes the whole of it, or fails and leaves no file.
bool WriteFile(const std::string& nativePath, const std::vector<uint8_t>& bytes);
bool WriteFile(const std::string& nativePath, std::string_view text);
// Writes En.txt of `records` into the folder (system path), each line ended
// by CR LF; other E-files are left alone. False when one cannot be written.
bool WriteEFiles(const std::string& folder, const Records& records);
// Writes `target` as E1.txt to E21.txt of `folder` one after the other; false
// when the folder holds none of them or the target cannot be written.
bool AssembleEFiles(const std::string& folder, const std::string& target);
// The lines of `records` in file order: the types in number order, the lines
// of each type in order.
std::vector<std::string> InFileOrder(const Records& records);
// The lines as a text file holds them, each followed by CR LF.
std::string TextOf(const std::vector<std::string>& lines);

// The fault that the environment variable `variable` asks of the entry point
// `entry`: it holds a comma-separated list of NAME or NAME:MODE, read at every
// call. The MODE of the entry ("fail" when the entry has none), or nothing.
std::optional<std::string> FaultMode(const char* variable, std::string_view entry);

}  // namespace kelvor::history

#endif  // KELVOR_HISTORY_PRINTER_HISTORY_H_
