// The invented history itself and the choice of its reductions and COOs.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <string_view>

#include "internal.h"
#include "printer_history.h"

namespace kelvor::history {
namespace {

// splitmix64 from a fixed seed: every run, every serial, the same story.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // The result lies in 0 to bound - 1, so bound must be positive. Each call uses up one number of
  // the sequence.
  int Below(int bound) { return static_cast<int>(Next() % static_cast<uint64_t>(bound)); }

 private:
  uint64_t Next() {
    // Only the addition changes the state; the mixing works on the copy z. The arithmetic relies
    // on unsigned wrap-around.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

struct Product {
  const char* code;
  const char* description;
  const char* unit;
  int64_t price;  // cents per unit or per kilogram
  const char* totalizer;
};

constexpr Product kCatalogue[] = {
    {"7896005800018", "ARROZ TIPO 1 5KG", "UN", 2490, "I1"},
    {"7896005800025", "FEIJAO CARIOCA 1KG", "UN", 899, "I1"},
    {"7896005800032", "ACUCAR CRISTAL 2KG", "UN", 1049, "02T1200"},
    {"7896005800049", "CAFE TORRADO 500G", "UN", 1690, "02T1200"},
    {"7896005800056", "OLEO DE SOJA 900ML", "UN", 789, "02T1200"},
    {"7896005800063", "LEITE INTEGRAL 1L", "UN", 549, "I1"},
    {"7896005800070", "REFRIGERANTE COLA 2L", "UN", 899, "F1"},
    {"7896005800087", "CERVEJA LATA 350ML", "UN", 399, "F1"},
    {"7896005800094", "SABAO EM PO 1KG", "UN", 1390, "01T1800"},
    {"7896005800100", "DETERGENTE 500ML", "UN", 259, "01T1800"},
    {"2000000000011", "BANANA PRATA", "KG", 699, "N1"},
    {"2000000000028", "CARNE BOVINA PATINHO", "KG", 4290, "01T1800"},
};
// MakeHistory draws products by this count, so adding or removing a catalogue entry changes the
// invented sales.
constexpr int kProducts = static_cast<int>(sizeof kCatalogue / sizeof kCatalogue[0]);

constexpr const char* kMethods[] = {"Dinheiro", "Cartao Credito", "Cartao Debito", "Cheque"};
constexpr const char* kCash = "Dinheiro";
constexpr const char* kChange = "Troco";

// Every reduction carries all of them, zero or not, in the order of their codes
// (the order the E13 records take).
constexpr const char* kTotalizerCodes[] = {"01T1800", "02T1200", "Can-T", "DT", "F1", "I1", "N1", "OPNF"};
// The same for the non-fiscal totalizers (E17) and the payment methods with
// the change (E18), in name order.
constexpr const char* kCashIn = "SUPRIMENTO";
constexpr const char* kWithdrawal = "SANGRIA";
constexpr const char* kNonFiscalTotalizers[] = {kWithdrawal, kCashIn};
constexpr const char* kPaymentTotals[] = {"Cartao Credito", "Cartao Debito", "Cheque", kCash, kChange};

std::string Clock(int seconds) {
  char text[16];
  // 29700 seconds give "081500". The remainders keep each part to two digits.
  std::snprintf(text, sizeof text, "%02d%02d%02d", seconds / 3600 % 100, seconds / 60 % 60, seconds % 60);
  return text;
}

int64_t DateNumber(const std::string& date) {
  int64_t value = 0;
  for (char c : date) {
    // A text that is no plain number counts as 0, which only a range open at its start, or
    // beginning at 0, can include.
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The digits among the (up to) 8 NUL-padded bytes of a text of the interval record.
std::string Digits(const uint8_t* text) {
  std::string digits;
  // Separators are skipped, so "05/11/26" gives "051126"; the first NUL ends the text even when
  // bytes follow it.
  for (size_t i = 0; i < 8 && text[i] != 0; ++i)
    if (text[i] >= '0' && text[i] <= '9') digits += static_cast<char>(text[i]);
  return digits;
}

// Expects digits only, as Digits leaves them; with at most 8 of them the value cannot overflow.
int64_t Number(const std::string& digits) {
  int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// DDMMYYYY or DDMMYY (year 20YY) as YYYYMMDD; `open` for anything else.
int64_t DateOfDigits(const std::string& digits, int64_t open) {
  // "051126" becomes day 5, month 11, year 2026 and so 20261105. With the year in front, comparing
  // two such numbers compares the dates, which Selected depends on.
  if (digits.size() != 6 && digits.size() != 8) return open;
  int64_t day = Number(digits.substr(0, 2)), month = Number(digits.substr(2, 2));
  int64_t year = Number(digits.substr(4));
  if (digits.size() == 6) year += 2000;
  return year * 10000 + month * 100 + day;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

History MakeHistory(std::string_view serial, std::string_view model) {
  History history;
  serial = serial.substr(0, serial.find('\0'));
  while (!serial.empty() && serial.back() == ' ') serial.remove_suffix(1);
  history.serial = std::string(serial.substr(0, 20));
  history.model = std::string(model);
  history.sbVersion = "01.00.00";
  history.sbDate = "20070815";
  history.sbTime = "143000";
  history.ecfNumber = 1;
  User& user = history.user;
  user.cnpj = "11222333000181";
  user.stateRegistration = "123456789012";
  user.name = "LOJA EXEMPLO LTDA";
  user.address = "RUA DAS ACACIAS, 100 - CENTRO - CIDADE EXEMPLO - UF";
  user.registeredDate = "20070820";
  user.registeredTime = "090000";
  user.cro = 1;
  user.grandTotal = 12345678;
  user.number = 1;

  Random random(0x4B564C5200000001ull);
  int coo = 4000;
  int ccf = 2100;
  int gnf = 900;
  int grg = 60;
  const int cdc = 0;  // the printer issues no credit or debit receipt
  int64_t grandTotal = user.grandTotal;
  for (int day = 1; day <= 30; ++day) {
    ZReduction z;
    z.crz = 100 + day;
    z.cro = 1;
    char date[16];
    std::snprintf(date, sizeof date, "202611%02d", day);
    z.movementDate = date;
    std::map<std::string, int64_t> sums, nonFiscalSums, paid;

    auto addNonFiscal = [&](const char* totalizer, int64_t cents, const std::string& time) {
      NonFiscalDocument d;
      d.coo = ++coo;
      d.gnf = ++gnf;
      d.date = date;
      d.time = time;
      d.items.push_back({1, totalizer, cents, 0, 0, cents, false});
      d.subtotal = d.total = cents;
      d.payments.push_back({kCash, cents});
      nonFiscalSums[totalizer] += cents;
      sums["OPNF"] += cents;
      paid[kCash] += cents;
      z.nonFiscal.push_back(std::move(d));
    };
    auto addReport = [&](const char* kind, const std::string& time) {
      Report r;
      r.coo = ++coo;
      r.gnf = ++gnf;
      r.grg = std::string_view(kind) == "RG" ? ++grg : grg;
      r.cdc = cdc;
      r.crz = z.crz - 1;
      r.kind = kind;
      r.date = date;
      r.time = time;
      z.reports.push_back(std::move(r));
    };

    // The cash-in before the shop opens at 08:00.
    addNonFiscal(kCashIn, 10000 * (1 + random.Below(3)), Clock(7 * 3600 + 50 * 60 + random.Below(600)));
    int count = 3 + random.Below(4);
    // On some days a management report and a withdrawal, each after a coupon.
    int reportAfter = random.Below(3) == 0 ? random.Below(count) : -1;
    int withdrawalAfter = random.Below(3) == 0 ? 1 + random.Below(count - 1) : -1;
    int slots = count + (reportAfter >= 0) + (withdrawalAfter >= 0);
    int slot = 13 * 3600 / slots;  // the documents of the day fall between 08:00 and 21:00
    int next = 0;
    auto nextTime = [&] { return Clock(8 * 3600 + next++ * slot + random.Below(slot)); };
    for (int i = 0; i < count; ++i) {
      Coupon coupon;
      coupon.coo = ++coo;
      coupon.ccf = ++ccf;
      coupon.date = date;
      coupon.time = nextTime();
      coupon.cancelled = random.Below(10) == 0;
      int items = 1 + random.Below(4);
      int64_t cancelledItems = 0;
      for (int n = 1; n <= items; ++n) {
        const Product& product = kCatalogue[random.Below(kProducts)];
        Item item;
        item.number = n;
        item.code = product.code;
        item.description = product.description;
        item.unit = product.unit;
        item.quantity = item.unit == "KG" ? 250 + 5 * random.Below(451) : 1000 * (1 + random.Below(3));
        item.unitPrice = product.price;
        // A weighed product's total is truncated, as its scale does; the
        // others' are whole units, where rounding changes nothing.
        item.truncated = item.unit == "KG";
        item.total = (item.quantity * item.unitPrice + (item.truncated ? 0 : 500)) / 1000;
        item.totalizer = product.totalizer;
        // Now and then an item after the first is cancelled on a live coupon.
        item.cancelled = !coupon.cancelled && n > 1 && random.Below(8) == 0;
        if (item.cancelled)
          cancelledItems += item.total;
        else
          coupon.subtotal += item.total;
        coupon.items.push_back(item);
      }
      if (!coupon.cancelled && random.Below(4) == 0) coupon.discount = coupon.subtotal * (1 + random.Below(10)) / 100;
      coupon.total = coupon.subtotal - coupon.discount;
      int method = random.Below(4);
      if (random.Below(3) == 0) {
        int64_t first = coupon.total * (25 + random.Below(50)) / 100;
        coupon.payments.push_back({kMethods[method], first});
        coupon.payments.push_back({kMethods[(method + 1 + random.Below(3)) % 4], coupon.total - first});
      } else {
        int64_t handed = coupon.total;
        // Cash is often handed over in notes of five, and the change given back.
        if (!coupon.cancelled && std::string_view(kMethods[method]) == kCash && random.Below(2) == 0)
          handed = (coupon.total + 499) / 500 * 500;
        coupon.change = handed - coupon.total;
        coupon.payments.push_back({kMethods[method], handed});
      }
      if (coupon.cancelled) {
        for (Payment& p : coupon.payments) p.reversed = true;
        sums["Can-T"] += coupon.subtotal;
      } else {
        for (const Item& item : coupon.items) sums[item.cancelled ? "Can-T" : item.totalizer] += item.total;
        sums["DT"] += coupon.discount;
        for (const Payment& p : coupon.payments) paid[p.method] += p.cents;
        paid[kChange] += coupon.change;
      }
      z.gross += coupon.subtotal + cancelledItems;
      z.coupons.push_back(std::move(coupon));
      if (i == reportAfter) addReport("RG", nextTime());
      if (i == withdrawalAfter) addNonFiscal(kWithdrawal, 1000 * (5 + random.Below(26)), nextTime());
    }
    // On some days an X reading before closing.
    if (random.Below(2) == 0) addReport("LX", Clock(21 * 3600 + 30 * 60 + random.Below(600)));
    z.coo = ++coo;
    z.issueDate = date;
    z.issueTime = Clock(22 * 3600 + random.Below(600));
    grandTotal += z.gross;
    z.grandTotal = grandTotal;
    for (const char* code : kTotalizerCodes) z.totalizers.push_back({code, sums[code]});
    z.gnf = gnf;
    z.grg = grg;
    z.cdc = cdc;
    for (const char* name : kNonFiscalTotalizers) z.nonFiscalTotals.push_back({name, nonFiscalSums[name]});
    for (const char* name : kPaymentTotals) z.paymentTotals.push_back({name, paid[name]});
    history.reductions.push_back(std::move(z));
  }
  return history;
}

std::vector<DocumentRef> DocumentsOf(const ZReduction& day) {
  std::vector<DocumentRef> documents;
  for (const Coupon& c : day.coupons) documents.push_back({c.coo, &c, nullptr, nullptr});
  for (const NonFiscalDocument& d : day.nonFiscal) documents.push_back({d.coo, nullptr, &d, nullptr});
  for (const Report& r : day.reports) documents.push_back({r.coo, nullptr, nullptr, &r});
  std::stable_sort(documents.begin(), documents.end(),
                   [](const DocumentRef& a, const DocumentRef& b) { return a.coo < b.coo; });
  return documents;
}

MfSelection SelectionFromIntervalRecord(const uint8_t record[20]) {
  MfSelection selection;
  char kind = Upper(static_cast<char>(record[0]));
  // The default selection has kind 0, which Selected takes as every reduction.
  if (kind != 'C' && kind != 'D') return selection;
  constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();
  selection.kind = kind;
  // The two texts take up bytes 2 to 9 and 11 to 18 of the record.
  std::string first = Digits(record + 2), last = Digits(record + 11);
  if (kind == 'C') {
    // Open ends become 0 and the largest int64_t, so Selected needs no special case for them.
    selection.first = first.empty() ? 0 : Number(first);
    selection.last = last.empty() ? kOpen : Number(last);
  } else {
    selection.first = DateOfDigits(first, 0);
    selection.last = DateOfDigits(last, kOpen);
  }
  return selection;
}

std::vector<const ZReduction*> Selected(const History& history, const MfSelection& selection) {
  char kind = Upper(selection.kind);
  // The pointers lead into history.reductions and hold only while that vector lives unchanged.
  std::vector<const ZReduction*> selected;
  for (const ZReduction& z : history.reductions) {
    int64_t key = kind == 'C' ? z.crz : DateNumber(z.movementDate);
    if ((kind != 'C' && kind != 'D') || (selection.first <= key && key <= selection.last)) selected.push_back(&z);
  }
  return selected;
}

void CooInterval(const History& history, const MfSelection& selection, int64_t* firstCoo, int64_t* lastCoo) {
  std::vector<const ZReduction*> selected = Selected(history, selection);
  // Nothing selected must not become 0 to 0, which CooInInterval takes as every document; 1 to 0
  // matches none.
  if (selected.empty()) {
    *firstCoo = 1;
    *lastCoo = 0;
    return;
  }
  // Selected points into this same vector, so the difference is the index of the first reduction.
  // If the one before it has COO 4005, the interval starts at 4006.
  size_t index = static_cast<size_t>(selected.front() - history.reductions.data());
  *firstCoo = index == 0 ? 1 : history.reductions[index - 1].coo + 1;
  *lastCoo = selected.back()->coo;
}

void CooIntervalOfDates(const History& history, int64_t firstDate, int64_t lastDate, int64_t* firstCoo,
                        int64_t* lastCoo) {
  // The dates are already in the YYYYMMDD form that Selected compares, so they go in without
  // DateOfDigits.
  CooInterval(history, MfSelection{'D', firstDate, lastDate}, firstCoo, lastCoo);
}

}  // namespace kelvor::history
