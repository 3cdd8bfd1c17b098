/*
 * Turns amounts, dates and texts into the strings of a text mirror and builds from them the block
 * of one Z reduction. AddReductionLines joins the pieces and appends them to the caller's list,
 * keeping what is already there. Texts pass through Ascii, directly or by way of Date and Time, so
 * a stray byte cannot break a line.
 */
#include "mirror_text.h"

#include <cstdio>
#include <cstdlib>

namespace kelvor::history {

std::string Ascii(std::string_view text) {
  std::string out;
  // The test holds whether char is signed or not: a byte from 0x80 up is either negative or above
  // 0x7E.
  for (char c : text) out += c >= 0x20 && c <= 0x7E ? c : '?';
  return out;
}

std::string Money(int64_t cents) {
  char text[32];
  // The sign is written apart because the division loses it: -5 cents has the quotient 0.
  std::snprintf(text, sizeof text, "%s%lld,%02lld", cents < 0 ? "-" : "", std::llabs(cents) / 100,
                std::llabs(cents) % 100);
  return text;
}

std::string Quantity(int64_t thousandths) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld,%03lld", static_cast<long long>(thousandths / 1000),
                static_cast<long long>(thousandths % 1000));
  return text;
}

std::string Date(std::string_view date) {
  if (date.size() != 8) return Ascii(date);
  return Ascii(date.substr(6, 2)) + "/" + Ascii(date.substr(4, 2)) + "/" + Ascii(date.substr(0, 4));
}

std::string Time(std::string_view time) {
  if (time.size() != 6) return Ascii(time);
  return Ascii(time.substr(0, 2)) + ":" + Ascii(time.substr(2, 2)) + ":" + Ascii(time.substr(4, 2));
}

std::string Number(int64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(value));
  return text;
}

void AddReductionLines(const ZReduction& z, std::vector<std::string>* lines) {
  lines->push_back(kMirrorRule);
  lines->push_back("REDUCAO Z  CRZ: " + Number(z.crz, 4) + "  COO: " + Number(z.coo, 6) + "  CRO: " +
                   Number(z.cro, 3));
  lines->push_back("MOVIMENTO: " + Date(z.movementDate) + "  EMISSAO: " + Date(z.issueDate) + " " +
                   Time(z.issueTime));
  lines->push_back("VENDA BRUTA DIARIA: " + Money(z.gross));
  lines->push_back("GRANDE TOTAL: " + Money(z.grandTotal));
  for (const Totalizer& t : z.totalizers) lines->push_back("  " + Ascii(t.code) + ": " + Money(t.cents));
}

}  // namespace kelvor::history
