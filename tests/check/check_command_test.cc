// kelvor check, run as the built program on type-E files of a scratch folder:
// a file laid out after the layout and sealed with a scratch key, broken one
// way at a time.
#include <gtest/gtest.h>
#include <mbedtls/rsa.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "check/check_files.h"
#include "support/byte_strings.h"
#include "support/signing_key_fixture.h"

namespace kelvor {
namespace {

using namespace testing;

class CheckCommandTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  SettingsFiles key{TestKey(1024)};
};

std::string Summary(const std::string& file, bool passed, int records, int errors, int warnings,
                    const std::string& signature) {
  auto count = [](int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
  return file + ": " + (passed ? "passed" : "FAILED") + " (" + count(records, "record") + ", " +
         count(errors, "error") + ", " + count(warnings, "warning") + "; " + signature + ")\n";
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST_F(CheckCommandTest, EachKindOfFaultAndItsSeverity) {
  const std::string reconstructed = "[warning; reconstructed: not confirmed against the act's table]";
  struct Case {
    const char* name;
    std::function<void(Items&)> edit;           // before sealing
    std::function<void(std::string&)> after;    // on the sealed bytes
    std::vector<std::string> shown;             // lines printed without --strict
    int records, errors, warnings;              // without --strict
    const char* signature = "signature verified";
    bool seal = true, sealAgain = false;
  } cases[] = {
      {"the file as laid out", nullptr, nullptr, {}, 9, 0, 0},
      {"zeros in a date and a time: no information",
       [](Items& f) { Put(f[2], 73, "00000000000000"); }, nullptr, {}, 9, 0, 0},
      {"a byte that is no ASCII", [](Items& f) { Put(f[1], 80, "\xE7"); }, nullptr,
       {"f.TXT:2: E02 field 07 (Nome do contribuinte): byte 0xE7 at column 80 is no printable ASCII character "
        "[error]\n"},
       9, 1, 0},
      {"a record ended by LF alone", [](Items& f) { f[2].erase(f[2].size() - 2, 1); }, nullptr,
       {"f.TXT:3: E12: the record ends in LF alone, without CR [error]\n"}, 9, 1, 0},
      {"a CR inside a record", [](Items& f) { Put(f[7], 70, "\r"); }, nullptr,
       {"f.TXT:8: E21: CR (0x0D) without LF at column 70 [error]\n"}, 9, 1, 0},
      {"no CR LF after the last record", nullptr, [](std::string& b) { b.resize(b.size() - 2); },
       {"f.TXT:9: EAD: the last record is not followed by CR LF [error]\n"}, 9, 1, 0},
      {"CR alone at the end of the file", nullptr, [](std::string& b) { b.resize(b.size() - 1); },
       {"f.TXT:9: EAD: the file ends in CR alone, without LF [error]\n"}, 9, 1, 0},
      {"a record of the wrong length", [](Items& f) { f[4] = Line(E13(2).substr(0, 71)); }, nullptr,
       {"f.TXT:5: E13: length 71, the layout gives 72 (its fields are not checked) [warning; computed from "
        "reconstructed widths: not confirmed against the act's table]\n"},
       9, 0, 1},
      {"two lengths for a type the layout gives no fields",
       [](Items& f) { f.insert(f.begin() + 7, {Line(Head("E16") + "000001"), Line(Head("E16") + "0000002")}); },
       nullptr,
       {"f.TXT:9: E16: length 51, but the E16 record at line 8 has length 50 [warning; inferred from the fixed "
        "positions: not stated by the act]\n"},
       11, 0, 1},
      {"E01 not first", [](Items& f) { std::swap(f[0], f[1]); }, nullptr,
       {"f.TXT:1: E02: E02 must be the second record [error]\n",
        "f.TXT:2: E01: E01 must be the first record [error]\n"},
       9, 2, 0},
      {"no E01", [](Items& f) { f.erase(f.begin()); }, nullptr,
       {"f.TXT:1: E02: E02 must be the second record [error]\n",
        "f.TXT: no E01 record: E01 must be the first record [error]\n"},
       8, 2, 0},
      {"no E02", [](Items& f) { f.erase(f.begin() + 1); }, nullptr,
       {"f.TXT: no E02 record: E02 must be the second record [error]\n"}, 8, 1, 0},
      {"E02 twice", [](Items& f) { f.insert(f.begin() + 2, f[1]); }, nullptr,
       {"f.TXT:3: E02: a second E02 record (the first is at line 2): E02 is único [error]\n"}, 10, 1, 0},
      {"E11 twice", [](Items& f) { f.insert(f.begin() + 2, {Line(Head("E11") + "1"), Line(Head("E11") + "2")}); },
       nullptr, {"f.TXT:4: E11: a second E11 record (the first is at line 3): E11 is a single record [error]\n"}, 11, 1,
       0},
      {"types out of order", [](Items& f) { std::rotate(f.begin() + 2, f.begin() + 4, f.begin() + 5); }, nullptr,
       {"f.TXT:4: E12: E12 after E13: the record types must come in ascending order [warning; inferred from the "
        "act's table of record types: not stated by the act]\n"},
       9, 0, 1},
      {"a type the layout does not have", [](Items& f) { f.push_back(Line(Head("E22") + "1")); }, nullptr,
       {"f.TXT:9: no record type of the layout (E01 to E21, EAD): \"E22\" [error]\n"}, 10, 1, 0},
      {"an empty record", [](Items& f) { f.insert(f.begin() + 3, "\r\n"); }, nullptr,
       {"f.TXT:4: an empty record [error]\n"}, 10, 1, 0},
      {"a field that is not numeric", [](Items& f) { Put(f[2], 47, "0000A1"); }, nullptr,
       {"f.TXT:3: E12 field 06 (CRZ): \"0000A1\" is not numeric (digits only) " + reconstructed + "\n"}, 9, 0, 1},
      {"a date that is no date", [](Items& f) { Put(f[3], 65, "20240230"); }, nullptr,
       {"f.TXT:4: E12 field 09 (Data do movimento): \"20240230\" is no date AAAAMMDD (zeros for none) " +
        reconstructed + "\n"},
       9, 0, 1},
      {"a date of a field of low confidence", [](Items& f) { Put(f[0], 128, "2024130A"); }, nullptr,
       {"f.TXT:1: E01 field 15 (Data inicial): \"2024130A\" is no date AAAAMMDD (zeros for none) [warning; "
        "reconstructed, with low confidence: not confirmed against the act's table]\n"},
       9, 0, 1},
      {"a time that is no time", [](Items& f) { Put(f[1], 241, "246000"); }, nullptr,
       {"f.TXT:2: E02 field 10 (Hora do cadastro): \"246000\" is no time HHMMSS " + reconstructed + "\n"}, 9, 0, 1},
      {"a second EAD line after more records",
       nullptr, [](std::string& b) { b += Line(E21()); },
       {"f.TXT:10: E21: a record after the EAD line of line 9: the EAD line must be the last record [warning; "
        "reconstructed: not confirmed against the act's text]\n"},
       11, 0, 1, "signature verified", true, true},
      {"records after the last EAD line", nullptr, [](std::string& b) { b += Line(E21()) + Line(E21()); },
       {"f.TXT:10: E21: a record after the EAD line of line 9: the EAD line must be the last record [warning; "
        "reconstructed: not confirmed against the act's text]\n",
        "f.TXT: the last EAD line (line 9) is followed by 2 records that its signature does not cover [error]\n"},
       11, 1, 1},
      {"an empty file", [](Items& f) { f.clear(); }, nullptr, {"f.TXT: the file holds no record [error]\n"}, 0, 1, 0,
       "not signed", false},
      {"no EAD line", nullptr, nullptr, {"f.TXT: no EAD line: the file is not signed [error]\n"}, 8, 1, 0,
       "not signed", false},
      {"a byte changed after sealing", nullptr, [](std::string& b) { b[442 + 99] = '8'; },
       {"f.TXT:9: EAD: the signature does not match the 1292 bytes before it: the file was changed after it was "
        "sealed, or sealed with another key [error]\n"},
       9, 1, 0, "signature does not match"},
      {"an EAD line that is not of its form", nullptr, [](std::string& b) { b[b.size() - 200] = 'a'; },
       {"f.TXT:9: EAD: not an EAD line: \"EAD\" and 256 upper-case hexadecimal digits are expected [error]\n"}, 9, 1,
       0, "signature unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Items items = GoodItems();
    if (c.edit) c.edit(items);
    WriteFile("f.TXT", items, c.seal);
    if (c.after) {
      auto bytes = ReadBytes("f.TXT");
      std::string text(bytes.begin(), bytes.end());
      c.after(text);
      WriteBytes("f.TXT", Bytes(text));
    }
    if (c.sealAgain) Seal("f.TXT");

    CommandResult plain = Kelvor({"check", "f.TXT"});
    std::string expected;
    for (const std::string& line : c.shown) expected += line;
    expected += Summary("f.TXT", c.errors == 0, c.records, c.errors, c.warnings, c.signature);
    EXPECT_EQ(plain.out, expected);
    EXPECT_EQ(plain.status, c.errors ? 1 : 0) << plain.err;

    // --strict turns every warning into an error, and says so.
    CommandResult strict = Kelvor({"check", "--strict", "f.TXT"});
    int errors = c.errors + c.warnings;
    EXPECT_EQ(strict.status, errors ? 1 : 0) << strict.err;
    EXPECT_NE(strict.out.find(Summary("f.TXT", errors == 0, c.records, errors, 0, c.signature)), std::string::npos)
        << strict.out;
    EXPECT_EQ(Count(strict.out, "[error, --strict; "), static_cast<size_t>(c.warnings)) << strict.out;
    EXPECT_EQ(Count(strict.out, "[warning"), 0u) << strict.out;
  }
}

TEST_F(CheckCommandTest, TheKeyOfTheEadLine) {
  WriteFile("f.TXT", GoodItems());
  WriteBytes("public.pem", Bytes(PublicKeyPem(TestKey(1024))));
  RsaContext other;
  std::mt19937_64 random(7);
  ASSERT_EQ(mbedtls_rsa_gen_key(other.get(), SeededRandom, &random, 1024, 65537), 0);
  WriteBytes("other.pem", Bytes(PublicKeyPem(other.get())));
  WriteBytes("short.pem", Bytes(PublicKeyPem(TestKey(1032))));

  CommandResult right = Kelvor({"check", "--public-key", "public.pem", "f.TXT"});
  EXPECT_EQ(right.status, 0) << right.out << right.err;
  CommandResult wrong = Kelvor({"check", "--public-key", "other.pem", "f.TXT"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.out.find("f.TXT:9: EAD: the signature does not match"), std::string::npos) << wrong.out;

  // A key named that cannot serve is a usage error; no file is checked.
  for (const char* pem : {"missing.pem", "short.pem"}) {
    SCOPED_TRACE(pem);
    CommandResult refused = Kelvor({"check", "--public-key", pem, "f.TXT"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("--public-key"), std::string::npos) << refused.err;
  }

  // Without settings no file could pass: refused as a usage error once,
  // before any file is read, saying where a key can come from.
  UseNoSigningKey();
  CommandResult unverified = Kelvor({"check", "f.TXT", "f.TXT", "missing.TXT"});
  EXPECT_EQ(unverified.status, 2);
  EXPECT_EQ(unverified.out, "");
  EXPECT_EQ(Count(unverified.err, "kelvor check: the signing key cannot be loaded: "), 1u) << unverified.err;
  EXPECT_NE(unverified.err.find("kelvor check --public-key PEM FILE..."), std::string::npos) << unverified.err;
  EXPECT_EQ(Kelvor({"check", "--public-key", "public.pem", "f.TXT"}).status, 0);
}

TEST_F(CheckCommandTest, SeveralFilesOneVerdictEach) {
  WriteFile("good.TXT", GoodItems());
  WriteFile("unsealed.TXT", GoodItems(), false);
  WriteFile("also-good.TXT", GoodItems());

  CommandResult one = Kelvor({"check", "good.TXT", "unsealed.TXT", "missing.TXT", "also-good.TXT"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, Summary("good.TXT", true, 9, 0, 0, "signature verified") +
                         "unsealed.TXT: no EAD line: the file is not signed [error]\n" +
                         Summary("unsealed.TXT", false, 8, 1, 0, "not signed") +
                         "missing.TXT: cannot be opened: No such file or directory [error]\n"
                         "missing.TXT: FAILED (0 records, 1 error, 0 warnings)\n" +
                         Summary("also-good.TXT", true, 9, 0, 0, "signature verified"));

  EXPECT_EQ(Kelvor({"check", "good.TXT", "also-good.TXT"}).status, 0);
}

// A file of another kind is said to be one, in the words of kelvor records,
// instead of a fault for each of its lines; what is no file at all is refused
// at once, without waiting for a FIFO's writer or reading a device forever.
TEST_F(CheckCommandTest, WhatIsNoTypeEFileIsSaidOnce) {
  std::vector<uint8_t> image(5000, 0);
  WriteBytes("d.MF", RecordFile({std::vector<uint8_t>(60, 'Q'), std::vector<uint8_t>(20, 0), image}));
  WriteBytes("d.MFD", RecordFile({std::vector<uint8_t>(300, 0), image, image}));
  WriteBytes("z.RZ", WithEadRecord({0x01, 0xFF, 0xFF, 0x7F, 0x10, 0x20}));
  WriteBytes("r.bin", RecordFile({{1, 2}, {3}}));
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::filesystem::create_directory("folder");
  struct Case {
    const char* file;
    std::string says;  // the one problem printed
  } cases[] = {
      {"d.MF", "no type-E file: it is an MF dump, the fiscal memory as a download writes it (printer block, interval "
               "record, MF image, EAD line); kelvor records \"d.MF\" lists it, kelvor type-e 0 --mf \"d.MF\" makes "
               "its type-E file"},
      {"d.MFD", "no type-E file: it is an MFD dump, the detail-tape memory as a download writes it"},
      {"z.RZ", "no type-E file: it is content and an EAD line as a record, the form of an RZ file"},
      {"r.bin", "no type-E file: it is a record file: 2 records; not sealed"},
      {"fifo", "cannot be opened: it is no regular file (a FIFO, a device or a socket)"},
      {"/dev/zero", "cannot be opened: it is no regular file (a FIFO, a device or a socket)"},
      {"folder", "cannot be opened: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CommandResult checked = Kelvor({"check", c.file});
    EXPECT_EQ(checked.status, 1) << checked.err;
    EXPECT_EQ(Count(checked.out, "\n"), 2u) << checked.out;
    EXPECT_EQ(checked.out.rfind(std::string(c.file) + ": " + c.says, 0), 0u) << checked.out;
    EXPECT_TRUE(checked.out.ends_with(std::string(c.file) + ": FAILED (0 records, 1 error, 0 warnings)\n"))
        << checked.out;
  }
  // A text file is checked as one, whatever its first bytes are.
  WriteFile("f.TXT", {Line("\x01" + kE01.substr(1)), Line(kE02)});
  CommandResult text = Kelvor({"check", "f.TXT"});
  EXPECT_NE(text.out.find("f.TXT:1: byte 0x01 at column 1"), std::string::npos) << text.out;
}

TEST_F(CheckCommandTest, ProblemsPastTheLimitAreCountedNotPrinted) {
  Items items = {Line(kE01), Line(kE02)};
  for (int crz = 1; crz <= 1500; ++crz) {
    std::string record = E12(crz);
    Put(record, 47, "0000A1");
    items.push_back(Line(record));
  }
  WriteFile("f.TXT", items);
  struct Case {
    std::vector<std::string> args;
    size_t printed;
  } cases[] = {
      {{}, 1000},
      {{"--max-problems", "10"}, 10},
      {{"--max-problems", "0"}, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("f.TXT");
    CommandResult result = Kelvor(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Count(result.out, "[warning; "), c.printed);
    std::string more = "f.TXT: " + std::to_string(1500 - c.printed) + " more problems not shown";
    EXPECT_EQ(result.out.find(more) != std::string::npos, c.printed < 1500);
    EXPECT_TRUE(result.out.ends_with(Summary("f.TXT", true, 1503, 0, 1500, "signature verified")));
  }
}

TEST_F(CheckCommandTest, UsageErrors) {
  CommandResult none = Kelvor({"check"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("name the type-E files"), std::string::npos) << none.err;
  CommandResult unknown = Kelvor({"check", "--bogus", "f.TXT"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
}

// With --json every problem and every verdict is a JSON object on a line of
// its own, and nothing else is on standard output: a JSON parser reads it.
TEST_F(CheckCommandTest, JsonOutputParses) {
  Items items = GoodItems();
  Put(items[2], 45, "0A");       // E12 field 05, a reconstructed field
  Put(items[1], 80, "\xE7");     // no ASCII
  WriteFile("bad.TXT", items, false);
  WriteFile("good.TXT", GoodItems());
  CommandResult json = Kelvor({"--json", "check", "good.TXT", "bad.TXT"});
  if (json.err.find("--json") != std::string::npos) GTEST_SKIP() << "kelvor has no --json yet: " << json.err;
  EXPECT_EQ(json.status, 1) << json.err;
  WriteBytes("out.json", Bytes(json.out));
  const char* script =
      "import json, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    o = json.loads(line)\n"
      "    assert o['command'] == 'check', o\n"
      "    if 'passed' in o:\n"
      "        print('verdict', o['file'], o['passed'], o['records'], o['errors'], o['warnings'], o['not_shown'],\n"
      "              o['signature'])\n"
      "    else:\n"
      "        print('problem', o['file'], o['line'], o['record'], o.get('field'), o.get('name'), o['rule'],\n"
      "              o['severity'], o['mark'], o['reconstructed'])\n";
  CommandResult parsed = RunCommand({"python3", "-c", script, "out.json"});
  ASSERT_EQ(parsed.status, 0) << parsed.err << json.out;
  EXPECT_EQ(parsed.out,
            "verdict good.TXT True 9 0 0 0 signature verified\n"
            "problem bad.TXT 2 E02 7 Nome do contribuinte ascii error S False\n"
            "problem bad.TXT 3 E12 5 Número do usuário field-format warning R True\n"
            "problem bad.TXT None None None None signature error S False\n"
            "verdict bad.TXT False 8 2 1 0 not signed\n");
}

}  // namespace
}  // namespace kelvor
