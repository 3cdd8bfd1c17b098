// What the checker's tests share: type-E records laid out by hand after the
// layout (E01 and E02 are its own worked example), files made of them, and
// kelvor check and kelvor seal run as the built program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kelvor::testing {

inline std::string FieldX(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

inline std::string FieldN(int64_t value, size_t width) {
  std::string digits = std::to_string(value);
  return std::string(width - digits.size(), '0') + digits;
}

// The layout's worked example of E01 and E02.
inline const std::string kE01 =
    "E01KV0000000000BR123456 ECF-IF KELVOR              QT510               01.00.00  2007081514300000111222333000181"
    "TDM000001000030202401012024013101.00.0001.00.00       ";
inline const std::string kE02 =
    "E02KV0000000000BR123456 QT510               11222333000181123456789012  LOJA EXEMPLO LTDA                       "
    "RUA DAS ACACIAS, 100 - CENTRO - CIDADE EXEMPLO - UF                                                            "
    "         2007082009000000000100000000001234567801";

// Type, serial, additional MF and model: how E02 to E21 begin.
inline std::string Head(const std::string& type) { return type + "KV0000000000BR123456" + " " + FieldX("QT510", 20); }

inline std::string E12(int crz) {
  std::string day = "202401" + FieldN(1 + crz % 28, 2);
  return Head("E12") + "01" + FieldN(crz, 6) + FieldN(crz * 10, 6) + FieldN(1, 6) + day + day + "220000" +
         FieldN(1234567, 14) + "N";
}
inline std::string E13(int crz) {
  return Head("E13") + "01" + FieldN(crz, 6) + FieldX("01T1800", 7) + FieldN(99900, 13);
}
inline std::string E14() {
  return Head("E14") + "01" + FieldN(1, 6) + FieldN(5, 6) + "20240101" + FieldN(2500, 14) + FieldN(0, 13) + "V" +
         FieldN(0, 13) + "V" + FieldN(2500, 14) + "N" + FieldN(0, 13) + "D" + FieldX("", 40) + FieldN(0, 14);
}
inline std::string E15() {
  return Head("E15") + "01" + FieldN(5, 6) + FieldN(1, 6) + FieldN(1, 3) + FieldX("7891234", 14) +
         FieldX("ARROZ 5KG", 100) + FieldN(1000, 7) + FieldX("UN", 3) + FieldN(2500, 8) + FieldN(0, 8) + FieldN(0, 8) +
         FieldN(2500, 14) + FieldX("01T1800", 7) + "N" + FieldN(0, 7) + FieldN(0, 13) + FieldN(0, 13) + "T32";
}
inline std::string E21() {
  return Head("E21") + "01" + FieldN(5, 6) + FieldN(1, 6) + FieldN(0, 6) + FieldX("Dinheiro", 15) + FieldN(2500, 13) +
         "N" + FieldN(0, 13);
}

// A file as the items it is made of: each a record with its line end.
using Items = std::vector<std::string>;

inline std::string Line(const std::string& record) { return record + "\r\n"; }

// E01, E02, two E12, E13, E14, E15, E21: lines 1 to 8, and 9 once sealed.
inline Items GoodItems() {
  return {Line(kE01), Line(kE02), Line(E12(1)), Line(E12(2)), Line(E13(2)), Line(E14()), Line(E15()), Line(E21())};
}

inline std::string Joined(const Items& items) {
  std::string text;
  for (const std::string& item : items) text += item;
  return text;
}

// `text` written over `item` from `column` (counted from 1).
inline void Put(std::string& item, size_t column, const std::string& text) {
  item.replace(column - 1, text.size(), text);
}

inline CommandResult Kelvor(std::vector<std::string> args) {
  args.insert(args.begin(), KELVOR_CLI);
  return RunCommand(args);
}

// Appends the EAD line, signed with the key of the current settings.
inline void Seal(const std::string& path) {
  CommandResult sealed = Kelvor({"seal", path});
  ASSERT_EQ(sealed.status, 0) << sealed.out << sealed.err;
}

inline void WriteFile(const std::string& path, const Items& items, bool seal = true) {
  WriteBytes(path, Bytes(Joined(items)));
  if (seal) Seal(path);
}

}  // namespace kelvor::testing
