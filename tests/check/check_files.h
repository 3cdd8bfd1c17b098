// What the checker's tests share: type-E records laid out after the layout
// (E01 and E02 are its own worked example), a file of each kind made of them,
// and kelvor check and kelvor seal run as the built program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_dir.h"
#include "type_e_layout.h"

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
inline std::string E14(int ccf = 1, int coo = 5) {
  return Head("E14") + "01" + FieldN(ccf, 6) + FieldN(coo, 6) + "20240101" + FieldN(2500, 14) + FieldN(0, 13) + "V" +
         FieldN(0, 13) + "V" + FieldN(2500, 14) + "N" + FieldN(0, 13) + "D" + FieldX("", 40) + FieldN(0, 14);
}
inline std::string E15(int coo = 5, int ccf = 1) {
  return Head("E15") + "01" + FieldN(coo, 6) + FieldN(ccf, 6) + FieldN(1, 3) + FieldX("7891234", 14) +
         FieldX("ARROZ 5KG", 100) + FieldN(1000, 7) + FieldX("UN", 3) + FieldN(2500, 8) + FieldN(0, 8) + FieldN(0, 8) +
         FieldN(2500, 14) + FieldX("01T1800", 7) + "N" + FieldN(0, 7) + FieldN(0, 13) + FieldN(0, 13) + "T32";
}
inline std::string E21(int coo = 5, int ccf = 1) {
  return Head("E21") + "01" + FieldN(coo, 6) + FieldN(ccf, 6) + FieldN(0, 6) + FieldX("Dinheiro", 15) +
         FieldN(2500, 13) + "N" + FieldN(0, 13);
}

// A record of `type` laid out from the layout's table: its head, every other
// field the plain value of its format (N zeros, D 20240115, H 120000, X
// blanks), then `values` over them by field number.
inline std::string Laid(const char* type, const std::vector<std::pair<int, std::string>>& values) {
  using namespace cli::type_e_layout;
  const RecordLayout& record = Records()[RecordIndex(type)];
  std::string text = Head(type);
  for (const FieldLayout& field : record.fields.subspan(kHeadFields)) {
    switch (field.format) {
      case Format::kNumeric: text += std::string(field.width, '0'); break;
      case Format::kDate: text += "20240115"; break;
      case Format::kTime: text += "120000"; break;
      case Format::kText: text += std::string(field.width, ' '); break;
    }
  }
  for (const auto& [number, value] : values) {
    const FieldLayout* field = FieldNumbered(record, number);
    text.replace(field->start - 1, field->width, field->format == Format::kText ? FieldX(value, field->width) : value);
  }
  return text;
}

// A file as the items it is made of: each a record with its line end.
using Items = std::vector<std::string>;

inline std::string Line(const std::string& record) { return record + "\r\n"; }

// The kinds of file, named as the act names them.
using cli::type_e_layout::FileKind;
inline std::string FileOf(FileKind kind) {
  return std::string(cli::type_e_layout::KindLayout(kind).name) + "123456_20240201_100000.TXT";
}

// The records of a type in a file of every kind: one for a type without a
// field table, two in the order of their sort keys (the second one's last
// keys above the first's) for the others.
inline Items RecordsOf(int type) {
  using namespace cli::type_e_layout;
  auto n = [](int value, size_t width) { return FieldN(value, width); };
  auto pair = [](const std::string& first, const std::string& second) { return Items{Line(first), Line(second)}; };
  switch (type) {
    case kE12: return pair(E12(1), E12(2));
    case kE13: return pair(E13(1), E13(2));
    case kE14: return pair(E14(1, 5), E14(2, 6));
    case kE15: return pair(E15(5, 1), E15(6, 2));
    case kE16:
      return pair(Laid("E16", {{5, "01"}, {6, n(7, 6)}, {11, "RG"}}),
                  Laid("E16", {{5, "01"}, {6, n(8, 6)}, {11, "RG"}}));
    case kE17:
      return pair(Laid("E17", {{5, "01"}, {6, n(1, 6)}, {7, "SANGRIA"}, {8, n(1000, 13)}}),
                  Laid("E17", {{5, "01"}, {6, n(2, 6)}, {7, "SANGRIA"}, {8, n(2000, 13)}}));
    case kE18:
      return pair(Laid("E18", {{5, "01"}, {6, n(1, 6)}, {7, "Dinheiro"}, {8, n(2500, 13)}}),
                  Laid("E18", {{5, "01"}, {6, n(2, 6)}, {7, "Dinheiro"}, {8, n(2500, 13)}}));
    case kE19:
      return pair(Laid("E19", {{5, "01"}, {6, n(9, 6)}, {7, n(1, 6)}, {9, n(500, 14)}, {14, n(500, 14)}, {15, "N"}}),
                  Laid("E19", {{5, "01"}, {6, n(10, 6)}, {7, n(2, 6)}, {9, n(500, 14)}, {14, n(500, 14)}, {15, "N"}}));
    case kE20:
      return pair(Laid("E20", {{5, "01"}, {6, n(9, 6)}, {7, n(1, 6)}, {8, n(1, 3)}, {9, "SUPRIMENTO"}, {10, n(500, 13)},
                               {13, n(500, 13)}, {14, "N"}}),
                  Laid("E20", {{5, "01"}, {6, n(10, 6)}, {7, n(2, 6)}, {8, n(1, 3)}, {9, "SUPRIMENTO"},
                               {10, n(500, 13)}, {13, n(500, 13)}, {14, "N"}}));
    case kE21: return pair(E21(5, 1), E21(6, 2));
    default: return {Line(Head(Records()[type].type) + "01")};
  }
}

// E01 of a kind: the worked example with the kind's command.
inline std::string E01Of(FileKind kind) {
  std::string e01 = kE01;
  e01.replace(112, 3, cli::type_e_layout::KindLayout(kind).command);
  return e01;
}

// A file of a kind as the act has it, unsealed: every record type it holds.
inline Items FileItems(FileKind kind) {
  Items items = {Line(E01Of(kind)), Line(kE02)};
  for (int type = cli::type_e_layout::kE02 + 1; type < cli::type_e_layout::kEad; ++type)
    if (cli::type_e_layout::KindLayout(kind).types & cli::type_e_layout::TypeBit(type))
      for (const std::string& item : RecordsOf(type)) items.push_back(item);
  return items;
}

// A TDM file: every record type of layout 01.00.00.
inline Items GoodItems() { return FileItems(FileKind::kTdm); }
inline const std::string kTdmFile = FileOf(FileKind::kTdm);

// The index in `items` of the `nth` record (from 0) of `type`.
inline size_t IndexOf(const Items& items, const std::string& type, int nth = 0) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].compare(0, 3, type) == 0 && nth-- == 0) return i;
  ADD_FAILURE() << "no " << type << " record";
  return 0;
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
