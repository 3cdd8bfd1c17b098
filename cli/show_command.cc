// kelvor show FILE [--type TYPE]... [--line N]: the records of a type-E file
// as a person reads them. Each record is cut into the fields of its table in
// type_e_layout.h, each field told with its number, name, columns and gloss,
// and its value in words: an amount with its decimals, a date, a time, a text
// without its trailing blanks, "no information". A record that its table
// does not fit is shown raw, with the reason. The file is streamed, each
// record printed as it is read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "argument_checks.h"
#include "commands.h"
#include "file_kind.h"
#include "json.h"
#include "paths.h"
#include "type_e_layout.h"

namespace kelvor::cli::type_e_show {
namespace {

using type_e_layout::FieldLayout;
using type_e_layout::Format;
using type_e_layout::RecordLayout;
using type_e_layout::Records;
using type_e_layout::kEad;

constexpr size_t kBufferSize = 256 * 1024;
// The first bytes of a record kept: every record of the layout fits whole, and
// a record shown raw shows at most these.
constexpr size_t kKept = 512;
// The width the values of the text form are padded to, before the gloss.
constexpr size_t kValueWidth = 20;

struct ShowOptions {
  std::string file;
  std::vector<std::string> types;
  uint64_t line = 0;  // 0: every line
};

bool Printable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The columns a terminal gives `text`, UTF-8: one per character.
size_t Columns(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void PadTo(std::string& out, size_t from, size_t columns) {
  size_t used = Columns(std::string_view(out).substr(from));
  if (used < columns) out.append(columns - used, ' ');
}

// Bytes as a person can read them back: printable ASCII as it stands, a
// quote and a backslash escaped, every other byte as \xHH.
std::string Escaped(const uint8_t* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (Printable(b)) {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

// A field's value as its format reads it.
struct FieldValue {
  const char* kind = "";  // "amount", "counter", "identifier", "text", "date", "time"
  bool none = false;      // no information: all zeros (N), all blanks (X), either (D, H)
  const char* noneAs = "";  // "zeros" or "blanks"
  std::string words;  // for a person: "1.234,56", "2026-11-01", "14:30:00", a text
  std::string json;   // for a program: "1234.56", and the others as above
  int decimals = -1;  // an amount's decimals
  std::string fault;  // why the field breaks its format; "" when it does not
};

// Digits with `decimals` of them after the comma, in the Brazilian form of
// amounts: "1.234,56" for a person, "1234.56" for a program.
void Amount(std::string_view digits, int decimals, FieldValue* value) {
  std::string padded(digits);
  if (static_cast<size_t>(decimals) >= padded.size()) padded.insert(0, decimals + 1 - padded.size(), '0');
  std::string whole = padded.substr(0, padded.size() - decimals), fraction = padded.substr(whole.size());
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
    grouped += whole[i];
  }
  value->words = decimals > 0 ? grouped + "," + fraction : grouped;
  value->json = decimals > 0 ? whole + "." + fraction : whole;
}

// The value of `field` in `record`, a record of its table's length whose
// bytes are all printable.
FieldValue ValueOf(const RecordLayout& layout, const FieldLayout& field, const uint8_t* record) {
  FieldValue value;
  std::string_view raw(reinterpret_cast<const char*>(record) + field.start - 1, field.width);
  switch (field.format) {
    case Format::kNumeric:
      value.kind = field.decimals == type_e_layout::kDigitString        ? "identifier"
                   : field.decimals > 0 || field.decimalsField != 0 ? "amount"
                                                                        : "counter";
      break;
    case Format::kText: value.kind = "text"; break;
    case Format::kDate: value.kind = "date"; break;
    case Format::kTime: value.kind = "time"; break;
  }
  bool digits = AllDigits(raw);
  if (field.format != Format::kText && !digits) {
    bool blanks = raw.find_first_not_of(' ') == std::string_view::npos;
    if (blanks && field.format != Format::kNumeric) {
      value.none = true;
      value.noneAs = "blanks";
      return value;
    }
    value.fault = field.format == Format::kNumeric ? "is not numeric (digits only)"
                  : field.format == Format::kDate  ? "is no date AAAAMMDD"
                                                   : "is no time HHMMSS";
    return value;
  }
  if (type_e_layout::NoInformation(field, reinterpret_cast<const uint8_t*>(raw.data()))) {
    value.none = true;
    value.noneAs = field.format == Format::kText ? "blanks" : "zeros";
  }
  switch (field.format) {
    case Format::kNumeric: {
      int decimals = field.decimals > 0 ? field.decimals : 0;
      if (field.decimalsField != 0) {
        const FieldLayout* digit = type_e_layout::FieldNumbered(layout, field.decimalsField);
        uint8_t d = digit ? record[digit->start - 1] : 0;
        if (d < '0' || d > '9') {
          value.fault = "has its decimals in field " + std::to_string(field.decimalsField) + ", which is no digit";
          return value;
        }
        decimals = d - '0';
      }
      if (field.decimals == type_e_layout::kDigitString) {
        value.words = value.json = std::string(raw);
      } else {
        if (std::string_view(value.kind) == "amount") value.decimals = decimals;
        Amount(raw, decimals, &value);
        if (std::string_view(value.kind) == "counter") value.words = value.json;
      }
      break;
    }
    case Format::kText: value.words = value.json = std::string(raw.substr(0, raw.find_last_not_of(' ') + 1)); break;
    case Format::kDate:
      if (!value.none && !type_e_layout::RealDate(reinterpret_cast<const uint8_t*>(raw.data()))) {
        value.fault = "is no date AAAAMMDD";
        return value;
      }
      value.words = value.json =
          std::string(raw.substr(0, 4)) + "-" + std::string(raw.substr(4, 2)) + "-" + std::string(raw.substr(6, 2));
      break;
    case Format::kTime:
      if (!value.none && !type_e_layout::RealTime(reinterpret_cast<const uint8_t*>(raw.data()))) {
        value.fault = "is no time HHMMSS";
        return value;
      }
      value.words = value.json =
          std::string(raw.substr(0, 2)) + ":" + std::string(raw.substr(2, 2)) + ":" + std::string(raw.substr(4, 2));
      break;
  }
  return value;
}

// Streams one file through a buffer and shows its records as they end: a
// record keeps its first kKept bytes and counts the rest, so that memory stays
// flat whatever the file holds.
class Shower {
 public:
  Shower(const ShowOptions& options, uint32_t types)
      : options_(options), types_(types), buffer_(std::make_unique<uint8_t[]>(kBufferSize)) {}

  int Run() {
    std::string why;
    auto in = OpenArgumentFile(options_.file, &why);
    if (!in) return Fail("cannot be opened: " + why);
    if (std::string kind = NoTypeEFile(*in, options_.file); !kind.empty()) return Fail(kind);
    for (;;) {
      uint32_t got = 0;
      if (!in->Read(buffer_.get(), kBufferSize, &got)) return Fail("cannot be read: " + ErrorWords(LastError()));
      if (got == 0) break;
      Piece(buffer_.get(), buffer_.get() + got);
      if (done_) break;
    }
    if (!done_ && (crPending_ || length_ > 0)) EndRecord();
    std::fflush(stdout);
    if (options_.line != 0 && !done_)
      return Fail(std::to_string(line_) + (line_ == 1 ? " record" : " records") + ": there is no line " +
                  std::to_string(options_.line));
    return 0;
  }

 private:
  int Fail(const std::string& text) {
    std::fflush(stdout);
    if (JsonMode())
      PrintJson(JsonObject().SetText("command", "show").SetText("file", options_.file).SetText("error", text));
    std::fprintf(stderr, "kelvor show: %s: %s\n", options_.file.c_str(), text.c_str());
    return 1;
  }

  // The records of a piece of the file: each ends at LF, a CR before it
  // dropped.
  void Piece(const uint8_t* at, const uint8_t* end) {
    if (crPending_) {
      crPending_ = false;
      if (*at == '\n') {
        EndRecord();
        ++at;
      } else {
        static constexpr uint8_t kCr = '\r';
        Content(&kCr, &kCr + 1);
      }
    }
    while (at < end && !done_) {
      auto* lf = static_cast<const uint8_t*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
      const uint8_t* stop = lf ? lf : end;
      bool cr = stop > at && stop[-1] == '\r';
      Content(at, cr ? stop - 1 : stop);
      if (!lf) {
        crPending_ = cr;
        break;
      }
      EndRecord();
      at = lf + 1;
    }
  }

  void Content(const uint8_t* from, const uint8_t* to) {
    size_t count = static_cast<size_t>(to - from);
    if (length_ < kKept) std::memcpy(kept_ + length_, from, std::min<size_t>(count, kKept - length_));
    for (const uint8_t* at = from; at < to; ++at) {
      if (Printable(*at)) continue;
      if (unprintable_++ == 0) {
        firstUnprintable_ = length_ + static_cast<uint64_t>(at - from) + 1;
        unprintableByte_ = *at;
      }
    }
    length_ += count;
  }

  void EndRecord() {
    ++line_;
    int type = length_ >= 3 ? type_e_layout::RecordIndex(reinterpret_cast<const char*>(kept_)) : -1;
    if (options_.line == 0 || line_ == options_.line) {
      bool wanted = types_ == 0 || (type >= 0 && (types_ & type_e_layout::TypeBit(type)));
      if (wanted) {
        Show(type);
      } else if (options_.line != 0) {
        std::fflush(stdout);
        std::string types;
        for (const std::string& typed : options_.types) types += (types.empty() ? "" : ",") + typed;
        std::fprintf(stderr, "kelvor show: line %llu of %s is %s, not of --type %s\n",
                     static_cast<unsigned long long>(line_), options_.file.c_str(),
                     type >= 0 ? (std::string("an ") + Records()[type].type + " record").c_str()
                               : "no record of a type of the layout",
                     types.c_str());
      }
      if (options_.line != 0) done_ = true;
    }
    length_ = unprintable_ = 0;
  }

  // Why the current record of `type` is not cut into its fields; "" when it is.
  std::string Misfit(int type) const {
    if (length_ == 0) return "an empty record";
    if (type < 0) return "no record type of the layout (E01 to E22, EAD)";
    const RecordLayout& layout = Records()[type];
    std::vector<std::string> reasons;
    if (unprintable_) {
      char text[96];
      std::snprintf(text, sizeof text, "byte 0x%02X at column %llu is no printable ASCII character", unprintableByte_,
                    static_cast<unsigned long long>(firstUnprintable_));
      reasons.push_back(text);
      if (unprintable_ > 1) reasons.back() += " (and " + std::to_string(unprintable_ - 1) + " more in the record)";
    }
    if (layout.fields.empty())
      reasons.push_back(std::string("the layout has no field table for ") + layout.type);
    else if (length_ != layout.length)
      reasons.push_back("length " + std::to_string(length_) + ", the layout gives " + std::to_string(layout.length));
    if (reasons.empty()) {
      size_t faults = 0;
      for (const FieldLayout& field : layout.fields) {
        FieldValue value = ValueOf(layout, field, kept_);
        if (value.fault.empty()) continue;
        if (faults++ == 0) {
          char number[8];
          std::snprintf(number, sizeof number, "%02u", static_cast<unsigned>(field.number));
          reasons.push_back(std::string("field ") + number + " (" + field.name + ") \"" +
                            std::string(reinterpret_cast<const char*>(kept_) + field.start - 1, field.width) + "\" " +
                            value.fault);
        }
      }
      if (faults > 1)
        reasons.back() += " (and " + std::to_string(faults - 1) + (faults == 2 ? " more field)" : " more fields)");
    }
    std::string text;
    for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
    return text;
  }

  void Show(int type) {
    std::string misfit = Misfit(type);
    const RecordLayout* layout = type >= 0 ? &Records()[type] : nullptr;
    if (JsonMode()) {
      ShowJson(type, misfit);
    } else {
      std::string out = "line " + std::to_string(line_) + ": ";
      if (layout) {
        out += layout->type;
        if (*layout->name) out += std::string(" ") + layout->name;
        out += " (" + std::to_string(length_) + " characters";
      } else {
        out += "a record of " + std::to_string(length_) + " characters";
      }
      if (misfit.empty()) {
        if (!type_e_layout::Confirmed(layout->fieldsMark))
          out += std::string("; field table ") + type_e_layout::Unconfirmed(layout->fieldsMark);
        out += ")\n";
        ShowFields(*layout, out);
      } else {
        if (layout) out += ")";
        out += ", shown raw: " + misfit + "\n  \"" + Escaped(kept_, std::min<uint64_t>(length_, kKept)) + "\"";
        if (length_ > kKept) out += " and " + std::to_string(length_ - kKept) + " more characters";
        out += '\n';
      }
      if (type == kEad && !eadTold_)
        out += "  (the signature is shown, not verified: kelvor verify or kelvor check verifies it)\n";
      std::fwrite(out.data(), 1, out.size(), stdout);
    }
    if (type == kEad) eadTold_ = true;
  }

  void ShowFields(const RecordLayout& layout, std::string& out) const {
    size_t nameWidth = 0;
    for (const FieldLayout& field : layout.fields) nameWidth = std::max(nameWidth, Columns(field.name));
    for (const FieldLayout& field : layout.fields) {
      FieldValue value = ValueOf(layout, field, kept_);
      char head[16];
      std::snprintf(head, sizeof head, "  %02u ", static_cast<unsigned>(field.number));
      out += head;
      size_t from = out.size();
      out += field.name;
      PadTo(out, from, nameWidth + 2);
      from = out.size();
      out += std::to_string(field.start) + "-" + std::to_string(field.start + field.width - 1);
      PadTo(out, from, 9);
      from = out.size();
      // All zeros in an N field reads as zero: the act cannot tell it from no information.
      bool unknown = value.none && field.format != Format::kNumeric;
      out += unknown ? std::string("no information") : value.words;
      PadTo(out, from, kValueWidth);
      out += std::string("  ") + field.gloss;
      if (value.none && !unknown) {
        out += " (all zeros: zero, or no information)";
      } else if (value.none) {
        out += std::string(" (all ") + value.noneAs + ")";
      } else if (value.decimals >= 0) {
        out += " (" + std::to_string(value.decimals) + (value.decimals == 1 ? " decimal" : " decimals");
        if (field.decimalsField) out += ", field " + std::to_string(field.decimalsField);
        out += ")";
      }
      out += '\n';
    }
  }

  void ShowJson(int type, const std::string& misfit) const {
    const RecordLayout* layout = type >= 0 ? &Records()[type] : nullptr;
    JsonObject object;
    object.SetText("command", "show").SetText("file", options_.file).SetNumber("line", static_cast<int64_t>(line_));
    if (layout) object.SetText("record", layout->type).SetText("name", layout->name);
    else object.SetNull("record").SetNull("name");
    object.SetNumber("length", static_cast<int64_t>(length_)).SetBool("fits", misfit.empty());
    if (!misfit.empty()) {
      object.SetText("reason", misfit)
          .SetText("raw", Escaped(kept_, std::min<uint64_t>(length_, kKept)))
          .SetNumber("not_shown", static_cast<int64_t>(length_ > kKept ? length_ - kKept : 0));
    } else {
      object.SetText("mark", type_e_layout::MarkCode(layout->fieldsMark));
      std::vector<JsonObject> fields;
      for (const FieldLayout& field : layout->fields) {
        FieldValue value = ValueOf(*layout, field, kept_);
        JsonObject f;
        f.SetNumber("number", field.number)
            .SetText("name", field.name)
            .SetText("gloss", field.gloss)
            .SetNumber("start", field.start)
            .SetNumber("end", field.start + field.width - 1)
            .SetText("format", std::string(1, static_cast<char>(field.format)))
            .SetText("kind", value.kind)
            .SetText("raw", std::string_view(reinterpret_cast<const char*>(kept_) + field.start - 1, field.width));
        if (value.none) f.SetNull("value");
        else f.SetText("value", value.json);
        f.SetBool("no_information", value.none);
        if (value.decimals >= 0) {
          f.SetNumber("decimals", value.decimals);
          if (field.decimalsField) f.SetNumber("decimals_field", field.decimalsField);
        }
        fields.push_back(std::move(f));
      }
      object.SetJson("fields", JsonArray(fields));
    }
    if (type == kEad) object.SetBool("verified", false);
    std::string text = object.Text() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
  }

  const ShowOptions& options_;
  uint32_t types_;  // TypeBit() of the types to show; 0: all
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t line_ = 0;  // records ended so far
  // The current record: its first bytes, its length, its first byte that is
  // no printable ASCII.
  uint8_t kept_[kKept];
  uint64_t length_ = 0;
  uint64_t unprintable_ = 0, firstUnprintable_ = 0;
  uint8_t unprintableByte_ = 0;
  bool crPending_ = false;  // the piece ended in a CR whose next byte is still to come
  bool done_ = false;       // the record of --line is shown: nothing more is read
  bool eadTold_ = false;    // that the signature is not verified has been said
};

int RunShow(const ShowOptions& options, bool lineGiven) {
  uint32_t types = 0;
  for (const std::string& typed : options.types) {
    std::string type = typed;
    for (char& c : type)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    int index = type.size() == 3 ? type_e_layout::RecordIndex(type.c_str()) : -1;
    RefuseIf(index < 0 ? "--type \"" + typed + "\" is no record type of the layout: E01 to E22, or EAD" : "");
    types |= type_e_layout::TypeBit(index);
  }
  RefuseIf(lineGiven && options.line == 0 ? "--line 0: the lines are counted from 1" : "");
  return Shower(options, types).Run();
}

CommandRegistration showCommand(CommandPlace::kShow, [](CLI::App& app) {
  auto options = std::make_shared<ShowOptions>();
  auto* command =
      app.add_subcommand("show", "Show the records of a type-E file field by field, each value in words");
  command->add_option("FILE", options->file, "the type-E file")->required();
  command->add_option("--type", options->types,
                      "only the records of these types: E01 to E22, EAD (repeated, or separated by commas)")
      ->delimiter(',');
  auto* line = command->add_option("--line", options->line, "only the record at line N, counted from 1");
  command->footer(
      "Each record: \"line N: TYPE NAME (LENGTH characters)\", then one line per field: its number, name,\n"
      "columns, value and gloss. Amounts have their implied decimals (1.234,56; E15's quantity and unit price\n"
      "take theirs from fields 23 and 24), counters no leading zeros, identifiers (CNPJ, CPF) stand as they\n"
      "are, dates are 2026-11-01, times 14:30:00, texts lose their trailing blanks; a text, date or time field\n"
      "of all blanks (a date or time of all zeros) says \"no information\", and a number of all zeros reads as\n"
      "zero, which the act does not tell apart from no information. A record that its table does not fit (an\n"
      "unknown type, a type with no table, another length, a field against its format, a byte that is no\n"
      "printable ASCII) is shown raw, escaped, with the reason. The EAD line's signature is shown, not\n"
      "verified (kelvor verify, kelvor check).\n"
      "Exit status 1 when the file cannot be read, is no type-E file (a dump) or has no line N.\n"
      "JSON: one object per record: {\"command\":\"show\",\"file\",\"line\",\"record\",\"name\",\"length\",\"fits\",\n"
      "  \"mark\",\"fields\":[{\"number\",\"name\",\"gloss\",\"start\",\"end\",\"format\",\"kind\",\"raw\",\"value\",\n"
      "  \"no_information\",\"decimals\",\"decimals_field\"}]}; a record shown raw has \"reason\",\"raw\",\"not_shown\"\n"
      "  instead of \"mark\" and \"fields\"; the EAD line \"verified\":false. Values are strings: \"1234.56\".\n"
      "Example:\n  kelvor show \"Arquivos TXT Formatados\"/MF0510A1_20261221_071106.TXT --type E12\n"
      "  kelvor --json show MF0510A1_20261221_071106.TXT --line 2");
  command->callback([options, line] {
    if (int status = RunShow(*options, line->count() > 0)) Exit(status);
  });
});

}  // namespace
}  // namespace kelvor::cli::type_e_show
