// The invented history itself and the choice of its reductions and COOs.
#include <cstdio>
#include <limits>
#include <map>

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

// Every reduction carries all of them, zero or not, in the order of their codes
// (the order the E13 records take).
constexpr const char* kTotalizerCodes[] = {"01T1800", "02T1200", "Can-T", "DT", "F1", "I1", "N1"};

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
  // The NUL is looked for first, so that blanks standing before it are at the end and get trimmed.
  // Without a NUL, find gives npos and substr keeps the whole text.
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

  // Neither serial nor model enters the seed. The order of the draws below is part of the history:
  // one Below call more, less or moved changes everything drawn after it.
  Random random(0x4B564C5200000001ull);
  // Both counters run on across the days and are raised before use, so the first coupon has COO
  // 4001 and CCF 2101.
  int coo = 4000;
  int ccf = 2100;
  int64_t grandTotal = user.grandTotal;
  for (int day = 1; day <= 30; ++day) {
    ZReduction z;
    z.crz = 100 + day;
    z.cro = 1;
    char date[16];
    std::snprintf(date, sizeof date, "202611%02d", day);
    z.movementDate = date;
    std::map<std::string, int64_t> sums;
    int count = 3 + random.Below(4);
    // With 4 coupons a slot is 46800 / 4 = 11700 seconds. Each coupon's time is drawn inside its
    // own slot, so times rise together with the COOs.
    int slot = 13 * 3600 / count;  // the coupons of the day fall between 08:00 and 21:00
    for (int i = 0; i < count; ++i) {
      Coupon coupon;
      coupon.coo = ++coo;
      coupon.ccf = ++ccf;
      coupon.date = date;
      coupon.time = Clock(8 * 3600 + i * slot + random.Below(slot));
      coupon.cancelled = random.Below(10) == 0;
      int items = 1 + random.Below(4);
      for (int n = 1; n <= items; ++n) {
        const Product& product = kCatalogue[random.Below(kProducts)];
        Item item;
        item.number = n;
        item.code = product.code;
        item.description = product.description;
        item.unit = product.unit;
        // Weighed goods get 0,250 to 2,500 kg in steps of 5 g, the others 1 to 3 whole units.
        item.quantity = item.unit == "KG" ? 250 + 5 * random.Below(451) : 1000 * (1 + random.Below(3));
        item.unitPrice = product.price;
        // Thousandths times cents is divided by 1000, and the added 500 rounds to the nearest
        // cent: 250 * 699 = 174750 gives 175.
        item.total = (item.quantity * item.unitPrice + 500) / 1000;
        item.totalizer = product.totalizer;
        coupon.subtotal += item.total;
        coupon.items.push_back(item);
      }
      // A cancelled coupon gets no discount and, as && stops early, uses up no draw for it. The
      // others get 1 to 10 percent, cut to whole cents: 3 percent of 1049 is 31.
      if (!coupon.cancelled && random.Below(4) == 0) coupon.discount = coupon.subtotal * (1 + random.Below(10)) / 100;
      coupon.total = coupon.subtotal - coupon.discount;
      int method = random.Below(4);
      if (random.Below(3) == 0) {
        // The first payment takes 25 to 74 percent and the second the remainder, so cents lost in
        // the division are not missing from the sum: 33 percent of 1049 gives 346 and 703. The
        // offset of 1 to 3 modulo 4 makes the second method a different one.
        int64_t first = coupon.total * (25 + random.Below(50)) / 100;
        coupon.payments.push_back({kMethods[method], first});
        coupon.payments.push_back({kMethods[(method + 1 + random.Below(3)) % 4], coupon.total - first});
      } else {
        coupon.payments.push_back({kMethods[method], coupon.total});
      }
      if (coupon.cancelled) {
        // A cancelled coupon goes whole to "Can-T" and leaves the totalizers of its items alone.
        // For the others the items count at full price and the discount is kept apart in "DT".
        sums["Can-T"] += coupon.subtotal;
      } else {
        for (const Item& item : coupon.items) sums[item.totalizer] += item.total;
        sums["DT"] += coupon.discount;
      }
      z.gross += coupon.subtotal;
      z.coupons.push_back(std::move(coupon));
    }
    // The reduction takes the COO after its last coupon but no CCF. CooInterval relies on this
    // when it starts a day right after the previous reduction.
    z.coo = ++coo;
    z.issueDate = date;
    z.issueTime = Clock(22 * 3600 + random.Below(600));
    grandTotal += z.gross;
    z.grandTotal = grandTotal;
    // sums[code] yields 0 for a code without sales. A totalizer used in kCatalogue must also be in
    // kTotalizerCodes, or its sum would be in the gross but not in this list.
    for (const char* code : kTotalizerCodes) z.totalizers.push_back({code, sums[code]});
    history.reductions.push_back(std::move(z));
  }
  return history;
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
