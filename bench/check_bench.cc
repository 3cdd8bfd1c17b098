// kelvor check --strict of a large type-E file against `openssl dgst -md5` of
// the same file, in the same run: wall time of each, their ratio, and the
// peak memory of the check; then the same file with a fault in every record.
//
//   check_bench [--size-mb N] [--folder DIR] [--kelvor PATH]
//
// The file (default 500 MB, 10^6 bytes each) is a detail-tape file of a busy
// month as a printer would give it: E01, E02, the coupons (E14), their items
// (E15), the Z reductions (E16, E18), the record of each type with nothing to
// report (E17, E19, E20), the payments (E21), sealed with a key made for the
// run, its contents sound: counters that follow, items whose net total is
// quantity x unit price - discount + surcharge, check digits that check. It is
// made in a temporary folder below DIR (default: the system's temporary
// folder) and read once before it is timed, so that both programs find it in
// the page cache; each is timed three times and the best run counts. Pin it to
// cores to time fewer:
//   taskset -c 0,1 check_bench
#include <malloc.h>
#include <mbedtls/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_keys.h"
#include "bench_util.h"
#include "signature/ead_line.h"
#include "signature/key_blob.h"
#include "signature/random_source.h"

namespace {

using kelvor::bench::Measure;
using kelvor::bench::Run;

std::string X(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string N(uint64_t value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() > width) digits = digits.substr(digits.size() - width);
  return std::string(width - digits.size(), '0') + digits;
}

const std::string kSerial = "KV0510000000000510A1";
const std::string kCnpj = "11222333000181";  // check digits that check
constexpr int kDays = 30;                    // November 2026, E01's period
constexpr int kUser = 1;

// Type, fabrication number, MF adicional, model: how E02 to E21 begin.
std::string Head(const char* type) { return type + kSerial + " " + X("QT510", 20); }

std::string Day(int day) { return "202611" + N(static_cast<uint64_t>(day), 2); }

const std::string kE01 = "E01" + kSerial + " " + X("ECF-IF", 7) + X("KELVOR", 20) + X("QT510", 20) +
                         X("01.00.00", 10) + "20070815" + "143000" + "001" + kCnpj + "MFD" + N(1, 6) + N(kDays, 6) +
                         Day(1) + Day(kDays) + X("01.00.00", 8) + X("AC1704 01.00.00", 15);
const std::string kE02 = Head("E02") + kCnpj + X("123456789012", 14) + X("LOJA EXEMPLO LTDA", 40) +
                         X("RUA DAS ACACIAS, 100 - CENTRO - CIDADE EXEMPLO - UF", 120) + "20070820" + "090000" +
                         N(1, 6) + N(12345678, 18) + N(kUser, 2);

uint64_t Mix(uint64_t x) {  // splitmix64
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A CPF of check digits that check, from nine digits.
std::string Cpf(uint64_t seed) {
  std::string cpf = N(seed % 1000000000, 9);
  for (int round = 0; round < 2; ++round) {
    int sum = 0, weight = static_cast<int>(cpf.size()) + 1;
    for (char c : cpf) sum += (c - '0') * weight--;
    int rest = sum % 11;
    cpf += static_cast<char>('0' + (rest < 2 ? 0 : 11 - rest));
  }
  return cpf;
}

struct Product {
  const char* code;
  const char* description;
  const char* unit;
  uint64_t price;  // centavos
  const char* totalizer;
  bool weighed;  // sold by the kilogram, in grams
};
const Product kProducts[] = {
    {"7891000100103", "ARROZ TIPO 1 5KG", "UN", 2799, "01T1800", false},
    {"7891000053508", "FEIJAO CARIOCA 1KG", "UN", 899, "01T1800", false},
    {"7896005800010", "ACUCAR REFINADO 1KG", "UN", 479, "01T1800", false},
    {"7891910000197", "CAFE TORRADO E MOIDO 500G", "UN", 1890, "02T1200", false},
    {"7891149103102", "OLEO DE SOJA 900ML", "UN", 749, "01T1800", false},
    {"7891025101231", "LEITE UHT INTEGRAL 1L", "UN", 529, "I1", false},
    {"7896036090244", "MACARRAO ESPAGUETE 500G", "UN", 449, "01T1800", false},
    {"7891080400119", "MARGARINA COM SAL 500G", "UN", 899, "02T1200", false},
    {"7894900011517", "REFRIGERANTE COLA 2L", "UN", 1099, "F1", false},
    {"7896045104482", "AGUA MINERAL SEM GAS 1,5L", "UN", 299, "F1", false},
    {"7891000315507", "BISCOITO RECHEADO 140G", "UN", 349, "01T1800", false},
    {"7898080640017", "SABAO EM PO 1KG", "UN", 1549, "01T1800", false},
    {"7891024134702", "CREME DENTAL 90G", "UN", 429, "01T1800", false},
    {"7896098900253", "PAPEL HIGIENICO 12 ROLOS", "UN", 2190, "01T1800", false},
    {"2000001000014", "BANANA PRATA", "KG", 699, "I1", true},
    {"2000002000013", "TOMATE", "KG", 899, "I1", true},
    {"2000003000012", "BATATA", "KG", 549, "I1", true},
    {"2000004000011", "CARNE BOVINA PATINHO", "KG", 4590, "N1", true},
    {"2000005000010", "FRANGO RESFRIADO", "KG", 1390, "N1", true},
    {"2000006000019", "QUEIJO MUSSARELA", "KG", 4990, "02T1200", true},
};
constexpr size_t kProductCount = sizeof kProducts / sizeof kProducts[0];
const char* const kMethods[] = {"Cartao Credito", "Cartao Debito", "Dinheiro"};  // in their sort order
constexpr int kMethodCount = 3;

struct Item {
  const Product* product;
  uint64_t quantity;  // 3 decimals
  uint64_t discount, surcharge, net;  // centavos
  bool round;  // rounded (A) rather than truncated (T)
};

// Item `n` (from 1) of the coupon of `seed`.
Item ItemOf(uint64_t seed, int n) {
  uint64_t r = Mix(seed ^ (static_cast<uint64_t>(n) << 48));
  Item item{};
  item.product = &kProducts[r % kProductCount];
  item.quantity = item.product->weighed ? 150 + (r >> 8) % 2350 : 1000 * (1 + (r >> 8) % 4);
  item.round = (r >> 20) % 3 != 0;
  uint64_t gross = item.quantity * item.product->price;  // 5 decimals
  gross = item.round ? (gross + 500) / 1000 : gross / 1000;
  if ((r >> 24) % 10 == 0) item.discount = gross / 10;
  if ((r >> 28) % 25 == 0) item.surcharge = 50;
  item.net = gross - item.discount + item.surcharge;
  return item;
}

struct Coupon {
  uint64_t seed;
  uint32_t ccf, coo;
  uint8_t day, items;
  uint64_t subtotal, discount, net;
  bool buyer;
  uint8_t methods;  // 1 or 2 payments
  uint8_t method[2];
  uint64_t paid[2];
};

constexpr size_t kE14Size = 193, kE15Size = 269, kE16Size = 92, kE17Size = 82, kE18Size = 82, kE19Size = 193,
                 kE20Size = 144, kE21Size = 108, kEadSize = 261;

// The coupons of a file of about `bytes` bytes, counters set, spread over the
// month. `reductionCoo[d]` is the COO of day d's Z reduction, `dayTotal[d][m]`
// what method m took that day.
std::vector<Coupon> Coupons(uint64_t bytes, std::vector<uint32_t>* reductionCoo,
                            std::vector<std::vector<uint64_t>>* dayTotal) {
  uint64_t size = kE01.size() + 2 + kE02.size() + 2 + kDays * (kE16Size + kMethodCount * kE18Size) + kE17Size +
                  kE19Size + kE20Size + kEadSize;
  std::vector<Coupon> coupons;
  for (uint64_t i = 0; size < bytes; ++i) {
    uint64_t r = Mix(i * 0x100000001B3ull + 7);
    Coupon c{};
    c.seed = r;
    c.items = static_cast<uint8_t>(1 + (r >> 4) % 8);
    for (int n = 1; n <= c.items; ++n) c.subtotal += ItemOf(r, n).net;
    if ((r >> 12) % 20 == 0) c.discount = c.subtotal / 20;
    c.net = c.subtotal - c.discount;
    c.buyer = (r >> 16) % 8 == 0;
    c.methods = (r >> 20) % 5 == 0 && c.net > 1 ? 2 : 1;
    c.method[0] = static_cast<uint8_t>((r >> 24) % kMethodCount);
    c.paid[0] = c.net;
    if (c.methods == 2) {
      c.method[0] = 0;  // part on a card, the rest in cash
      c.method[1] = 2;
      c.paid[0] = c.net / 2;
      c.paid[1] = c.net - c.paid[0];
    }
    coupons.push_back(c);
    size += kE14Size + c.items * kE15Size + c.methods * kE21Size;
  }
  reductionCoo->assign(kDays + 1, 0);
  dayTotal->assign(kDays + 1, std::vector<uint64_t>(kMethodCount, 0));
  uint32_t coo = 0;
  size_t i = 0;
  for (int day = 1; day <= kDays; ++day) {
    size_t last = coupons.size() * static_cast<size_t>(day) / kDays;
    for (; i < last; ++i) {
      Coupon& c = coupons[i];
      c.day = static_cast<uint8_t>(day);
      c.ccf = static_cast<uint32_t>(i + 1);
      c.coo = ++coo;
      for (int p = 0; p < c.methods; ++p) (*dayTotal)[day][c.method[p]] += c.paid[p];
    }
    (*reductionCoo)[day] = ++coo;  // the Z reduction ends the day
  }
  return coupons;
}

std::string E14(const Coupon& c) {
  std::string buyer = c.buyer ? "000" + Cpf(c.seed >> 24) : N(0, 14);
  return Head("E14") + N(kUser, 2) + N(c.ccf, 6) + N(c.coo, 6) + Day(c.day) + N(c.subtotal, 14) + N(c.discount, 13) +
         (c.discount ? "V" : " ") + N(0, 13) + " " + N(c.net, 14) + "N" + N(0, 13) + (c.discount ? "D" : " ") +
         X(c.buyer ? "CONSUMIDOR IDENTIFICADO" : "", 40) + buyer;
}

std::string E15(const Coupon& c, int n) {
  Item item = ItemOf(c.seed, n);
  const Product& p = *item.product;
  return Head("E15") + N(kUser, 2) + N(c.coo, 6) + N(c.ccf, 6) + N(static_cast<uint64_t>(n), 3) + X(p.code, 14) +
         X(p.description, 100) + N(item.quantity, 7) + X(p.unit, 3) + N(p.price, 8) + N(item.discount, 8) +
         N(item.surcharge, 8) + N(item.net, 14) + X(p.totalizer, 7) + "N" + N(0, 7) + N(0, 13) + N(0, 13) +
         (item.round ? "A" : "T") + "3" + "2";
}

std::string E16(int day, uint32_t coo) {
  return Head("E16") + N(kUser, 2) + N(coo, 6) + N(0, 6) + N(0, 6) + N(0, 4) + N(static_cast<uint64_t>(day), 6) +
         "RZ" + Day(day) + "220000";
}

// The record of a type with nothing to report: the printer's identity, the
// rest without information.
std::string E17() { return Head("E17") + N(0, 2) + N(0, 6) + X("", 15) + N(0, 13); }
std::string E19() {
  return Head("E19") + N(0, 2) + N(0, 6) + N(0, 6) + N(0, 8) + N(0, 14) + N(0, 13) + " " + N(0, 13) + " " + N(0, 14) +
         " " + N(0, 13) + " " + X("", 40) + N(0, 14);
}
std::string E20() {
  return Head("E20") + N(0, 2) + N(0, 6) + N(0, 6) + N(0, 3) + X("", 15) + N(0, 13) + N(0, 13) + N(0, 13) +
         N(0, 13) + " " + N(0, 13);
}

std::string E18(int day, int method, uint64_t total) {
  return Head("E18") + N(kUser, 2) + N(static_cast<uint64_t>(day), 6) + X(kMethods[method], 15) + N(total, 13);
}

std::string E21(const Coupon& c, int p) {
  return Head("E21") + N(kUser, 2) + N(c.coo, 6) + N(c.ccf, 6) + N(0, 6) + X(kMethods[c.method[p]], 15) +
         N(c.paid[p], 13) + "N" + N(0, 13);
}

// The file, unsealed; `broken` puts a letter in a numeric field (column 47)
// of every record but E01 and E02. Its records, or 0 when it was not written.
uint64_t WriteTypeEFile(const std::string& path, uint64_t bytes, bool broken) {
  std::vector<uint32_t> reductionCoo;
  std::vector<std::vector<uint64_t>> dayTotal;
  std::vector<Coupon> coupons = Coupons(bytes, &reductionCoo, &dayTotal);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::vector<char> buffer(1 << 20);
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  uint64_t records = 0;
  bool ok = true;
  auto put = [&](std::string record) {
    if (broken && records >= 2) record[46] = 'A';
    record += "\r\n";
    ok = ok && std::fwrite(record.data(), 1, record.size(), f) == record.size();
    ++records;
  };
  put(kE01);
  put(kE02);
  for (const Coupon& c : coupons) put(E14(c));
  for (const Coupon& c : coupons)
    for (int n = 1; n <= c.items; ++n) put(E15(c, n));
  for (int day = 1; day <= kDays; ++day) put(E16(day, reductionCoo[day]));
  put(E17());
  for (int day = 1; day <= kDays; ++day)
    for (int m = 0; m < kMethodCount; ++m) put(E18(day, m, dayTotal[day][m]));
  put(E19());
  put(E20());
  for (const Coupon& c : coupons)
    for (int p = 0; p < c.methods; ++p) put(E21(c, p));
  if (std::fclose(f) != 0 || !ok) return 0;
  return records + 1;  // and the EAD line
}

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t sizeMb = 500;
  std::string base = std::filesystem::temp_directory_path().string();
  std::string kelvor = KELVOR_CLI;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--size-mb") sizeMb = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--folder") base = argv[i + 1];
    else if (option == "--kelvor") kelvor = argv[i + 1];
  }
  constexpr int kRounds = 3;

  kelvor::bench::ScratchFolder scratch(base, "check-bench");
  if (!scratch.ok()) return std::perror("mkdtemp"), 1;
  if (!kelvor::bench::MakeSettings(scratch.path())) return std::fprintf(stderr, "check_bench: no key\n"), 1;
  struct Variant {
    const char* name;
    bool broken;
    int status;  // what check --strict must end with
  } variants[] = {{"sound", false, 0}, {"broken (a fault in every record but E01 and E02)", true, 1}};
  for (const Variant& v : variants) {
    std::string file = scratch.path() + "/MFD510A1_20261201_080000.TXT";
    std::string why;
    uint64_t records = WriteTypeEFile(file, sizeMb * 1000000, v.broken);
    if (!records || !kelvor::AppendEadLine(file.c_str(), true, &why) || !why.empty())
      return std::fprintf(stderr, "check_bench: the file could not be made: %s\n", why.c_str()), 1;
    // The memory that made the file goes back to the system: a child's peak
    // memory counts what it shares with this process from the fork to its exec.
    malloc_trim(0);
    double mb = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    Measure({"cat", file});  // into the page cache
    double check = 0, openssl = 0;
    long peakKib = 0;
    for (int round = 0; round < kRounds; ++round) {
      std::string out = scratch.path() + "/out.txt";
      Run run = Measure({kelvor, "check", "--strict", file}, out);
      std::string said = Text(out);
      if (run.status != v.status || (!v.broken && said.find("; signature verified)") == std::string::npos)) {
        std::fprintf(stderr, "check_bench: kelvor check --strict of the %s file ended with %d, not %d:\n%.2000s\n",
                     v.name, run.status, v.status, said.c_str());
        return 1;
      }
      check = round == 0 ? run.seconds : std::min(check, run.seconds);
      peakKib = std::max(peakKib, run.peakKib);
      if (v.broken) continue;
      Run md5 = Measure({"openssl", "dgst", "-md5", file});
      if (md5.status != 0) return std::fprintf(stderr, "check_bench: openssl dgst -md5 failed\n"), 1;
      openssl = round == 0 ? md5.seconds : std::min(openssl, md5.seconds);
    }
    std::printf("%s: %llu records, %.1f MB: kelvor check --strict %.3f s (%.0f MB/s), peak memory %.1f MiB", v.name,
                static_cast<unsigned long long>(records), mb, check, mb / check, peakKib / 1024.0);
    if (!v.broken)
      std::printf("; openssl dgst -md5 %.3f s; ratio %.2f (goal at most 1.3)", openssl, check / openssl);
    std::printf("; best of %d\n", kRounds);
  }
  return 0;
}
