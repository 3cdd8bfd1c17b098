// Type-E records of the history: fixed-width lines, one per record.
#include <algorithm>

#include "internal.h"
#include "printer_history.h"

namespace kelvor::history {
namespace {

// E01Record writes both versions, this one 8 columns wide and the layout's blank-filled to 15.
constexpr const char* kLibraryVersion = "01.00.00";
constexpr const char* kLayoutVersion = "01.00.00";

// A date or time field: the text when it is all digits of the width, else zeros.
std::string FieldDigits(std::string_view text, size_t width) {
  // The length must match exactly; a shorter date is not filled up. An empty text gives all zeros,
  // which is how E01 shows the dates of an empty selection.
  bool digits = text.size() == width && std::all_of(text.begin(), text.end(), [](char c) {
                  return c >= '0' && c <= '9';
                });
  return digits ? std::string(text) : std::string(width, '0');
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

std::string Flag(bool yes) { return yes ? "S" : "N"; }

// Type, serial, additional MF and model: how E02 to E21 begin.
std::string Head(int type, const History& history) {
  // These fields take 44 columns. E01 cannot use them because it has the type and brand between
  // the additional MF and the model.
  return "E" + FieldN(type, 2) + FieldX(history.serial, 20) + FieldX(history.additionalMf, 1) +
         FieldX(history.model, 20);
}

std::string E12(const History& history, const ZReduction& z) {
  // The user number and the CRZ follow the head here as in E13, which ties the totalizer lines to
  // their reduction.
  return Head(12, history) + FieldN(history.user.number, 2) + FieldN(z.crz, 6) + FieldN(z.coo, 6) +
         FieldN(z.cro, 6) + FieldDigits(z.movementDate, 8) + FieldDigits(z.issueDate, 8) +
         FieldDigits(z.issueTime, 6) + FieldN(z.gross, 14) + "N";
}

void AddE13(const History& history, const ZReduction& z, std::vector<std::string>* lines) {
  // The reduction is const, so a copy is sorted. Codes compare by byte value, digits before
  // capitals: "02T1200", "Can-T", "DT", "F1". Equal codes keep their order.
  std::vector<Totalizer> totalizers = z.totalizers;
  std::stable_sort(totalizers.begin(), totalizers.end(),
                   [](const Totalizer& a, const Totalizer& b) { return a.code < b.code; });
  for (const Totalizer& t : totalizers)
    lines->push_back(Head(13, history) + FieldN(history.user.number, 2) + FieldN(z.crz, 6) + FieldX(t.code, 7) +
                     FieldN(t.cents, 13));
}

std::string E14(const History& history, const Coupon& c) {
  // The CCF comes before the COO here, while E15 and E21 have the COO first. Both are 6 columns
  // wide, so mixing them up would not show in the length of the line.
  return Head(14, history) + FieldN(history.user.number, 2) + FieldN(c.ccf, 6) + FieldN(c.coo, 6) +
         FieldDigits(c.date, 8) + FieldN(c.subtotal, 14) + FieldN(c.discount, 13) + "V" + FieldN(0, 13) + "V" +
         FieldN(c.total, 14) + Flag(c.cancelled) + FieldN(0, 13) + "D" + FieldX("", 40) + FieldN(0, 14);
}

std::string E15(const History& history, const Coupon& c, const Item& item) {
  // The quantity goes out in thousandths without a decimal mark: 1,250 kg is "0001250". The
  // cancelled quantity and amount follow the flag of the item alone; the cancellation of the
  // coupon shows only in its E14.
  return Head(15, history) + FieldN(history.user.number, 2) + FieldN(c.coo, 6) + FieldN(c.ccf, 6) +
         FieldN(item.number, 3) + FieldX(item.code, 14) + FieldX(item.description, 100) +
         FieldN(item.quantity, 7) + FieldX(item.unit, 3) + FieldN(item.unitPrice, 8) + FieldN(0, 8) +
         FieldN(0, 8) + FieldN(item.total, 14) + FieldX(item.totalizer, 7) + Flag(item.cancelled) +
         FieldN(item.cancelled ? item.quantity : 0, 7) + FieldN(item.cancelled ? item.total : 0, 13) +
         FieldN(0, 13) + "T" + "3" + "2";
}

std::string E21(const History& history, const Coupon& c, const Payment& p) {
  // A coupon paid in two ways gives two lines with the same COO and CCF, told apart only by method
  // and amount.
  return Head(21, history) + FieldN(history.user.number, 2) + FieldN(c.coo, 6) + FieldN(c.ccf, 6) + FieldN(0, 6) +
         FieldX(p.method, 15) + FieldN(p.cents, 13) + "N" + FieldN(0, 13);
}

// The types that got no line are no part of the file.
Records Pruned(Records records) {
  // Merely naming records[n] creates an empty entry, as MfdRecords does for 14, 15 and 21 before
  // it knows of any coupon. Such an entry would otherwise count as a type of the file.
  std::erase_if(records, [](const auto& entry) { return entry.second.empty(); });
  return records;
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
  // front() and back() need at least one reduction. Without any, the file still has its E01, with
  // zeros for the range, and its E02.
  if (selected.empty())
    records[1].push_back(E01Record(history, "MF", 0, 0, "", ""));
  else
    records[1].push_back(E01Record(history, "MF", selected.front()->crz, selected.back()->crz,
                                   selected.front()->movementDate, selected.back()->movementDate));
  records[2].push_back(E02Record(history));
  // Each type has its own list, so the totalizers of all reductions follow in E13 in the same
  // order as their reductions in E12.
  for (const ZReduction* z : selected) records[12].push_back(E12(history, *z));
  for (const ZReduction* z : selected) AddE13(history, *z, &records[13]);
  return Pruned(std::move(records));
}

Records MfdRecords(const History& history, int64_t firstCoo, int64_t lastCoo) {
  Records records;
  // These references stay valid when records[1] and records[2] are added below, because a std::map
  // does not move its entries.
  std::vector<std::string>& e14 = records[14];
  std::vector<std::string>& e15 = records[15];
  std::vector<std::string>& e21 = records[21];
  const ZReduction* first = nullptr;
  const ZReduction* last = nullptr;
  for (const ZReduction& z : history.reductions) {
    for (const Coupon& c : z.coupons) {
      // Only the COOs of coupons are tested, not that of the reduction. A reduction with no coupon
      // in the interval therefore does not widen the CRZ and date range of E01.
      if (!CooInInterval(c.coo, firstCoo, lastCoo)) continue;
      if (!first) first = &z;
      last = &z;
      e14.push_back(E14(history, c));
      for (const Item& item : c.items) e15.push_back(E15(history, c, item));
      for (const Payment& p : c.payments) e21.push_back(E21(history, c, p));
    }
  }
  records[1].push_back(first ? E01Record(history, "MFD", first->crz, last->crz, first->movementDate, last->movementDate)
                             : E01Record(history, "MFD", 0, 0, "", ""));
  records[2].push_back(E02Record(history));
  return Pruned(std::move(records));
}

// Only the identity and user of history are read, so the reduction need not be one of
// history.reductions.
Records RzRecords(const History& history, const ZReduction& reduction) {
  Records records;
  records[1].push_back(
      E01Record(history, "RZ", reduction.crz, reduction.crz, reduction.movementDate, reduction.movementDate));
  records[2].push_back(E02Record(history));
  records[12].push_back(E12(history, reduction));
  // A reduction without totalizers leaves an empty E13 entry, which Pruned then removes.
  AddE13(history, reduction, &records[13]);
  return Pruned(std::move(records));
}

}  // namespace kelvor::history
