// Type-E records of the history: fixed-width lines, one per record.
#include <algorithm>
#include <variant>

#include "internal.h"
#include "printer_history.h"

namespace kelvor::history {
namespace {

constexpr const char* kLibraryVersion = "01.00.00";
// The act's own form of the field, by analogy with a state's "PC5207 NN.NN.NN".
constexpr const char* kLayoutVersion = "AC1704 01.00.00";

// The fields of a type after its first four (type, serial number, additional
// MF, model), in order: width and format, N (a number), X (a text), D (a
// date) or H (a time).
struct Format {
  size_t width;
  char kind;
};
using Formats = std::vector<Format>;

// E14 fields 08 to 19, which E19 takes too: from the date issuing began to
// the buyer's CPF/CNPJ.
const Formats kDocumentTail = {{8, 'D'}, {14, 'N'}, {13, 'N'}, {1, 'X'}, {13, 'N'}, {1, 'X'},
                               {14, 'N'}, {1, 'X'}, {13, 'N'}, {1, 'X'}, {40, 'X'}, {14, 'N'}};

Formats Joined(Formats head, const Formats& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The types written from field tables; E03 to E11 have none (their fields
// are unknown) and E01 and E02 are written whole.
const std::map<int, Formats>& FieldTables() {
  static const std::map<int, Formats> tables = {
      {12, {{2, 'N'}, {6, 'N'}, {6, 'N'}, {6, 'N'}, {8, 'D'}, {8, 'D'}, {6, 'H'}, {14, 'N'}, {1, 'X'}}},
      {13, {{2, 'N'}, {6, 'N'}, {7, 'X'}, {13, 'N'}}},
      {14, Joined({{2, 'N'}, {6, 'N'}, {6, 'N'}}, kDocumentTail)},
      {15, {{2, 'N'}, {6, 'N'}, {6, 'N'}, {3, 'N'}, {14, 'X'}, {100, 'X'}, {7, 'N'}, {3, 'X'}, {8, 'N'}, {8, 'N'},
            {8, 'N'}, {14, 'N'}, {7, 'X'}, {1, 'X'}, {7, 'N'}, {13, 'N'}, {13, 'N'}, {1, 'X'}, {1, 'N'}, {1, 'N'}}},
      {16, {{2, 'N'}, {6, 'N'}, {6, 'N'}, {6, 'N'}, {4, 'N'}, {6, 'N'}, {2, 'X'}, {8, 'D'}, {6, 'H'}}},
      {17, {{2, 'N'}, {6, 'N'}, {15, 'X'}, {13, 'N'}}},
      {18, {{2, 'N'}, {6, 'N'}, {15, 'X'}, {13, 'N'}}},
      {19, Joined({{2, 'N'}, {6, 'N'}, {6, 'N'}}, kDocumentTail)},
      {20, {{2, 'N'}, {6, 'N'}, {6, 'N'}, {3, 'N'}, {15, 'X'}, {13, 'N'}, {13, 'N'}, {13, 'N'}, {13, 'N'}, {1, 'X'},
            {13, 'N'}}},
      {21, {{2, 'N'}, {6, 'N'}, {6, 'N'}, {6, 'N'}, {15, 'X'}, {13, 'N'}, {1, 'X'}, {13, 'N'}}},
  };
  return tables;
}

// A field's value: a number for an N field, a text for the others (and for
// an N field kept as text, such as a CNPJ).
using Value = std::variant<int64_t, std::string>;
using Values = std::vector<Value>;

// A date or time field: the text when it is all digits of the width, else
// blanks, a field with no information.
std::string FieldDigits(std::string_view text, size_t width) {
  bool digits = text.size() == width && std::all_of(text.begin(), text.end(), [](char c) {
                  return c >= '0' && c <= '9';
                });
  return digits ? std::string(text) : std::string(width, ' ');
}

// An N field of a number kept as text (a CNPJ): its digits, zero-filled.
std::string NumberText(std::string_view text, size_t width) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  // Too many digits lose the leading ones. Punctuation is already gone here, so
  // "11.222.333/0001-81" fits 14 columns exactly.
  if (digits.size() > width) return digits.substr(digits.size() - width);
  return std::string(width - digits.size(), '0') + digits;
}

std::string Field(const Format& format, const Value* value) {
  const std::string* text = value ? std::get_if<std::string>(value) : nullptr;
  const int64_t* number = value ? std::get_if<int64_t>(value) : nullptr;
  switch (format.kind) {
    case 'N': return number ? FieldN(*number, format.width) : NumberText(text ? *text : "", format.width);
    case 'X': return FieldX(text ? *text : "", format.width);
    default: return FieldDigits(text ? *text : "", format.width);
  }
}

std::string Flag(bool yes) { return yes ? "S" : "N"; }

// Type, serial, additional MF and model: how E02 to E21 begin.
std::string Head(int type, const History& history) {
  // These fields take 44 columns. E01 cannot use them because it has the type and brand between
  // the additional MF and the model.
  return "E" + FieldN(type, 2) + FieldX(history.serial, 20) + FieldX(history.additionalMf, 1) +
         FieldX(history.model, 20);
}

// A record of a type with a field table: its head, then `values` in the
// fields after the model; fields beyond the values given hold no information.
std::string Record(int type, const History& history, const Values& values) {
  std::string record = Head(type, history);
  const Formats& formats = FieldTables().at(type);
  for (size_t i = 0; i < formats.size(); ++i) record += Field(formats[i], i < values.size() ? &values[i] : nullptr);
  return record;
}

int64_t UserNumber(const History& history) { return history.user.number; }

// E14 and E19 fields 08 to 19: amounts as values with their types, no
// surcharge, the discount applied first, no buyer.
Values DocumentTail(const std::string& date, int64_t subtotal, int64_t discount, int64_t surcharge, int64_t total,
                    bool cancelled) {
  return {date, subtotal, discount, std::string("V"), surcharge, std::string("V"), total, Flag(cancelled),
          int64_t{0}, std::string("D"), std::string(), int64_t{0}};
}

Values Joined(Values head, const Values& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::string E12(const History& history, const ZReduction& z) {
  return Record(12, history, {UserNumber(history), int64_t{z.crz}, int64_t{z.coo}, int64_t{z.cro}, z.movementDate,
                              z.issueDate, z.issueTime, z.gross, std::string("N")});
}

// The records of totals of one reduction (E13, E17, E18), in name order.
void AddTotals(int type, const History& history, const ZReduction& z, std::vector<Totalizer> totals,
               std::vector<std::string>* lines) {
  std::stable_sort(totals.begin(), totals.end(),
                   [](const Totalizer& a, const Totalizer& b) { return a.code < b.code; });
  for (const Totalizer& t : totals)
    lines->push_back(Record(type, history, {UserNumber(history), int64_t{z.crz}, t.code, t.cents}));
}

std::string E14(const History& history, const Coupon& c) {
  return Record(14, history,
                Joined({UserNumber(history), int64_t{c.ccf}, int64_t{c.coo}},
                       DocumentTail(c.date, c.subtotal, c.discount, 0, c.total, c.cancelled)));
}

// The value cancelled with an item: its product truncated, which never
// exceeds the cancelled quantity times the unit price.
int64_t CancelledValue(const Item& item) { return item.quantity * item.unitPrice / 1000; }

std::string E15(const History& history, const Coupon& c, const Item& item) {
  return Record(15, history,
                {UserNumber(history), int64_t{c.coo}, int64_t{c.ccf}, int64_t{item.number}, item.code,
                 item.description, item.quantity, item.unit, item.unitPrice, int64_t{0}, int64_t{0}, item.total,
                 item.totalizer, Flag(item.cancelled), item.cancelled ? item.quantity : 0,
                 item.cancelled ? CancelledValue(item) : 0, int64_t{0}, std::string(item.truncated ? "T" : "A"),
                 int64_t{3}, int64_t{2}});
}

std::string E16(const History& history, int coo, int gnf, int grg, int cdc, int crz, const std::string& kind,
                const std::string& date, const std::string& time) {
  return Record(16, history,
                {UserNumber(history), int64_t{coo}, int64_t{gnf}, int64_t{grg}, int64_t{cdc}, int64_t{crz}, kind,
                 date, time});
}

std::string E16(const History& history, const Report& r) {
  return E16(history, r.coo, r.gnf, r.grg, r.cdc, r.crz, r.kind, r.date, r.time);
}

std::string E16(const History& history, const ZReduction& z) {
  return E16(history, z.coo, z.gnf, z.grg, z.cdc, z.crz, "RZ", z.issueDate, z.issueTime);
}

std::string E19(const History& history, const NonFiscalDocument& d) {
  return Record(19, history,
                Joined({UserNumber(history), int64_t{d.coo}, int64_t{d.gnf}},
                       DocumentTail(d.date, d.subtotal, d.discount, d.surcharge, d.total, d.cancelled)));
}

std::string E20(const History& history, const NonFiscalDocument& d, const NonFiscalItem& item) {
  return Record(20, history,
                {UserNumber(history), int64_t{d.coo}, int64_t{d.gnf}, int64_t{item.number}, item.denomination,
                 item.value, item.discount, item.surcharge, item.total, Flag(item.cancelled), int64_t{0}});
}

// An E21 with its sort keys after the user number: COO, then the method.
struct Payment21 {
  int coo;
  std::string method;
  std::string line;
};

Payment21 E21(const History& history, int coo, int ccf, int gnf, const Payment& p) {
  return {coo, p.method,
          Record(21, history,
                 {UserNumber(history), int64_t{coo}, int64_t{ccf}, int64_t{gnf}, p.method, p.cents,
                  Flag(p.reversed), p.reversed ? p.cents : 0})};
}

// Every type of `types` that got no record gets its empty one; the types not
// among them are no part of the file.
Records Completed(const History& history, Records records, std::initializer_list<int> types) {
  Records completed;
  for (int type : types) {
    std::vector<std::string>& lines = records[type];
    completed[type] = lines.empty() ? std::vector<std::string>{EmptyRecord(history, type)} : std::move(lines);
  }
  return completed;
}

}  // namespace

std::string FieldX(std::string_view text, size_t width) {
  // Cutting and filling count bytes, so a character of several bytes takes several columns.
  std::string field(text.substr(0, width));
  // A control byte would break the line apart or shift the columns of a reader.
  for (char& c : field)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  // The text is already cut to the width, so this only adds blanks: "UN" in 3 columns becomes "UN
  // ".
  field.resize(width, ' ');
  return field;
}

std::string FieldN(int64_t value, size_t width) {
  // A negative value is written as 0, since a minus sign has no place in a field of digits.
  std::string digits = std::to_string(value < 0 ? 0 : value);
  // The low digits are kept, so a counter too large for its field starts over: 1234567 in 6
  // columns gives "234567".
  if (digits.size() > width) return digits.substr(digits.size() - width);
  return std::string(width - digits.size(), '0') + digits;
}

std::string EmptyRecord(const History& history, int type) {
  auto table = FieldTables().find(type);
  return table == FieldTables().end() ? Head(type, history) : Record(type, history, {});
}

std::string E01Record(const History& history, std::string_view command, int64_t firstCrz, int64_t lastCrz,
                      std::string_view firstDate, std::string_view lastDate) {
  // The order and widths of these fields are the format itself and add up to 166 columns; a
  // changed width shifts every field after it. FieldX fills "MF" and "RZ" to the 3 columns of the
  // command.
  return "E01" + FieldX(history.serial, 20) + FieldX(history.additionalMf, 1) + FieldX(history.type, 7) +
         FieldX(history.brand, 20) + FieldX(history.model, 20) + FieldX(history.sbVersion, 10) +
         FieldDigits(history.sbDate, 8) + FieldDigits(history.sbTime, 6) + FieldN(history.ecfNumber, 3) +
         NumberText(history.user.cnpj, 14) + FieldX(command, 3) + FieldN(firstCrz, 6) + FieldN(lastCrz, 6) +
         FieldDigits(firstDate, 8) + FieldDigits(lastDate, 8) + FieldX(kLibraryVersion, 8) +
         FieldX(kLayoutVersion, 15);
}

std::string E02Record(const History& history) {
  const User& user = history.user;
  // With the 44 columns of the head the line has 272. The state registration is treated as text,
  // unlike the CNPJ, so its punctuation stays.
  return Head(2, history) + NumberText(user.cnpj, 14) + FieldX(user.stateRegistration, 14) + FieldX(user.name, 40) +
         FieldX(user.address, 120) + FieldDigits(user.registeredDate, 8) + FieldDigits(user.registeredTime, 6) +
         FieldN(user.cro, 6) + FieldN(user.grandTotal, 18) + FieldN(user.number, 2);
}

Records MfRecords(const History& history, const MfSelection& selection) {
  std::vector<const ZReduction*> selected = Selected(history, selection);
  Records records;
  if (selected.empty())
    records[1].push_back(E01Record(history, "MF", 0, 0, "", ""));
  else
    records[1].push_back(E01Record(history, "MF", selected.front()->crz, selected.back()->crz,
                                   selected.front()->movementDate, selected.back()->movementDate));
  records[2].push_back(E02Record(history));
  for (const ZReduction* z : selected) records[12].push_back(E12(history, *z));
  for (const ZReduction* z : selected) AddTotals(13, history, *z, z->totalizers, &records[13]);
  return Completed(history, std::move(records), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
}

Records MfdRecords(const History& history, int64_t firstCoo, int64_t lastCoo) {
  Records records;
  std::vector<Payment21> payments;
  const ZReduction* first = nullptr;
  const ZReduction* last = nullptr;
  auto touch = [&](const ZReduction& z) {
    if (!first) first = &z;
    last = &z;
  };
  for (const ZReduction& z : history.reductions) {
    for (const DocumentRef& d : DocumentsOf(z)) {
      if (!CooInInterval(d.coo, firstCoo, lastCoo)) continue;
      touch(z);
      if (const Coupon* c = d.coupon) {
        records[14].push_back(E14(history, *c));
        for (const Item& item : c->items) records[15].push_back(E15(history, *c, item));
        for (const Payment& p : c->payments) payments.push_back(E21(history, c->coo, c->ccf, 0, p));
      } else if (const NonFiscalDocument* n = d.nonFiscal) {
        records[19].push_back(E19(history, *n));
        for (const NonFiscalItem& item : n->items) records[20].push_back(E20(history, *n, item));
        for (const Payment& p : n->payments) payments.push_back(E21(history, n->coo, 0, n->gnf, p));
      } else {
        records[16].push_back(E16(history, *d.report));
      }
    }
    // Only a whole reduction (one that carries its own COO) is a document of the tape.
    if (z.coo == 0 || !CooInInterval(z.coo, firstCoo, lastCoo)) continue;
    touch(z);
    records[16].push_back(E16(history, z));
    AddTotals(17, history, z, z.nonFiscalTotals, &records[17]);
    AddTotals(18, history, z, z.paymentTotals, &records[18]);
  }
  std::stable_sort(payments.begin(), payments.end(), [](const Payment21& a, const Payment21& b) {
    return a.coo != b.coo ? a.coo < b.coo : a.method < b.method;
  });
  for (Payment21& p : payments) records[21].push_back(std::move(p.line));
  records[1].push_back(first ? E01Record(history, "MFD", first->crz, last->crz, first->movementDate, last->movementDate)
                             : E01Record(history, "MFD", 0, 0, "", ""));
  records[2].push_back(E02Record(history));
  return Completed(history, std::move(records), {1, 2, 14, 15, 16, 17, 18, 19, 20, 21});
}

Records RzRecords(const History& history, const ZReduction& reduction) {
  Records records;
  records[1].push_back(
      E01Record(history, "RZ", reduction.crz, reduction.crz, reduction.movementDate, reduction.movementDate));
  records[2].push_back(E02Record(history));
  records[16].push_back(E16(history, reduction));
  return Completed(history, std::move(records), {1, 2, 14, 15, 16});
}

}  // namespace kelvor::history
