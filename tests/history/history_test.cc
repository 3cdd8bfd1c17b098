/*
 * Checks the made-up printer history against every form it is written in. One history is built and
 * its sums recomputed, then it is turned into E-record lines and encoded as MF image, two-part MFD
 * image and Z payload; the decoders' results are compared with the original. The MF image and the
 * Z payload carry no coupons, so those comparisons go through WithoutCoupons, while the MFD image
 * must give the coupons back too. Cut, damaged and random input follows, and the last tests cover
 * path conversion and the E-files on disk.
 */
#include "printer_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "support/temp_dir.h"

namespace kelvor::history {
namespace {

using testing::ReadBytes;

// Built on the first call and shared by the tests, which copy it before changing anything. The
// numbers expected below rest on it: reductions[i] has CRZ 101 + i and is dated day i + 1 of
// November 2026, up to CRZ 130.
const History& Default() {
  static const History history = MakeHistory("KV0000000000BR123456", "QT510");
  return history;
}

// The history as the fiscal memory keeps it: without the coupons.
History WithoutCoupons(History history) {
  // The history is a by-value copy, so the caller's own keeps its coupons.
  for (ZReduction& z : history.reductions) z.coupons.clear();
  return history;
}

// The first `size` bytes; size must not be above bytes.size(), as nothing checks it here.
std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, size_t size) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)};
}

// Repeatable noise: the standard fixes the sequence of mt19937, so a seed gives the same bytes on
// every platform and a failure can be run again.
std::vector<uint8_t> Filler(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The reductions of `got` are the first ones of `whole`, each whole.
void ExpectWholePrefix(const History& got, const History& whole) {
  // Guards the indexing below. A failed ASSERT leaves only this function; the calling test goes
  // on.
  ASSERT_LE(got.reductions.size(), whole.reductions.size());
  for (size_t i = 0; i < got.reductions.size(); ++i) EXPECT_EQ(got.reductions[i], whole.reductions[i]) << i;
}

// Positions count from 1, as in the record layout: Field(line, 113, 3) is substr(112, 3).
std::string Field(const std::string& line, size_t position, size_t width) { return line.substr(position - 1, width); }

// ---- records ----------------------------------------------------------------

TEST(HistoryRecords, WorkedExampleOfE01AndE02) {
  History h;
  h.serial = "KV0000000000BR123456";
  h.model = "QT510";
  h.sbVersion = "01.00.00";
  h.sbDate = "20070815";
  h.sbTime = "143000";
  h.ecfNumber = 1;
  h.user = {"11222333000181", "123456789012", "LOJA EXEMPLO LTDA",
            "RUA DAS ACACIAS, 100 - CENTRO - CIDADE EXEMPLO - UF", "20070820", "090000", 1, 12345678, 1};
  // The file's kind stands at position 113, where the tests below find MF, MFD or RZ. Two
  // six-digit numbers and two eight-digit dates follow it.
  EXPECT_EQ(E01Record(h, "TDM", 1, 30, "20240101", "20240131"),
            "E01KV0000000000BR123456 ECF-IF KELVOR              QT510               01.00.00  20070815143000001"
            "11222333000181TDM000001000030202401012024013101.00.0001.00.00       ");
  std::string address = "RUA DAS ACACIAS, 100 - CENTRO - CIDADE EXEMPLO - UF";
  std::string e02 = "E02KV0000000000BR123456 QT510               11222333000181123456789012  LOJA EXEMPLO LTDA" +
                    std::string(23, ' ') + address;
  // Blanks fill the line up to position 232. The last 40 are the user's date and time, then 1 in
  // six digits, the grand total 12345678 in eighteen and 1 in two.
  e02 += std::string(232 - e02.size(), ' ') + "2007082009000000000100000000001234567801";
  EXPECT_EQ(E02Record(h), e02);
  EXPECT_EQ(e02.size(), 272u);
}

// FieldX sets text to the left, fills with blanks, cuts on the right and turns each control
// character into one blank. FieldN fills with zeros on the left and keeps the low digits when the
// number is too long, so 123456 in four places is "3456"; a negative number becomes zeros.
TEST(HistoryRecords, FieldsFillAndCut) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {FieldX("AB", 4), "AB  "},         {FieldX("ABCDEF", 4), "ABCD"},   {FieldX("A\r\nB", 4), "A  B"},
      {FieldN(42, 5), "00042"},          {FieldN(-7, 3), "000"},          {FieldN(123456, 4), "3456"},
      {FieldN(0, 0), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(HistoryRecords, EveryLineHasTheWidthOfItsType) {
  const std::map<int, size_t> widths = {{1, 166}, {2, 272}, {12, 101}, {13, 72}, {14, 191}, {15, 267}, {21, 106}};
  const History& h = Default();
  // The last of the four selects CRZ 500 to 600, beyond the history's end at 130, so the lines of
  // an empty selection are measured too.
  for (const Records& records :
       {MfRecords(h, {}), MfdRecords(h, 0, 0), RzRecords(h, h.reductions[4]), MfRecords(h, {'C', 500, 600})}) {
    for (const auto& [type, lines] : records) {
      ASSERT_TRUE(widths.count(type)) << type;
      for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), widths.at(type)) << line;
        EXPECT_EQ(line.substr(0, 3), "E" + FieldN(type, 2));
        // Printable ASCII only. A byte above 0x7F fails whether char is signed or not: it is
        // either negative or too large.
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) << line;
      }
    }
  }
}

TEST(HistoryRecords, FilesHoldTheirTypesInOrder) {
  const History& h = Default();
  // CRZ 105 to 107 are reductions[4] to [6], dated 5 to 7 November, which is what E01 must show.
  Records mf = MfRecords(h, {'C', 105, 107});
  EXPECT_EQ(Field(mf[1][0], 113, 3), "MF ");
  EXPECT_EQ(Field(mf[1][0], 116, 12), "000105000107");
  EXPECT_EQ(Field(mf[1][0], 128, 16), "2026110520261107");
  ASSERT_EQ(mf[12].size(), 3u);
  const ZReduction& z = h.reductions[5];  // CRZ 106
  EXPECT_EQ(Field(mf[12][1], 47, 6), "000106");
  EXPECT_EQ(Field(mf[12][1], 53, 6), FieldN(z.coo, 6));
  EXPECT_EQ(Field(mf[12][1], 65, 8), "20261106");
  EXPECT_EQ(Field(mf[12][1], 87, 14), FieldN(z.gross, 14));
  // Each of the three reductions gives one E13 line per totalizer.
  ASSERT_EQ(mf[13].size(), 3 * z.totalizers.size());
  // The comparison starts at position 45, so what stands before it has no say in the order.
  EXPECT_TRUE(std::is_sorted(mf[13].begin(), mf[13].end(),
                             [](const std::string& a, const std::string& b) { return a.substr(44) < b.substr(44); }))
      << "E13 by CRZ then totalizer code";

  // January 2025 lies before the first reduction. E01 is still written, with its numbers and dates
  // as 28 zeros, but types 12 and 13 are absent; count tests that without adding empty entries, as
  // operator[] would.
  Records none = MfRecords(h, {'D', 20250101, 20250131});
  EXPECT_EQ(Field(none[1][0], 116, 28), std::string(28, '0'));
  EXPECT_EQ(none.count(12) + none.count(13), 0u);

  Records rz = RzRecords(h, z);
  // A Z reduction is an interval of one: its CRZ and its date both stand twice.
  EXPECT_EQ(Field(rz[1][0], 113, 31), "RZ 0001060001062026110620261106");
  EXPECT_EQ(rz[12], std::vector<std::string>{mf[12][1]});

  // The interval 0 0 stands for the whole history. E14 has a line per coupon, E15 one per item and
  // E21 one per payment.
  Records mfd = MfdRecords(h, 0, 0);
  size_t coupons = 0, items = 0, payments = 0;
  for (const ZReduction& day : h.reductions)
    for (const Coupon& c : day.coupons) ++coupons, items += c.items.size(), payments += c.payments.size();
  EXPECT_EQ(mfd[14].size(), coupons);
  EXPECT_EQ(mfd[15].size(), items);
  EXPECT_EQ(mfd[21].size(), payments);
  EXPECT_EQ(Field(mfd[1][0], 113, 31), "MFD0001010001302026110120261130");
}

// ---- the history ------------------------------------------------------------

TEST(HistoryStory, SumsAndCountersAgree) {
  const History& h = Default();
  ASSERT_EQ(h.reductions.size(), 30u);
  // The last numbers before the story begins: the first coupon has COO 4001 and CCF 2101. A Z
  // reduction uses up a COO but no CCF, so the two drift apart by one each day.
  int coo = 4000, ccf = 2100;
  int64_t grandTotal = h.user.grandTotal;
  int cancelled = 0, discounted = 0, split = 0;
  for (size_t d = 0; d < h.reductions.size(); ++d) {
    const ZReduction& z = h.reductions[d];
    SCOPED_TRACE(z.crz);
    EXPECT_EQ(z.crz, 101 + static_cast<int>(d));
    EXPECT_EQ(z.movementDate, "202611" + FieldN(static_cast<int64_t>(d) + 1, 2));
    EXPECT_EQ(z.issueDate, z.movementDate);
    EXPECT_EQ(z.issueTime.substr(0, 2), "22");
    EXPECT_EQ(z.cro, 1);
    ASSERT_GE(z.coupons.size(), 3u);
    ASSERT_LE(z.coupons.size(), 6u);
    std::map<std::string, int64_t> sums;
    int64_t gross = 0;
    // One second before 08:00:00, so the first coupon can't be earlier than that. The times have a
    // fixed width, so comparing the strings compares the times.
    std::string time = "075959";
    for (const Coupon& c : z.coupons) {
      EXPECT_EQ(c.coo, ++coo);
      EXPECT_EQ(c.ccf, ++ccf);
      EXPECT_EQ(c.date, z.movementDate);
      EXPECT_GT(c.time, time);
      EXPECT_LT(c.time, "210000");
      time = c.time;
      int64_t subtotal = 0;
      for (const Item& item : c.items) {
        // Quantities count in thousandths and prices in cents, with halves rounded up: 1.5 at 3.33
        // is (1500 * 333 + 500) / 1000 = 500 cents.
        EXPECT_EQ(item.total, (item.quantity * item.unitPrice + 500) / 1000);
        subtotal += item.total;
        if (!c.cancelled) sums[item.totalizer] += item.total;
      }
      EXPECT_EQ(c.subtotal, subtotal);
      EXPECT_EQ(c.total, c.subtotal - c.discount);
      int64_t paid = 0;
      for (const Payment& p : c.payments) paid += p.cents;
      EXPECT_EQ(paid, c.total);
      cancelled += c.cancelled;
      discounted += c.discount > 0;
      split += c.payments.size() > 1;
      // A cancelled coupon counts with its whole subtotal as Can-T, and neither its items nor its
      // discount reach the other totalizers. The gross takes every coupon's subtotal, cancelled or
      // not and before the discount.
      if (c.cancelled) sums["Can-T"] += c.subtotal;
      sums["DT"] += c.cancelled ? 0 : c.discount;
      gross += c.subtotal;
    }
    EXPECT_EQ(z.coo, ++coo) << "the Z reduction takes the COO after its coupons";
    EXPECT_EQ(z.gross, gross);
    // The grand total starts from the user's and grows by each day's gross without being reset.
    grandTotal += gross;
    EXPECT_EQ(z.grandTotal, grandTotal);
    // A code without sales reads as 0 from the map, so its totalizer must be 0 as well.
    for (const Totalizer& t : z.totalizers) EXPECT_EQ(t.cents, sums[t.code]) << t.code;
  }
  // The sums above only mean something when the story has such coupons.
  EXPECT_GT(cancelled, 5);
  EXPECT_GT(discounted, 5);
  EXPECT_GT(split, 5);
}

TEST(HistoryStory, OnlyTheIdentityDependsOnTheSerialAndModel) {
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // The serial stops at that byte and loses its trailing blanks; the last check shows that a long
  // one is cut to 20 characters.
  History other = MakeHistory(std::string_view("AB12  \0junk", 11), "QT9");
  EXPECT_EQ(other.serial, "AB12");
  EXPECT_EQ(other.model, "QT9");
  EXPECT_EQ(other.reductions, Default().reductions);
  EXPECT_EQ(other.user, Default().user);
  EXPECT_EQ(MakeHistory(std::string(30, 'S'), "M").serial, std::string(20, 'S'));
}

// ---- intervals --------------------------------------------------------------

std::vector<uint8_t> IntervalRecord(char kind, const char* first, const char* last) {
  // The kind is at byte 0, the first bound at 2 to 9 and the last at 11 to 18. Longer bounds are
  // cut to eight characters, and the bytes between and after stay zero.
  std::vector<uint8_t> record(20, 0);
  record[0] = static_cast<uint8_t>(kind);
  std::memcpy(record.data() + 2, first, std::min<size_t>(8, std::strlen(first)));
  std::memcpy(record.data() + 11, last, std::min<size_t>(8, std::strlen(last)));
  return record;
}

// Kind C selects by CRZ and D by date, in either case of the letter. Dates come day first, with
// two or four digits for the year and with or without separators: "051126" is 5 November 2026, CRZ
// 105. An empty bound leaves that side open, a bound past the end stops at the last reduction, and
// any other kind selects everything.
TEST(HistoryIntervals, IntervalRecordSelectsReductions) {
  struct Case {
    char kind;
    const char* first;
    const char* last;
    int firstCrz, lastCrz;  // 0 0: none
  } cases[] = {
      {'C', "105", "107", 105, 107},       {'c', "00000129", "200", 129, 130}, {'C', "", "102", 101, 102},
      {'C', "128", "", 128, 130},          {'D', "05112026", "07112026", 105, 107},
      {'d', "051126", "051126", 105, 105}, {'D', "30/11/26", "", 130, 130},  {'D', "", "01.11.26", 101, 101},
      {'D', "01122026", "31122026", 0, 0}, {0, "105", "107", 101, 130},     {'X', "", "", 101, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.kind) + " " + c.first + " " + c.last);
    std::vector<uint8_t> record = IntervalRecord(c.kind, c.first, c.last);
    std::vector<const ZReduction*> selected = Selected(Default(), SelectionFromIntervalRecord(record.data()));
    if (c.firstCrz == 0) {
      EXPECT_TRUE(selected.empty());
      continue;
    }
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected.front()->crz, c.firstCrz);
    EXPECT_EQ(selected.back()->crz, c.lastCrz);
    // Together with the first and last CRZ, the size shows that no reduction in between is
    // missing.
    EXPECT_EQ(selected.size(), static_cast<size_t>(c.lastCrz - c.firstCrz + 1));
  }
}

TEST(HistoryIntervals, CooIntervalRunsFromAfterThePreviousReduction) {
  const History& h = Default();
  int64_t first = 0, last = 0;
  CooInterval(h, {'C', 105, 107}, &first, &last);
  // The day of CRZ 105 begins right after the Z of CRZ 104, so the interval takes in that day's
  // coupons and not just the reductions' own numbers.
  EXPECT_EQ(first, h.reductions[3].coo + 1);
  EXPECT_EQ(last, h.reductions[6].coo);
  CooInterval(h, {}, &first, &last);
  // No reduction comes before the first one, so the interval starts at 1 and not at the first
  // coupon's 4001.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, h.reductions.back().coo);
  CooIntervalOfDates(h, 20261105, 20261107, &first, &last);
  EXPECT_EQ(first, h.reductions[3].coo + 1);
  EXPECT_EQ(last, h.reductions[6].coo);
  CooIntervalOfDates(h, 20270101, 20270131, &first, &last);
  // An empty interval must not come out as 0 0, since MfdRecords would take that for the whole
  // history.
  EXPECT_GT(first, last) << "nothing selected: an empty interval";
  EXPECT_EQ(MfdRecords(h, first, last).count(14), 0u);
}

// The auditor's check: the MF, MFD and RZ files of the same days tell the
// same reductions, counters and dates.
TEST(HistoryIntervals, MfMfdAndRzFilesAgree) {
  const History& h = Default();
  MfSelection selection{'C', 108, 112};
  int64_t first = 0, last = 0;
  CooInterval(h, selection, &first, &last);
  Records mf = MfRecords(h, selection);
  Records mfd = MfdRecords(h, first, last);
  EXPECT_EQ(Field(mf[1][0], 116, 28), Field(mfd[1][0], 116, 28)) << "CRZ and dates of E01";
  EXPECT_EQ(mf[2], mfd[2]);

  const ZReduction& z110 = h.reductions[9];
  ASSERT_EQ(z110.crz, 110);
  // The selection starts at CRZ 108, so its third E12 line is the one of CRZ 110.
  EXPECT_EQ(mf[12][2], RzRecords(h, z110)[12][0]);

  Records all = MfRecords(h, {});
  // One COO per E12 line, in the same order, so an index here is also an index into all[12]. They
  // must ascend for upper_bound to work.
  std::vector<int64_t> zCoos;
  for (const std::string& e12 : all[12]) zCoos.push_back(std::stoll(Field(e12, 53, 6)));
  Records mfdAll = MfdRecords(h, 0, 0);
  for (const std::string& e14 : mfdAll[14]) {
    int64_t coo = std::stoll(Field(e14, 53, 6));
    auto after = std::upper_bound(zCoos.begin(), zCoos.end(), coo);
    ASSERT_NE(after, zCoos.end()) << coo;
    EXPECT_NE(*after, coo);
    if (after != zCoos.begin()) {
      // upper_bound only promises that the previous Z is not above the coupon. The strict
      // comparison adds that a coupon doesn't share its COO with a Z. The first day has no
      // previous Z to look at.
      EXPECT_LT(*(after - 1), coo);
    }
    std::string day = all[12][static_cast<size_t>(after - zCoos.begin())];
    EXPECT_EQ(Field(e14, 59, 8), Field(day, 65, 8)) << "a coupon lies in the day of the next reduction";
  }
}

// ---- the MF image ------------------------------------------------------------

TEST(HistoryMfImage, RoundTripsWithFillerAfterIt) {
  std::vector<uint8_t> image = EncodeMfImage(Default());
  EXPECT_LT(image.size(), 8000u);
  // Noise fills the image up to 8192 bytes: the decoder has to find the end from the image itself,
  // not from the size it is given.
  image = Join(image, Filler(8192 - image.size(), 1));
  History decoded;
  ASSERT_TRUE(DecodeMfImage(image.data(), image.size(), &decoded));
  EXPECT_EQ(decoded, WithoutCoupons(Default()));
}

TEST(HistoryMfImage, CutShortGivesTheWholeReductions) {
  std::vector<uint8_t> image = EncodeMfImage(Default());
  History decoded;
  // A cut image still decodes, up to the last reduction that is complete. The bounds below make
  // sure that the cut falls among the reductions, with some before it and some lost.
  ASSERT_TRUE(DecodeMfImage(image.data(), 3000, &decoded));
  EXPECT_GT(decoded.reductions.size(), 5u);
  EXPECT_LT(decoded.reductions.size(), 30u);
  EXPECT_EQ(decoded.serial, Default().serial);
  ExpectWholePrefix(decoded, WithoutCoupons(Default()));
}

TEST(HistoryMfImage, DamageAndStrangersAreRefused) {
  std::vector<uint8_t> image = EncodeMfImage(Default());
  History decoded;
  // Offsets from the very start to well inside the image. Unlike a cut, a changed bit makes the
  // decoder refuse the whole image instead of giving the reductions before it.
  for (size_t at : {size_t(0), size_t(3), size_t(20), size_t(100), size_t(1000)}) {
    std::vector<uint8_t> damaged = image;
    damaged[at] ^= 0x20;
    EXPECT_FALSE(DecodeMfImage(damaged.data(), damaged.size(), &decoded)) << at;
  }
  std::vector<uint8_t> sb(8192, 0x55);
  EXPECT_FALSE(DecodeMfImage(sb.data(), sb.size(), &decoded));
  EXPECT_FALSE(DecodeMfImage(nullptr, 0, &decoded));
}

// ---- the MFD image ------------------------------------------------------------

struct MfdRead {
  bool ok = false;
  History history;
  // The -1 shows that the decoder did set the bounds, since the whole history is reported as 0 0.
  int64_t first = -1, last = -1;
};
// The other fields mean something only when ok is true, so the tests check that first.
MfdRead ReadMfd(const std::vector<uint8_t>& part1, const std::vector<uint8_t>& part2) {
  MfdRead read;
  read.ok = DecodeMfdImage(part1.data(), part1.size(), part2.data(), part2.size(), &read.history, &read.first,
                           &read.last);
  return read;
}

TEST(HistoryMfdImage, RoundTripsEveryDocument) {
  MfdParts parts = EncodeMfdImage(Default(), 0, 0);
  for (const auto& part : parts.part) EXPECT_GT(part.size(), 0u);
  MfdRead read = ReadMfd(Join(parts.part[0], Filler(3000, 2)), Join(parts.part[1], Filler(500, 3)));
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.history, Default());
  EXPECT_EQ(read.first, 0);
  EXPECT_EQ(read.last, 0);
}

// The interval starts and ends in the middle of a day. The first day loses the coupon before it,
// the middle one comes back whole, and the last is a day still open: its Z is outside, yet its CRZ
// and date are known.
TEST(HistoryMfdImage, IntervalEndingInsideADay) {
  const History& h = Default();
  int first = h.reductions[2].coupons[1].coo;  // CRZ 103, second coupon
  int last = h.reductions[4].coupons[0].coo;   // CRZ 105, first coupon: its Z is outside
  MfdParts parts = EncodeMfdImage(h, first, last);
  MfdRead read = ReadMfd(parts.part[0], parts.part[1]);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.first, first);
  EXPECT_EQ(read.last, last);
  ASSERT_EQ(read.history.reductions.size(), 3u);
  EXPECT_EQ(read.history.reductions[0].coupons.size(), h.reductions[2].coupons.size() - 1);
  EXPECT_EQ(read.history.reductions[1], h.reductions[3]);
  const ZReduction& open = read.history.reductions[2];
  EXPECT_EQ(open.crz, 105);
  EXPECT_EQ(open.movementDate, "20261105");
  EXPECT_EQ(open.coupons, std::vector<Coupon>{h.reductions[4].coupons[0]});
  // The image holds all that the records of its interval need: decoded or original history, the
  // lines are the same.
  EXPECT_EQ(MfdRecords(read.history, first, last), MfdRecords(h, first, last));
}

TEST(HistoryMfdImage, HeaderIntervalAtBothTagPositions) {
  MfdParts parts = EncodeMfdImage(Default(), 4010, 4050);
  std::vector<uint8_t>& part1 = parts.part[0];
  EXPECT_EQ(std::string(part1.begin(), part1.begin() + 3), "MFD");
  EXPECT_EQ(std::string(part1.begin() + kMfdIntervalFirst, part1.begin() + kMfdIntervalFirst + 16),
            "0000401000004050");
  // The tagged form: 16 16 16 and four more bytes before the same header.
  std::vector<uint8_t> tagged = {0x16, 0x16, 0x16, 0, 0, 0, 0};
  // The tag pushes the header back, so as many bytes are left off the header's end; the data after
  // it still begins at kMfdHeaderSize.
  tagged.insert(tagged.end(), part1.begin(), part1.begin() + (kMfdHeaderSize - kMfdTagShift));
  tagged.insert(tagged.end(), part1.begin() + kMfdHeaderSize, part1.end());
  // An interval unlike the one in part1, so that the bounds checked below can only come from the
  // shifted position.
  std::memcpy(tagged.data() + kMfdIntervalFirst + kMfdTagShift, "0000402000004030", 16);
  MfdRead read = ReadMfd(tagged, parts.part[1]);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.first, 4020);
  EXPECT_EQ(read.last, 4030);
  // The header's interval is only reported. Changing it does not change which documents are
  // decoded.
  EXPECT_EQ(read.history, ReadMfd(part1, parts.part[1]).history);
}

TEST(HistoryMfdImage, SerialIsField64OfPart2) {
  History h = MakeHistory("KV0000000000BR123456", "QT510");
  // 0xFF ends a field in part 2. Left in the serial it would split field 64, so the encoder must
  // put a question mark in its place.
  h.serial[5] = static_cast<char>(0xFF);
  std::vector<uint8_t> part2 = EncodeMfdImage(h, 0, 0).part[1];
  EXPECT_LT(part2.size(), 1200u);
  std::vector<std::string> fields;
  std::string field;
  for (uint8_t b : part2) {
    if (b == 0xFF) {
      fields.push_back(field);
      field.clear();
    } else {
      field += static_cast<char>(b);
    }
  }
  ASSERT_EQ(fields.size(), 64u);
  EXPECT_EQ(fields[63], "KV000?000000BR123456");
  EXPECT_TRUE(field.empty()) << "part 2 ends with its last field's 0xFF";
}

TEST(HistoryMfdImage, CutShortAndDamagedParts) {
  const History& h = Default();
  MfdParts parts = EncodeMfdImage(h, 0, 0);
  const std::vector<uint8_t>& part1 = parts.part[0];
  // Half of part 1 is still accepted, as the cut MF image is.
  MfdRead cut = ReadMfd(Prefix(part1, part1.size() / 2), parts.part[1]);
  ASSERT_TRUE(cut.ok);
  ASSERT_FALSE(cut.history.reductions.empty());
  ASSERT_LT(cut.history.reductions.size(), h.reductions.size());
  // Everything before the last day it reaches is whole; that day holds a whole prefix of its coupons.
  size_t lastDay = cut.history.reductions.size() - 1;
  for (size_t i = 0; i < lastDay; ++i) EXPECT_EQ(cut.history.reductions[i], h.reductions[i]);
  const std::vector<Coupon>& coupons = cut.history.reductions[lastDay].coupons;
  EXPECT_TRUE(std::equal(coupons.begin(), coupons.end(), h.reductions[lastDay].coupons.begin()));

  std::vector<uint8_t> damaged = part1;
  // One bit in the data after the header is enough to have the image refused.
  damaged[kMfdHeaderSize + 40] ^= 1;
  EXPECT_FALSE(ReadMfd(damaged, parts.part[1]).ok);
  EXPECT_FALSE(ReadMfd(Prefix(part1, kMfdHeaderSize - 1), parts.part[1]).ok);
  EXPECT_FALSE(ReadMfd(part1, Prefix(parts.part[1], parts.part[1].size() - 1)).ok) << "field 64 unfinished";
  std::vector<uint8_t> badNumber = parts.part[1];
  auto ecfNumber = badNumber.begin();  // field 9
  // Each round steps past one 0xFF, and after eight of them the iterator is at the first byte of
  // field 9. The x put there makes it no number.
  for (int n = 0; n < 8; ++n) ecfNumber = std::find(ecfNumber, badNumber.end(), 0xFF) + 1;
  *ecfNumber = 'x';
  EXPECT_FALSE(ReadMfd(part1, badNumber).ok);
}

// ---- the Z payload --------------------------------------------------------------

TEST(HistoryZPayload, UnpacksIntoAnMfdOfTheReduction) {
  const History& h = Default();
  const ZReduction& z = h.reductions[9];
  std::vector<uint8_t> payload = EncodeZPayload(h, z);
  EXPECT_LT(payload.size(), 1000u);
  std::vector<uint8_t> mfd1, mfd2;
  ASSERT_TRUE(UnpackZPayload(payload.data(), payload.size(), &mfd1, &mfd2));
  // Bytes that follow the payload must not change what is unpacked, so both calls have to give the
  // same two parts.
  std::vector<uint8_t> withEad = Join(payload, Filler(265, 4));
  std::vector<uint8_t> mfd1b, mfd2b;
  ASSERT_TRUE(UnpackZPayload(withEad.data(), withEad.size(), &mfd1b, &mfd2b));
  EXPECT_EQ(mfd1b, mfd1);
  EXPECT_EQ(mfd2b, mfd2);

  MfdRead read = ReadMfd(mfd1, mfd2);
  ASSERT_TRUE(read.ok);
  // The unpacked image covers a single document, the Z itself; its coupons have lower COOs and are
  // not in it.
  EXPECT_EQ(read.first, z.coo);
  EXPECT_EQ(read.last, z.coo);
  ASSERT_EQ(read.history.reductions.size(), 1u);
  EXPECT_EQ(read.history.reductions[0], WithoutCoupons(h).reductions[9]);
  EXPECT_EQ(RzRecords(read.history, read.history.reductions[0]), RzRecords(h, z));

  // A payload is taken whole or not at all: one byte short is refused, where a cut image would
  // give its first reductions.
  EXPECT_FALSE(UnpackZPayload(payload.data(), payload.size() - 1, &mfd1, &mfd2));
  std::vector<uint8_t> damaged = payload;
  damaged[payload.size() / 2] ^= 4;
  EXPECT_FALSE(UnpackZPayload(damaged.data(), damaged.size(), &mfd1, &mfd2));
}

// ---- robustness ------------------------------------------------------------------

// Every decoder on random bytes, on random bytes behind its own magic, and on
// every prefix of a small image: false or a whole prefix, never a crash (the
// suite runs under the address sanitizer too).
TEST(HistoryRobustness, DecodersTakeAnyBytes) {
  // Two reductions keep the images small, since the loops below decode every prefix of them.
  History small = Default();
  small.reductions.resize(2);
  const std::vector<uint8_t> mf = EncodeMfImage(small);
  const MfdParts mfd = EncodeMfdImage(small, 0, 0);
  const std::vector<uint8_t> z = EncodeZPayload(small, small.reductions[1]);
  History got;
  int64_t first = 0, last = 0;
  std::vector<uint8_t> mfd1, mfd2;

  for (size_t n = 0; n <= mf.size(); ++n) {
    std::vector<uint8_t> prefix = Prefix(mf, n);
    if (DecodeMfImage(prefix.data(), n, &got)) ExpectWholePrefix(got, WithoutCoupons(small));
  }
  for (size_t n = 0; n <= mfd.part[0].size(); ++n) {
    std::vector<uint8_t> prefix = Prefix(mfd.part[0], n);
    if (!DecodeMfdImage(prefix.data(), n, mfd.part[1].data(), mfd.part[1].size(), &got, &first, &last)) continue;
    // The last reduction is left out, as a cut can leave it with part of its coupons. Writing i +
    // 1 < size keeps the unsigned count from wrapping when nothing was decoded.
    for (size_t i = 0; i + 1 < got.reductions.size(); ++i) EXPECT_EQ(got.reductions[i], small.reductions[i]);
  }
  for (size_t n = 0; n <= mfd.part[1].size(); ++n) {
    std::vector<uint8_t> prefix = Prefix(mfd.part[1], n);
    // Part 2 can't be cut: only its full length is accepted.
    EXPECT_EQ(DecodeMfdImage(mfd.part[0].data(), mfd.part[0].size(), prefix.data(), n, &got, &first, &last),
              n == mfd.part[1].size());
  }
  // The loop stops before the full size, because the complete payload is valid.
  for (size_t n = 0; n < z.size(); ++n) {
    std::vector<uint8_t> prefix = Prefix(z, n);
    EXPECT_FALSE(UnpackZPayload(prefix.data(), n, &mfd1, &mfd2)) << n;
  }

  for (uint32_t seed = 0; seed < 200; ++seed) {
    // Sizes run from 0 to 1393 bytes, so empty input is covered as well.
    std::vector<uint8_t> noise = Filler(seed * 7, seed);
    EXPECT_FALSE(DecodeMfImage(noise.data(), noise.size(), &got));
    EXPECT_FALSE(UnpackZPayload(noise.data(), noise.size(), &mfd1, &mfd2));
    std::vector<uint8_t> mfNoise = Join(Prefix(mf, 7), noise);
    std::vector<uint8_t> zNoise = Join(Prefix(z, 8), noise);
    std::vector<uint8_t> mfdNoise = Join(Prefix(mfd.part[0], kMfdHeaderSize), noise);
    // The results of these four calls are not looked at; it is enough that they return. Part 1 is
    // tried with noise as part 2 and with the real part 2, so that a refused part 2 can't be what
    // spares the noise in part 1.
    DecodeMfImage(mfNoise.data(), mfNoise.size(), &got);
    UnpackZPayload(zNoise.data(), zNoise.size(), &mfd1, &mfd2);
    DecodeMfdImage(mfdNoise.data(), mfdNoise.size(), noise.data(), noise.size(), &got, &first, &last);
    DecodeMfdImage(mfdNoise.data(), mfdNoise.size(), mfd.part[1].data(), mfd.part[1].size(), &got, &first, &last);
  }
}

// ---- files -----------------------------------------------------------------------

TEST(HistoryFiles, NativePathConvertsTheCodePage) {
  // Library paths are in Windows-1252, where 0x80 is the euro sign and 0x9F and 0xFF are two forms
  // of y with diaeresis. 0x81 has no character there and becomes U+FFFD, in UTF-8 EF BF BD.
  // Backslashes turn into slashes.
  struct Case {
    std::string library, native;
  } cases[] = {
      {".\\Arquivos Bin\xE1rios\\MF.bin", "./Arquivos Binários/MF.bin"},
      {"a\x80\x9F\xFF", "a€Ÿÿ"},
      {"\x81", "\xEF\xBF\xBD"},
      {"plain/name", "plain/name"},
  };
  // On Windows the ANSI calls take the library path as it stands.
  for (const Case& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(NativePath(c.library), c.library);
#else
    EXPECT_EQ(NativePath(c.library), c.native);
#endif
  }
}

TEST(HistoryFiles, EFilesAreWrittenAndAssembledInNumberOrder) {
  testing::ScratchDir dir;
  // Listed out of order on purpose: the assembled file must run 1, 2, 12, 21. Every line ends in
  // CR LF, the last one too.
  Records records = {{2, {"E02 b"}}, {21, {"E21 x", "E21 y"}}, {12, {"E12 a"}}, {1, {"E01 z"}}};
  EXPECT_FALSE(AssembleEFiles(dir.path(), "all.txt")) << "no E-file yet";
  ASSERT_TRUE(WriteEFiles(dir.path(), records));
  EXPECT_EQ(ReadBytes("E21.txt"), testing::Bytes("E21 x\r\nE21 y\r\n"));
  ASSERT_TRUE(AssembleEFiles(dir.path(), "all.txt"));
  EXPECT_EQ(ReadBytes("all.txt"), testing::Bytes("E01 z\r\nE02 b\r\nE12 a\r\nE21 x\r\nE21 y\r\n"));
  // WriteEFiles does not create a missing directory but returns false. AssembleEFiles does the
  // same when the E-files are there and only its output can't be written.
  EXPECT_FALSE(WriteEFiles(dir.path() + "/missing", records));
  EXPECT_FALSE(AssembleEFiles(dir.path(), dir.path() + "/missing/all.txt"));
}

}  // namespace
}  // namespace kelvor::history
