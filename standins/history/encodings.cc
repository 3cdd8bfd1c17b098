// This module's own encodings of the MF image, the MFD parts and the packed Z
// reduction. After a fixed head, everything is an entry: a kind byte, a
// 32-bit length, the body and a 32-bit FNV-1a checksum of all before it. An
// entry that does not fit in the bytes given is where a cut-short image ends;
// one whose checksum is wrong is damage. Integers are little-endian; texts
// are a length byte and at most 255 bytes.
#include <cstdio>
#include <cstring>
#include <map>

#include "internal.h"
#include "printer_history.h"

namespace kelvor::history {
namespace {

// Five bytes, the last the number 1 and not a digit character. With the 16-bit count the head
// takes 7 bytes, and DecodeMfImage reads the count at the fixed offsets 5 and 6, so a magic of
// another length needs those offsets changed too.
constexpr uint8_t kMfMagic[] = {'K', 'V', 'M', 'F', 1};  // then a 16-bit count of the reductions
constexpr uint8_t kZMagic[] = {'K', 'V', 'Z', '1'};      // then a 32-bit length of what follows
// After "MFD" in the MFD header, and field 1 of part 2.
constexpr char kMfdMagic[] = "KVMD1";
// Five, leaving out the terminating zero. "MFD" and the magic fill header bytes 0 to 7, and the
// document count starts right behind them at 8; a longer magic would be partly overwritten by the
// count's digits.
constexpr size_t kMfdMagicSize = sizeof kMfdMagic - 1;
constexpr size_t kMfdDocumentCount = 8;  // in the header: the number of documents, 8 digits
// EncodeMfdImage copies four letters and later patches the count at offset 4 of part 3, so the
// length of this text is fixed there as well.
constexpr char kIndexMagic[] = "KVMI";
constexpr size_t kPart2Fields = 64;  // the serial is the last

// The fewest bytes an element of a list takes.
constexpr size_t kLeastItem = 4 + 1 + 1 + 1 + 3 * 8 + 1 + 1 + 1;
// These sums count each text as its bare length byte and must follow the fields the matching Get
// function reads. Here: number 4, denomination 1, four amounts 32, cancelled 1, together 38. A sum
// that is too high would make Reader::Count refuse a valid list of items with short texts.
constexpr size_t kLeastNonFiscalItem = 4 + 1 + 4 * 8 + 1;
constexpr size_t kLeastPayment = 1 + 8 + 1;
constexpr size_t kLeastTotalizer = 1 + 8;

// The kind byte that opens an entry. It decides which Get function may read the body, as the body
// itself carries no field names or tags.
constexpr char kIdentity = 'I';
constexpr char kReduction = 'Z';      // as the fiscal memory keeps it
constexpr char kTapeReduction = 'R';  // as the detail tape and the barcode keep it: with its counters and totals
constexpr char kCoupon = 'C';
constexpr char kNonFiscal = 'N';
constexpr char kReport = 'G';

// The multiplication is meant to wrap at 32 bits; unsigned arithmetic makes that well defined.
// Writing and checking both go through this function, so a change here makes existing images read
// as damaged.
uint32_t Fnv1a(const uint8_t* bytes, size_t size) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// Reads four bytes without a bounds check, so the caller must have made sure they are there. The
// casts come before the shifts so that a high top byte is not shifted into the sign bit of an int.
uint32_t Le32(const uint8_t* bytes) {
  return bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Collects the bytes of one body or head. Values are written without names or types, so the
// matching Get function must read the same fields with the same widths in the same order.
class Writer {
 public:
  // Appends the low `width` bytes, lowest first: Int(0x1234, 2) appends 0x34 and then 0x12. Higher
  // bytes of the value are dropped without notice, and the width may be at most 8.
  void Int(uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  // The cast through uint32_t keeps the bit pattern of a negative number, so -1 becomes four bytes
  // 0xFF, which Reader::I32 turns back into -1.
  void I32(int value) { Int(static_cast<uint32_t>(value), 4); }
  void I64(int64_t value) { Int(static_cast<uint64_t>(value), 8); }
  // The cut at 255 keeps the length within its single byte. It counts bytes, not characters, and a
  // longer text is shortened silently.
  void Text(std::string_view text) {
    text = text.substr(0, 255);
    Int(text.size(), 1);
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads within the bytes it was given; a read beyond them yields zeros and
// fails the reader for good.
class Reader {
 public:
  Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  // pos_ never passes size_, so the subtraction cannot wrap. Because a failed read gives zero and
  // the failure sticks, the Get functions read field after field without checks and ask Whole()
  // once at the end.
  uint64_t Int(size_t width) {
    if (size_ - pos_ < width) return Fail(), 0;
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint64_t(bytes_[pos_ + i]) << (8 * i);
    pos_ += width;
    return value;
  }
  int I32() { return static_cast<int32_t>(static_cast<uint32_t>(Int(4))); }
  int64_t I64() { return static_cast<int64_t>(Int(8)); }
  bool Flag() { return Int(1) != 0; }
  // A 16-bit count of elements that take at least `least` bytes each: a count
  // the bytes left cannot hold fails, so damage never makes a reader allocate
  // for what is not there.
  size_t Count(size_t least) {
    // The check runs on the bytes left after the count itself. With 100 bytes left and
    // kLeastPayment of 10, a count of 10 passes and 11 fails. A failure returns 0, so the caller's
    // list is sized to nothing.
    size_t count = static_cast<size_t>(Int(2));
    if (count > (size_ - pos_) / least) return Fail(), 0;
    return count;
  }
  std::string Text() {
    size_t size = static_cast<size_t>(Int(1));
    if (size_ - pos_ < size) return Fail(), std::string();
    std::string text(reinterpret_cast<const char*>(bytes_ + pos_), size);
    pos_ += size;
    return text;
  }
  // Everything read and nothing left over.
  bool Whole() const { return ok_ && pos_ == size_; }

 private:
  // Moving to the end leaves no bytes for later reads, so each further number is refused and each
  // further text comes out empty. ok_ is not set back anywhere, which keeps Whole() false even
  // though pos_ now equals size_.
  void Fail() {
    ok_ = false;
    pos_ = size_;
  }
  const uint8_t* bytes_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Appends one entry to `out`. The checksum runs from this entry's kind byte through its body,
// leaving out what `out` held before, so an entry can be copied elsewhere byte for byte and still
// check. A body of 10 bytes makes an entry of 5 + 10 + 4 = 19.
void PutEntry(std::vector<uint8_t>* out, char kind, const Writer& body) {
  size_t start = out->size();
  Writer head;
  head.Int(static_cast<uint8_t>(kind), 1);
  head.Int(body.bytes().size(), 4);
  out->insert(out->end(), head.bytes().begin(), head.bytes().end());
  out->insert(out->end(), body.bytes().begin(), body.bytes().end());
  Writer sum;
  sum.Int(Fnv1a(out->data() + start, out->size() - start), 4);
  out->insert(out->end(), sum.bytes().begin(), sum.bytes().end());
}

// The image decoders stop at a cut among the reductions or documents and keep what came before,
// but refuse the whole image on damage. UnpackZPayload accepts whole entries only.
enum class EntryState { kWhole, kCut, kDamaged };
// `body` points into the bytes given to NextEntry and owns nothing, so an entry is usable only
// while those bytes live and stay in place.
struct Entry {
  char kind = 0;
  const uint8_t* body = nullptr;
  size_t size = 0;
};

// The entry at *pos of bytes[0, size); a whole one moves *pos past it.
EntryState NextEntry(const uint8_t* bytes, size_t size, size_t* pos, Entry* entry) {
  constexpr size_t kHead = 5, kSum = 4;
  // Needs *pos to be no greater than size, else this wraps to a huge number. The callers check the
  // size of their fixed head before they start behind it.
  size_t left = size - *pos;
  if (left < kHead + kSum) return EntryState::kCut;
  const uint8_t* at = bytes + *pos;
  uint32_t length = Le32(at + 1);
  // The known sizes are subtracted on the left instead of being added to the length, since a
  // length near the 32-bit limit could overflow the sum where size_t has 32 bits. A length larger
  // than the bytes left counts as a cut before any checksum is looked at.
  if (left - kHead - kSum < length) return EntryState::kCut;
  if (Fnv1a(at, kHead + length) != Le32(at + kHead + length)) return EntryState::kDamaged;
  entry->kind = static_cast<char>(at[0]);
  entry->body = at + kHead;
  entry->size = length;
  *pos += kHead + length + kSum;
  return EntryState::kWhole;
}

// The order of the texts and numbers is the format. GetIdentity repeats the same lists, and a
// field added or moved in one must be added or moved in the other.
Writer IdentityBody(const History& h) {
  Writer w;
  for (const std::string* text : {&h.serial, &h.additionalMf, &h.type, &h.brand, &h.model, &h.sbVersion, &h.sbDate,
                                  &h.sbTime})
    w.Text(*text);
  w.I32(h.ecfNumber);
  const User& u = h.user;
  for (const std::string* text : {&u.cnpj, &u.stateRegistration, &u.name, &u.address, &u.registeredDate,
                                  &u.registeredTime})
    w.Text(*text);
  w.I32(u.cro);
  w.I64(u.grandTotal);
  w.I32(u.number);
  return w;
}

// Writes into `h` while it reads, so on false `h` may be partly filled; the callers hand in a
// local History and drop it. A body with bytes left over is refused as well as one that is too
// short.
bool GetIdentity(const Entry& entry, History* h) {
  if (entry.kind != kIdentity) return false;
  Reader r(entry.body, entry.size);
  for (std::string* text : {&h->serial, &h->additionalMf, &h->type, &h->brand, &h->model, &h->sbVersion, &h->sbDate,
                            &h->sbTime})
    *text = r.Text();
  h->ecfNumber = r.I32();
  User& u = h->user;
  for (std::string* text : {&u.cnpj, &u.stateRegistration, &u.name, &u.address, &u.registeredDate,
                            &u.registeredTime})
    *text = r.Text();
  u.cro = r.I32();
  u.grandTotal = r.I64();
  u.number = r.I32();
  return r.Whole();
}

void PutTotalizers(Writer* w, const std::vector<Totalizer>& totalizers) {
  w->Int(totalizers.size(), 2);
  for (const Totalizer& t : totalizers) {
    w->Text(t.code);
    w->I64(t.cents);
  }
}

// The list is sized first and then filled in place. Once the reader has failed, the count is 0 and
// the list ends up empty, so a broken body does not cause a long loop.
void GetTotalizers(Reader* r, std::vector<Totalizer>* totalizers) {
  totalizers->resize(r->Count(kLeastTotalizer));
  for (Totalizer& t : *totalizers) {
    t.code = r->Text();
    t.cents = r->I64();
  }
}

void PutPayments(Writer* w, const std::vector<Payment>& payments) {
  w->Int(payments.size(), 2);
  for (const Payment& p : payments) {
    w->Text(p.method);
    w->I64(p.cents);
    w->Int(p.reversed, 1);
  }
}

void GetPayments(Reader* r, std::vector<Payment>* payments) {
  payments->resize(r->Count(kLeastPayment));
  for (Payment& p : *payments) {
    p.method = r->Text();
    p.cents = r->I64();
    p.reversed = r->Flag();
  }
}

// The fiscal memory's reduction (kReduction) or the tape's (kTapeReduction).
Writer ReductionBody(const ZReduction& z, char kind) {
  // `kind` must be the one the entry is stored under, since it decides whether the counters and
  // the two extra lists follow. The day's coupons, non-fiscal documents and reports are not part
  // of the body: on the tape they are entries of their own.
  Writer w;
  w.I32(z.crz);
  w.I32(z.coo);
  w.I32(z.cro);
  w.Text(z.movementDate);
  w.Text(z.issueDate);
  w.Text(z.issueTime);
  w.I64(z.gross);
  w.I64(z.grandTotal);
  PutTotalizers(&w, z.totalizers);
  if (kind == kTapeReduction) {
    w.I32(z.gnf);
    w.I32(z.grg);
    w.I32(z.cdc);
    PutTotalizers(&w, z.nonFiscalTotals);
    PutTotalizers(&w, z.paymentTotals);
  }
  return w;
}

bool GetReduction(const Entry& entry, char kind, ZReduction* z) {
  // The two kinds differ in length, so the kind must match before the body is read. DecodeMfdImage
  // relies on this check to refuse entries of an unknown kind.
  if (entry.kind != kind) return false;
  Reader r(entry.body, entry.size);
  z->crz = r.I32();
  z->coo = r.I32();
  z->cro = r.I32();
  z->movementDate = r.Text();
  z->issueDate = r.Text();
  z->issueTime = r.Text();
  z->gross = r.I64();
  z->grandTotal = r.I64();
  GetTotalizers(&r, &z->totalizers);
  if (kind == kTapeReduction) {
    z->gnf = r.I32();
    z->grg = r.I32();
    z->cdc = r.I32();
    GetTotalizers(&r, &z->nonFiscalTotals);
    GetTotalizers(&r, &z->paymentTotals);
  }
  return r.Whole();
}

// Every document of the tape carries the CRZ, CRO and movement date of its
// day, so an image that ends before the day's Z reduction still tells which
// day it is.
void PutDay(Writer* w, const ZReduction& day) {
  w->I32(day.crz);
  w->I32(day.cro);
  w->Text(day.movementDate);
}

void GetDay(Reader* r, ZReduction* day) {
  day->crz = r->I32();
  day->cro = r->I32();
  day->movementDate = r->Text();
}

Writer CouponBody(const ZReduction& day, const Coupon& c) {
  Writer w;
  PutDay(&w, day);
  w.I32(c.coo);
  w.I32(c.ccf);
  w.Text(c.date);
  w.Text(c.time);
  w.I64(c.subtotal);
  w.I64(c.discount);
  w.I64(c.total);
  w.I64(c.change);
  w.Int(c.cancelled, 1);
  w.Int(c.items.size(), 2);
  for (const Item& item : c.items) {
    w.I32(item.number);
    w.Text(item.code);
    w.Text(item.description);
    w.Text(item.unit);
    w.I64(item.quantity);
    w.I64(item.unitPrice);
    w.I64(item.total);
    w.Int(item.truncated, 1);
    w.Text(item.totalizer);
    w.Int(item.cancelled, 1);
  }
  PutPayments(&w, c.payments);
  return w;
}

// Does not look at the entry's kind; DecodeMfdImage has already chosen this function by it. `day`
// receives just the CRZ, CRO and movement date, enough for DayOf to find or make the day.
bool GetCoupon(const Entry& entry, ZReduction* day, Coupon* c) {
  Reader r(entry.body, entry.size);
  GetDay(&r, day);
  c->coo = r.I32();
  c->ccf = r.I32();
  c->date = r.Text();
  c->time = r.Text();
  c->subtotal = r.I64();
  c->discount = r.I64();
  c->total = r.I64();
  c->change = r.I64();
  c->cancelled = r.Flag();
  c->items.resize(r.Count(kLeastItem));
  for (Item& item : c->items) {
    item.number = r.I32();
    item.code = r.Text();
    item.description = r.Text();
    item.unit = r.Text();
    item.quantity = r.I64();
    item.unitPrice = r.I64();
    item.total = r.I64();
    item.truncated = r.Flag();
    item.totalizer = r.Text();
    item.cancelled = r.Flag();
  }
  GetPayments(&r, &c->payments);
  return r.Whole();
}

Writer NonFiscalBody(const ZReduction& day, const NonFiscalDocument& d) {
  Writer w;
  PutDay(&w, day);
  w.I32(d.coo);
  w.I32(d.gnf);
  w.Text(d.date);
  w.Text(d.time);
  for (int64_t cents : {d.subtotal, d.discount, d.surcharge, d.total}) w.I64(cents);
  w.Int(d.cancelled, 1);
  w.Int(d.items.size(), 2);
  for (const NonFiscalItem& item : d.items) {
    w.I32(item.number);
    w.Text(item.denomination);
    for (int64_t cents : {item.value, item.discount, item.surcharge, item.total}) w.I64(cents);
    w.Int(item.cancelled, 1);
  }
  PutPayments(&w, d.payments);
  return w;
}

bool GetNonFiscal(const Entry& entry, ZReduction* day, NonFiscalDocument* d) {
  Reader r(entry.body, entry.size);
  GetDay(&r, day);
  d->coo = r.I32();
  d->gnf = r.I32();
  d->date = r.Text();
  d->time = r.Text();
  for (int64_t* cents : {&d->subtotal, &d->discount, &d->surcharge, &d->total}) *cents = r.I64();
  d->cancelled = r.Flag();
  d->items.resize(r.Count(kLeastNonFiscalItem));
  for (NonFiscalItem& item : d->items) {
    item.number = r.I32();
    item.denomination = r.Text();
    for (int64_t* cents : {&item.value, &item.discount, &item.surcharge, &item.total}) *cents = r.I64();
    item.cancelled = r.Flag();
  }
  GetPayments(&r, &d->payments);
  return r.Whole();
}

Writer ReportBody(const ZReduction& day, const Report& report) {
  Writer w;
  PutDay(&w, day);
  // The report's own CRZ is written besides the day's CRZ from PutDay. GetReport reads them into
  // separate places, so both have to stay.
  for (int counter : {report.coo, report.gnf, report.grg, report.cdc, report.crz}) w.I32(counter);
  w.Text(report.kind);
  w.Text(report.date);
  w.Text(report.time);
  return w;
}

bool GetReport(const Entry& entry, ZReduction* day, Report* report) {
  Reader r(entry.body, entry.size);
  GetDay(&r, day);
  for (int* counter : {&report->coo, &report->gnf, &report->grg, &report->cdc, &report->crz}) *counter = r.I32();
  report->kind = r.Text();
  report->date = r.Text();
  report->time = r.Text();
  return r.Whole();
}

// The day of `of` among `days`, made with its CRZ, CRO and movement date
// when it is not there yet.
ZReduction& DayOf(std::map<int, ZReduction>* days, const ZReduction& of) {
  // try_emplace leaves a day that is already there untouched, so the first document seen of a CRZ
  // sets the CRO and movement date until a Z reduction replaces them. The reference returned stays
  // valid when other days are added, as std::map does not move its elements.
  auto [at, added] = days->try_emplace(of.crz);
  if (added) {
    at->second.crz = of.crz;
    at->second.cro = of.cro;
    at->second.movementDate = of.movementDate;
  }
  return at->second;
}

// Writes exactly eight digits and no terminating zero into the header. 42 becomes 00000042, a
// negative value becomes 00000000, and of 123456789 the last eight digits remain, 23456789.
void PutDigits(uint8_t* at, int64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lld", static_cast<long long>(value < 0 ? 0 : value % 100000000));
  std::memcpy(at, text, 8);
}

// All eight places must be digits; a blank fails. On false *value may hold the digits read so far,
// so it must not be used.
bool GetDigits(const uint8_t* at, int64_t* value) {
  *value = 0;
  for (size_t i = 0; i < 8; ++i) {
    if (at[i] < '0' || at[i] > '9') return false;
    *value = *value * 10 + (at[i] - '0');
  }
  return true;
}

// "MFD", the magic, the number of documents that follow, blanks, and the COO
// interval at 197 and 205.
std::vector<uint8_t> MfdHeader(int64_t firstCoo, int64_t lastCoo, size_t documents) {
  std::vector<uint8_t> header(kMfdHeaderSize, ' ');
  std::memcpy(header.data(), "MFD", 3);
  std::memcpy(header.data() + 3, kMfdMagic, kMfdMagicSize);
  PutDigits(header.data() + kMfdDocumentCount, static_cast<int64_t>(documents));
  PutDigits(header.data() + kMfdIntervalFirst, firstCoo);
  PutDigits(header.data() + kMfdIntervalLast, lastCoo);
  return header;
}

std::vector<uint8_t> Part2(const History& h) {
  const User& u = h.user;
  // The 18 values below fill fields 0 to 17 and the serial takes field 63. Fields 18 to 62 stay
  // empty but are still written, each as a lone 0xFF, because GetPart2 finds fields by counting
  // those bytes.
  std::vector<std::string> fields(kPart2Fields);
  size_t n = 0;
  for (const std::string& text :
       {std::string(kMfdMagic), h.type, h.brand, h.model, h.additionalMf, h.sbVersion, h.sbDate, h.sbTime,
        std::to_string(h.ecfNumber), u.cnpj, u.stateRegistration, u.name, u.address, u.registeredDate,
        u.registeredTime, std::to_string(u.cro), std::to_string(u.grandTotal), std::to_string(u.number)})
    fields[n++] = text;
  fields[kPart2Fields - 1] = h.serial;
  std::vector<uint8_t> part;
  for (const std::string& field : fields) {
    // 0xFF ends a field; ASCII texts never hold it, an odd serial might.
    for (char c : field) part.push_back(static_cast<uint8_t>(c) == 0xFF ? '?' : static_cast<uint8_t>(c));
    part.push_back(0xFF);
  }
  return part;
}

// Takes an optional minus sign and 1 to 18 digits, which cannot overflow 64 bits. For "-42" the
// loop starts at index 1, builds 42 and then negates it. An empty text, a lone "-", a plus sign or
// a blank is refused.
bool ParseInt(const std::string& text, int64_t* value) {
  size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() <= start || text.size() > start + 18) return false;
  *value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  if (start) *value = -*value;
  return true;
}

bool ParseInt(const std::string& text, int* value) {
  int64_t wide = 0;
  if (!ParseInt(text, &wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
  *value = static_cast<int>(wide);
  return true;
}

bool GetPart2(const uint8_t* bytes, size_t size, History* h) {
  std::vector<std::string> fields;
  size_t start = 0;
  // Stops after the 64th 0xFF, so filler behind the last field, as a part padded to a larger size
  // has, does no harm. A part that ends before that byte gives too few fields and is refused.
  for (size_t i = 0; i < size && fields.size() < kPart2Fields; ++i) {
    if (bytes[i] != 0xFF) continue;
    fields.emplace_back(reinterpret_cast<const char*>(bytes + start), i - start);
    start = i + 1;
  }
  if (fields.size() < kPart2Fields || fields[0] != kMfdMagic) return false;
  User& u = h->user;
  // Field 0 is the magic checked above. From here n walks the fields in the order Part2 writes
  // them, so each read depends on all those before it.
  size_t n = 1;
  for (std::string* text : {&h->type, &h->brand, &h->model, &h->additionalMf, &h->sbVersion, &h->sbDate, &h->sbTime})
    *text = fields[n++];
  if (!ParseInt(fields[n++], &h->ecfNumber)) return false;
  for (std::string* text : {&u.cnpj, &u.stateRegistration, &u.name, &u.address, &u.registeredDate,
                            &u.registeredTime})
    *text = fields[n++];
  if (!ParseInt(fields[n++], &u.cro) || !ParseInt(fields[n++], &u.grandTotal) || !ParseInt(fields[n++], &u.number))
    return false;
  h->serial = fields[kPart2Fields - 1];
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeMfImage(const History& history) {
  std::vector<uint8_t> image(std::begin(kMfMagic), std::end(kMfMagic));
  Writer count;
  count.Int(history.reductions.size(), 2);
  image.insert(image.end(), count.bytes().begin(), count.bytes().end());
  PutEntry(&image, kIdentity, IdentityBody(history));
  for (const ZReduction& z : history.reductions) PutEntry(&image, kReduction, ReductionBody(z, kReduction));
  return image;
}

bool DecodeMfImage(const uint8_t* bytes, size_t size, History* history) {
  constexpr size_t kHead = sizeof kMfMagic + 2;
  if (!bytes || size < kHead || std::memcmp(bytes, kMfMagic, sizeof kMfMagic) != 0) return false;
  size_t count = bytes[5] | size_t(bytes[6]) << 8;
  size_t pos = kHead;
  // Decoding goes into a local so that *history keeps its old content whenever the function
  // returns false.
  History decoded;
  Entry entry;
  // The identity has to be whole: an image cut within it is refused, while a cut among the
  // reductions below still gives a result.
  if (NextEntry(bytes, size, &pos, &entry) != EntryState::kWhole || !GetIdentity(entry, &decoded)) return false;
  for (size_t i = 0; i < count; ++i) {
    EntryState state = NextEntry(bytes, size, &pos, &entry);
    // The count in the head is only an upper limit. If it says 5 and the bytes end inside the
    // fourth reduction, three are returned and the result is still true.
    if (state == EntryState::kCut) break;
    ZReduction z;
    if (state == EntryState::kDamaged || !GetReduction(entry, kReduction, &z)) return false;
    decoded.reductions.push_back(std::move(z));
  }
  *history = std::move(decoded);
  return true;
}

// The documents are encoded before the header, as the header holds their number. The index grows
// in the same pass, so its offsets match the order of the entries in part 1.
MfdParts EncodeMfdImage(const History& history, int firstCoo, int lastCoo) {
  std::vector<uint8_t> documents;
  Writer index;
  index.Int(0, 4);  // the count, filled in below
  size_t count = 0;
  auto add = [&](int coo, char kind, const Writer& body) {
    index.Int(static_cast<uint32_t>(coo), 4);
    // The offset counts from the start of part 1, header included, and must be taken before
    // PutEntry makes `documents` longer. The first document therefore gets kMfdHeaderSize itself.
    index.Int(kMfdHeaderSize + documents.size(), 4);
    PutEntry(&documents, kind, body);
    ++count;
  };
  for (const ZReduction& z : history.reductions) {
    for (const DocumentRef& d : DocumentsOf(z)) {
      if (!CooInInterval(d.coo, firstCoo, lastCoo)) continue;
      if (d.coupon) add(d.coo, kCoupon, CouponBody(z, *d.coupon));
      if (d.nonFiscal) add(d.coo, kNonFiscal, NonFiscalBody(z, *d.nonFiscal));
      if (d.report) add(d.coo, kReport, ReportBody(z, *d.report));
    }
    // The reduction follows the documents of its day and is tested by its own COO, so an interval
    // can take in documents without their reduction, or the reduction without its documents.
    if (CooInInterval(z.coo, firstCoo, lastCoo)) add(z.coo, kTapeReduction, ReductionBody(z, kTapeReduction));
  }
  MfdParts parts;
  parts.part[0] = MfdHeader(firstCoo, lastCoo, count);
  parts.part[0].insert(parts.part[0].end(), documents.begin(), documents.end());
  parts.part[1] = Part2(history);
  parts.part[2].assign(kIndexMagic, kIndexMagic + 4);
  parts.part[2].insert(parts.part[2].end(), index.bytes().begin(), index.bytes().end());
  // Replaces the zero count written at the start. It lies at bytes 4 to 7 of part 3, behind the
  // four letters of the magic, lowest byte first.
  for (size_t i = 0; i < 4; ++i) parts.part[2][4 + i] = static_cast<uint8_t>(count >> (8 * i));
  return parts;
}

bool DecodeMfdImage(const uint8_t* part1, size_t size1, const uint8_t* part2, size_t size2, History* history,
                    int64_t* firstCoo, int64_t* lastCoo) {
  if (!part1 || size1 < kMfdHeaderSize || !part2) return false;
  size_t base = part1[0] == 0x16 && part1[1] == 0x16 && part1[2] == 0x16 ? kMfdTagShift : 0;
  const uint8_t* header = part1 + base;
  int64_t count = 0, first = 0, last = 0;
  if (std::memcmp(header, "MFD", 3) != 0 || std::memcmp(header + 3, kMfdMagic, kMfdMagicSize) != 0 ||
      !GetDigits(header + kMfdDocumentCount, &count) || !GetDigits(header + kMfdIntervalFirst, &first) ||
      !GetDigits(header + kMfdIntervalLast, &last))
    return false;
  History decoded;
  if (!GetPart2(part2, size2, &decoded)) return false;

  // The map's order makes the reductions come out by rising CRZ, whatever the order of the entries
  // on the tape.
  std::map<int, ZReduction> days;  // by CRZ
  size_t pos = kMfdHeaderSize;
  Entry entry;
  for (int64_t i = 0; i < count; ++i) {
    EntryState state = NextEntry(part1, size1, &pos, &entry);
    if (state == EntryState::kCut) break;
    if (state == EntryState::kDamaged) return false;
    ZReduction of;
    if (entry.kind == kCoupon) {
      Coupon coupon;
      if (!GetCoupon(entry, &of, &coupon)) return false;
      DayOf(&days, of).coupons.push_back(std::move(coupon));
    } else if (entry.kind == kNonFiscal) {
      NonFiscalDocument document;
      if (!GetNonFiscal(entry, &of, &document)) return false;
      DayOf(&days, of).nonFiscal.push_back(std::move(document));
    } else if (entry.kind == kReport) {
      Report report;
      if (!GetReport(entry, &of, &report)) return false;
      DayOf(&days, of).reports.push_back(std::move(report));
    } else {
      ZReduction z;
      if (!GetReduction(entry, kTapeReduction, &z)) return false;
      ZReduction& day = days[z.crz];
      // The documents gathered for this day are moved into z before z replaces the day; assigning
      // first would lose them. If no document came before, days[z.crz] has just made an empty day
      // and the lists stay empty.
      z.coupons = std::move(day.coupons);
      z.nonFiscal = std::move(day.nonFiscal);
      z.reports = std::move(day.reports);
      day = std::move(z);
    }
  }
  // A day whose Z reduction was cut off or lies outside the interval is returned too, with its
  // documents and only the CRZ, CRO and movement date filled in.
  for (auto& [crz, day] : days) decoded.reductions.push_back(std::move(day));
  *history = std::move(decoded);
  *firstCoo = first;
  *lastCoo = last;
  return true;
}

// Both entries are packed first because their total length goes before them. The reduction is
// written in the tape's form, so UnpackZPayload can reuse its entry in an MFD part unchanged.
std::vector<uint8_t> EncodeZPayload(const History& history, const ZReduction& reduction) {
  std::vector<uint8_t> packed;
  PutEntry(&packed, kIdentity, IdentityBody(history));
  PutEntry(&packed, kTapeReduction, ReductionBody(reduction, kTapeReduction));
  std::vector<uint8_t> payload(std::begin(kZMagic), std::end(kZMagic));
  Writer length;
  length.Int(packed.size(), 4);
  payload.insert(payload.end(), length.bytes().begin(), length.bytes().end());
  payload.insert(payload.end(), packed.begin(), packed.end());
  return payload;
}

// Rebuilds parts 1 and 2 of an MFD image that holds a single document, the Z reduction, so that
// DecodeMfdImage can read them. The outputs are assigned only after every check has passed.
bool UnpackZPayload(const uint8_t* bytes, size_t size, std::vector<uint8_t>* mfd1, std::vector<uint8_t>* mfd2) {
  constexpr size_t kHead = sizeof kZMagic + 4;
  if (!bytes || size < kHead || std::memcmp(bytes, kZMagic, sizeof kZMagic) != 0) return false;
  uint32_t length = Le32(bytes + sizeof kZMagic);
  // Bytes beyond the stated length are ignored; fewer are refused. The size check above keeps the
  // subtraction from wrapping.
  if (size - kHead < length) return false;
  const uint8_t* packed = bytes + kHead;
  size_t pos = 0;
  Entry entry;
  History identity;
  if (NextEntry(packed, length, &pos, &entry) != EntryState::kWhole || !GetIdentity(entry, &identity)) return false;
  // Marks where the reduction's entry begins. NextEntry then moves pos to its end, and the bytes
  // between are copied into part 1 with their checksum. The test of pos against length lets
  // nothing follow the second entry.
  size_t start = pos;
  ZReduction z;
  if (NextEntry(packed, length, &pos, &entry) != EntryState::kWhole || !GetReduction(entry, kTapeReduction, &z) ||
      pos != length)
    return false;
  *mfd1 = MfdHeader(z.coo, z.coo, 1);
  mfd1->insert(mfd1->end(), packed + start, packed + pos);
  *mfd2 = Part2(identity);
  return true;
}

}  // namespace kelvor::history
