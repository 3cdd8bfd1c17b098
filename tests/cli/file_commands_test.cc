// The file commands of kelvor (records, seal, verify) as a user meets them,
// run as the built program: dumps a download made from a simulated printer,
// files that are no record files, second seals and failed checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "records/record_file.h"
#include "support/json_lines.h"
#include "support/sim_port.h"
#include "records/ead_form.h"
#include "support/run_command.h"
#include "support/signing_key_fixture.h"
#include "support/temp_dir.h"

namespace kelvor {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Runs the built program on files in a scratch folder and checks its exit status, its two output
// streams and the size or content it reports for those files. Kelvor puts the program's path
// before the arguments, Has looks for expected text, and JsonFields reads the --json output
// through Python. The fixture sets up the folder and the key settings first, because the child
// programs work with both. The tests then make their own input, by a simulated download or with
// WriteBytes, so none depends on files of another.
CommandResult Kelvor(std::vector<std::string> args) {
  args.insert(args.begin(), KELVOR_CLI);
  return RunCommand(args);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Members are constructed in the order declared and destroyed in reverse, so the settings exist
// only while the scratch folder does. Each test gets a new fixture object, and with it a new
// folder.
class FileCommandsTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  SettingsFiles key{TestKey(1024)};  // the program inherits the settings
};

// The dump of `kind` ("MF", "MFD") in the dump folder.
std::string DumpOf(const std::string& kind) {
  // extension() includes the dot and is compared whole, so "MF" does not pick up an .MFD file.
  // Directory order is unspecified: with two dumps of one kind, either could be returned.
  for (const auto& entry : fs::directory_iterator(FsPath("Arquivos Binários")))
    if (entry.path().extension() == "." + kind) return "Arquivos Binários/" + entry.path().filename().string();
  // ASSERT macros need a function returning void, so the failure is recorded here and the caller
  // goes on with an empty path.
  ADD_FAILURE() << "no " << kind << " dump";
  return "";
}

TEST_F(FileCommandsTest, RecordsShowsWhatTheDumpsOfADownloadHold) {
  {
    // The inner block ends the simulated port before anything is listed, so the records commands
    // below work from the files alone.
    SimPort port(SimAt("QT510", 38400), "COM1");
    for (const char* memory : {"0", "1"}) {
      // Memory 0 is asked for with kind "C" and memory 1 with "1", both for 10 to 20; the listings
      // below must show these intervals again.
      CommandResult download =
          Kelvor({"--port", "COM1", "--model", "QT510", "download", memory, *memory == '0' ? "C" : "1", "10", "20"});
      ASSERT_EQ(download.status, 0) << download.out << download.err;
    }
  }
  const std::string mf = DumpOf("MF"), mfd = DumpOf("MFD");
  const std::string base = mf.substr(mf.rfind('/') + 1);
  // Cuts the time out of the name by fixed positions, which holds only for a six-character tag:
  // 0510A1_20261220_213005.MF gives "2026-12-20 21:30:05". An empty name from DumpOf makes substr
  // throw, which also ends the test.
  const std::string made = base.substr(7, 4) + "-" + base.substr(11, 2) + "-" + base.substr(13, 2) + " " +
                           base.substr(16, 2) + ":" + base.substr(18, 2) + ":" + base.substr(20, 2);

  CommandResult listed = Kelvor({"records", mf});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // Offsets count the 4 length bytes before each record while lengths do not: record 1 at offset 0
  // with 60 bytes puts record 2 at 0 + 4 + 60 = 64.
  for (const std::string& line :
       {std::string("# MF dump, the fiscal memory as a download writes it"),
        "# name: file tag 0510A1 (the end of the printer's identification), made " + made + "\n",
        std::string("# model: QT510 (model code 1)\n"), std::string("# identification: KV0510000000000510A1\n"),
        std::string("# interval: counters 10 to 20 (kind \"C\")\n"),
        std::string("# 4 records, 1 of them an EAD line; sealed: the last record is an EAD line"),
        std::string("record\toffset\tlength\n1\t0\t60\n2\t64\t20\n")})
    EXPECT_TRUE(Has(listed.out, line)) << line << "\n" << listed.out;

  CommandResult mfdListed = Kelvor({"records", mfd});
  EXPECT_EQ(mfdListed.status, 0) << mfdListed.err;
  for (const char* line : {"# MFD dump, the detail-tape memory", "# interval in the MFD header: 00000010 to 00000020\n",
                           "# records 1 to 3: the parts of the MFD image", "then 2 EAD lines\n",
                           "# 5 records, 2 of them EAD lines; sealed"})
    EXPECT_TRUE(Has(mfdListed.out, line)) << line << "\n" << mfdListed.out;

  CommandResult summary = Kelvor({"records", "--summary", mfd});
  EXPECT_EQ(summary.status, 0);
  EXPECT_FALSE(Has(summary.out, "record\toffset")) << summary.out;
  EXPECT_TRUE(summary.out.starts_with("# MFD dump")) << summary.out;

  CommandResult json = Kelvor({"--json", "records", mf});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(JsonFields(json.out,
                       "o['command'], o['kind'], o['records'], o['ead_lines'], o['sealed'], o['end'], "
                       "o['header']['model'], o['header']['identification'], o['header']['interval'], "
                       "o['name']['tag']"),
            "records MF dump 4 1 True complete QT510 KV0510000000000510A1 {'kind': 'C', 'first': '10', 'last': '20'} "
            "0510A1\n");
  // Gives one object per record and then the summary object. The expression uses get() because the
  // record objects have no kind and the summary has no record number, which print as None.
  CommandResult each = Kelvor({"--json", "records", "--all-records", mfd});
  EXPECT_EQ(each.status, 0);
  EXPECT_EQ(JsonFields(each.out, "o.get('record'), o.get('ead_line'), o.get('kind')"),
            "1 False None\n2 False None\n3 False None\n4 True None\n5 True None\nNone None MFD dump\n");
}

TEST_F(FileCommandsTest, RecordsSaysWhenAFileIsNoRecordFile) {
  std::vector<uint8_t> noise(4000);
  // A fixed seed gives the same bytes on every run, as the standard defines this generator's
  // output.
  std::mt19937 random(3);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  // The length is little-endian, so byte 3 is its highest: with 0xF1 there it is at least
  // 4043309056, whatever the other three bytes are.
  noise[3] = 0xF1;  // a first length far beyond the end
  WriteBytes("noise.bin", noise);
  // The text has 23 bytes. Its first four, "LEIT", read as a little-endian length give 1414088012,
  // with 19 bytes left after them; a bare EAD line added by seal starts at offset 23.
  WriteBytes("text.txt", Bytes("LEITURA X\r\nCOO 000123\r\n"));
  WriteBytes("sealed.txt", Bytes("LEITURA X\r\nCOO 000123\r\n"));
  ASSERT_EQ(Kelvor({"seal", "sealed.txt"}).status, 0);
  WriteBytes("tiny.bin", {1, 0, 0});
  // Record 1 takes 4 + 3 bytes, so record 2 starts at offset 7, where the bytes 0, 0, 0, 0x90 give
  // the length 2415919104.
  std::vector<uint8_t> huge = {3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0x90, 'x'};
  WriteBytes("huge.bin", huge);
  WriteBytes("Arquivos Binários/0510A1_20261220_213005.MF", Bytes("no dump at all, only text\r\n"));
  const std::string rz = "Arquivos Binários/0510A1_20261220_213020.RZ";
  // The content has no length of its own before it; only the EAD line is added as a record, at
  // offset 372. This is the one case that must give status 0 although it is no record file.
  WriteBytes(rz, Bytes(std::string(372, 'z')));
  ASSERT_EQ(Kelvor({"seal", "--record", rz}).status, 0);

  struct Case {
    std::string file;
    int status;
    std::vector<std::string> says;
  } cases[] = {
      {"noise.bin",
       1,
       {"# no record file: its first 4 bytes give a record of " + std::to_string(RecordLength(noise.data())) +
        " bytes, and only 3996 bytes follow them\n"}},
      {"text.txt", 1, {"# no record file: its first 4 bytes give a record of 1414088012 bytes, and only 19 bytes"}},
      {"sealed.txt", 1, {"# no record file", "# it ends with a bare EAD line at offset 23: a sealed text file"}},
      {"tiny.bin", 1, {"# no record file: its 3 bytes are fewer than the 4 of a record's length\n"}},
      {"huge.bin",
       1,
       {"# no record file: record 2 at offset 7 would be 2415919104 bytes long, more than a record can"}},
      {"Arquivos Binários/0510A1_20261220_213005.MF",
       1,
       {"# no record file", "# its name is that of a dump, yet it has not the form of one\n"}},
      {rz,
       0,
       {"# RZ file, a Z reduction read from its barcode",
        "# name: file tag 0510A1 (the end of the printer's identification), made 2026-12-20 21:30:20\n",
        "# no record file, as an RZ file is none: 372 bytes of content at offset 0 (the payload), then an EAD line as "
        "a "
        "record at offset 372\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CommandResult listed = Kelvor({"records", c.file});
    EXPECT_EQ(listed.status, c.status) << listed.err;
    for (const std::string& text : c.says) EXPECT_TRUE(Has(listed.out, text)) << text << "\n" << listed.out;
    EXPECT_FALSE(Has(listed.out, "record\toffset")) << "nothing is listed: " << listed.out;
    CommandResult json = Kelvor({"--json", "records", c.file});
    EXPECT_EQ(json.status, c.status);
    // The kind follows the content as well as the name: the text file named like an .MF dump must
    // be reported as no record file, while the RZ file keeps its kind. Both count 0 records.
    EXPECT_EQ(JsonFields(json.out, "o['ok'], o['kind'], o['records'], o['end']"),
              std::string(c.status == 0 ? "True RZ file" : "False no record file") + " 0 no record file\n");
  }
}

TEST_F(FileCommandsTest, SealWarnsWhenAFileEndsWithAnEadLineAlready) {
  // The second content is one whole record, the length 3 and then "MF1", so it passes as a record
  // file before any seal.
  const std::vector<uint8_t> text = Bytes("espelho\r\n"), records = {3, 0, 0, 0, 'M', 'F', '1'};
  struct Case {
    const char* name;
    std::vector<uint8_t> content;
    std::vector<std::string> seals;  // the flags of each seal
    const char* warning;             // of the last seal; nullptr: none
    // Sealing with --record adds 4 bytes more than a bare seal, for the length that goes before
    // the EAD line.
    size_t grows;                    // by the last seal
  } cases[] = {
      {"a text file sealed once", text, {""}, nullptr, kEadLineSize},
      {"a record file sealed once", records, {"--record"}, nullptr, kEadLineSize + 4},
      {"a text file sealed twice", text, {"", ""}, "ends with an EAD line already", kEadLineSize},
      {"a record file sealed twice",
       records,
       {"--record", "--record"},
       "ends with an EAD line as a record already: this adds a second one",
       kEadLineSize + 4},
      {"a record file sealed bare",
       records,
       {""},
       "is a record file, whose EAD line is a record (--record)",
       kEadLineSize},
      {"a text file sealed as a record", text, {"--record"}, "is no record file", kEadLineSize + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing the content anew for each case keeps the seals of the previous case out of this one.
    WriteBytes("file", c.content);
    CommandResult last;
    size_t before = 0;
    for (const std::string& flag : c.seals) {
      // Measured before every seal, so that after the loop it holds the size just before the last
      // one, the only seal whose growth and warning are checked.
      before = ReadBytes("file").size();
      std::vector<std::string> args = {"--json", "seal", "file"};
      if (!flag.empty()) args.push_back(flag);
      last = Kelvor(args);
      ASSERT_EQ(last.status, 0) << last.err;
    }
    EXPECT_EQ(ReadBytes("file").size(), before + c.grows) << "sealed as asked, warning or not";
    EXPECT_EQ(Has(last.err, "kelvor: warning: file "), c.warning != nullptr) << last.err;
    if (c.warning) {
      EXPECT_TRUE(Has(last.err, c.warning)) << last.err;
    }
    EXPECT_EQ(
        JsonFields(last.out, "o['command'], o['sealed'], o['form'], len(o['warnings'])"),
        std::string("seal True ") + (c.seals.back().empty() ? "bare " : "record ") + (c.warning ? "1" : "0") + "\n");
    // A warning does not mean a broken seal: files sealed twice or in the unsuited form must
    // verify too.
    CommandResult verified = Kelvor({"verify", "file"});
    EXPECT_EQ(verified.status, 0) << verified.out;
  }
}

TEST_F(FileCommandsTest, VerifySaysAFailedFileWasChangedOrSealedWithAnotherKey) {
  WriteBytes("text.txt", Bytes("Z reduction\r\n"));
  WriteBytes("dump.bin", {3, 0, 0, 0, 'a', 'b', 'c'});
  ASSERT_EQ(Kelvor({"seal", "text.txt"}).status, 0);
  ASSERT_EQ(Kelvor({"seal", "--record", "dump.bin"}).status, 0);
  // conv=notrunc makes dd replace only the first byte, "Z" by "z", so the file keeps its size and
  // the EAD line stays at offset 13. The bytes added to added.bin form a whole record of length 1,
  // which becomes record 3 after the data and the EAD line.
  ASSERT_EQ(RunShell("cp text.txt changed.txt && printf z | dd of=changed.txt bs=1 seek=0 conv=notrunc 2>/dev/null && "
                     "cp dump.bin added.bin && printf '\\001\\000\\000\\000x' >> added.bin")
                .status,
            0);
  const std::string why = ": the file was changed after it was sealed, or it was sealed with another key";

  CommandResult changed = Kelvor({"verify", "text.txt", "changed.txt", "added.bin"});
  // One failed file is enough for status 1, yet the files after it are still checked and reported
  // in the order given.
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(changed.out,
            "text.txt: OK (text file, EAD line at offset 13)\n"
            "changed.txt: FAILED: the EAD line at offset 13 does not match what stands before it" +
                why +
                "\n"
                "added.bin: FAILED: record 3, after the last EAD line, is not covered by it: it was added "
                "after the file was sealed\n");
  EXPECT_TRUE(Has(changed.err, "a file sealed with another key verifies with --public-key PEM")) << changed.err;

  // A fresh key pair has nothing to do with the key in the settings, so two unchanged files must
  // now fail, with the same reason as a changed one.
  ASSERT_EQ(RunShell("openssl genrsa -out k.pem 1024 2>/dev/null && openssl rsa -in k.pem -pubout -out k-pub.pem "
                     "2>/dev/null")
                .status,
            0);
  CommandResult otherKey = Kelvor({"verify", "--public-key", "k-pub.pem", "text.txt", "dump.bin"});
  EXPECT_EQ(otherKey.status, 1);
  EXPECT_EQ(otherKey.out, "text.txt: FAILED: the EAD line at offset 13 does not match what stands before it" + why +
                              "\ndump.bin: FAILED: the EAD line of record 2 at offset 7 does not match what stands "
                              "before it" +
                              why + "\n");
  EXPECT_EQ(otherKey.err, "") << "the key was given: no hint at --public-key";

  CommandResult json = Kelvor({"--json", "verify", "dump.bin", "changed.txt", "absent.txt"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "");
  // An absent file still gets its own object, with no kind and 0 EAD lines. Six characters of the
  // text are enough to tell "OK (re" from "FAILED".
  EXPECT_EQ(JsonFields(json.out, "o['command'], o['file'], o['ok'], o['kind'], o['ead_lines'], o['text'][:6]"),
            "verify dump.bin True record file 1 OK (re\n"
            "verify changed.txt False text file 1 FAILED\n"
            "verify absent.txt False None 0 FAILED\n");
}

}  // namespace
}  // namespace kelvor
