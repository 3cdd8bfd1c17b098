// How kelvor check reads a file: in buffers, with the digest taken beside the
// checks. Files of several buffers with EAD lines where a buffer may end
// around them, bytes changed before and between them, a read that fails
// half-way, and every byte that is no printable ASCII wherever it stands in a
// record. The EAD lines are signed here, with mbed TLS, not by kelvor.
#include <gtest/gtest.h>
#include <mbedtls/md5.h>
#include <mbedtls/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "check/check_files.h"
#include "commands.h"
#include "support/byte_strings.h"
#include "support/signing_key_fixture.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using namespace testing;

class CheckReadingTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  SettingsFiles key{TestKey(1024)};
};

// The EAD line of `bytes`, with its CR LF.
std::string EadLine(const std::string& bytes) {
  uint8_t digest[16], signature[128];
  mbedtls_md5_ret(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
  std::mt19937_64 random(1);
  EXPECT_EQ(mbedtls_rsa_pkcs1_sign(TestKey(1024), SeededRandom, &random, MBEDTLS_RSA_PRIVATE, MBEDTLS_MD_MD5, 16,
                                   digest, signature),
            0);
  std::string line = "EAD";
  for (uint8_t byte : signature) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    line += hex;
  }
  return line + "\r\n";
}

constexpr size_t kHead = 44;  // the record type and the printer's identity

// Records appended to `file` up to the offset `to` (at least 220 bytes on):
// E21 records, and one of E03 that takes up the rest. `lines` counts them.
void FillTo(std::string& file, size_t to, int& lines) {
  while (to - file.size() > 2 * 108) {
    file += Line(E21());
    ++lines;
  }
  file += Line(Head("E03") + std::string(to - file.size() - 2 - kHead, '0'));
  ++lines;
}

// A file whose EAD lines begin `shift` bytes from every 64 KiB, up to 512 KiB:
// wherever the checker's buffers end, if they are a multiple of 64 KiB long,
// its EAD lines stand as the case has them at some end.
TEST_F(CheckReadingTest, EadLinesWhereABufferEnds) {
  struct Case {
    const char* name;
    long shift;
  } cases[] = {
      {"the line and its CR LF end with the buffer", -261},
      {"CR ends the buffer, LF begins the next", -260},
      {"CR LF begin the next buffer", -259},
      {"\"EAD\" ends the buffer", -3},
      {"\"EA\" ends the buffer", -2},
      {"\"E\" ends the buffer", -1},
      {"the line begins a buffer", 0},
      {"the line begins a byte into a buffer", 1},
  };
  constexpr size_t kStep = 64 * 1024, kLines = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = Joined(GoodItems());
    int lines = static_cast<int>(GoodItems().size());
    std::vector<size_t> eadAt;
    std::vector<int> eadLine;
    for (size_t k = 1; k <= kLines; ++k) {
      FillTo(file, k * kStep + c.shift, lines);
      eadAt.push_back(file.size());
      eadLine.push_back(++lines);
      file += EadLine(file);
    }
    // As signed; with a byte changed before every line; with one changed
    // between the third and the fourth.
    for (size_t changed : {size_t{0}, size_t{500}, eadAt[2] + 300}) {
      SCOPED_TRACE(changed);
      std::string bytes = file;
      if (changed) bytes[changed] = bytes[changed] == '1' ? '2' : '1';
      WriteBytes("f.TXT", Bytes(bytes));
      CommandResult result = Kelvor({"check", "--max-problems", "0", "f.TXT"});
      std::string expected;
      for (size_t i = 0; i < kLines; ++i) {
        bool mismatch = changed && changed < eadAt[i];
        std::string text = "f.TXT:" + std::to_string(eadLine[i]) + ": EAD: the signature does not match the " +
                           std::to_string(eadAt[i]) + " bytes before it";
        EXPECT_EQ(result.out.find(text) != std::string::npos, mismatch) << text << "\n" << result.out;
      }
      EXPECT_EQ(result.out.find("not an EAD line"), std::string::npos) << result.out;
      std::string verdict = changed ? "; signature does not match)\n" : "; signature verified)\n";
      EXPECT_TRUE(result.out.ends_with(verdict)) << result.out;
      if (changed) {
        EXPECT_EQ(result.status, 1);
      }
    }
  }
}

// Many buffers after the EAD line, or none at all: the buffer the line began
// in is let go, and the file is told as unsealed or as covered in part.
TEST_F(CheckReadingTest, FilesOfManyBuffers) {
  std::string head = Joined(GoodItems());
  int lines = static_cast<int>(GoodItems().size());
  FillTo(head, 300000, lines);
  std::string sealed = head + EadLine(head);
  int eadLine = ++lines;
  std::string after = sealed;
  FillTo(after, 3500000, lines);
  int more = lines - eadLine;
  std::string unsealed = head;
  FillTo(unsealed, 3500000, lines);
  struct Case {
    const char* name;
    const std::string& bytes;
    std::string says;
    std::string verdict;
  } cases[] = {
      {"sealed", sealed, "", "signature verified"},
      {"records after the EAD line", after,
       "f.TXT: the last EAD line (line " + std::to_string(eadLine) + ") is followed by " + std::to_string(more) +
           " records that its signature does not cover",
       "signature verified"},
      {"no EAD line", unsealed, "f.TXT: no EAD line: the file is not signed", "not signed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("f.TXT", Bytes(c.bytes));
    CommandResult result = Kelvor({"check", "f.TXT"});
    if (!c.says.empty()) {
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
    }
    EXPECT_TRUE(result.out.ends_with("; " + c.verdict + ")\n")) << result.out;
  }
}

// kelvor run in this process, where the test's Env can fail its reads: the
// exit status and what it printed on standard output.
CommandResult KelvorHere(std::vector<const char*> args) {
  CommandResult result;
  char* text = nullptr;
  size_t size = 0;
  FILE* saved = stdout;
  stdout = open_memstream(&text, &size);
  if (!stdout) std::abort();
  {
    CLI::App app{"kelvor"};
    app.require_subcommand(1);
    for (auto& entry : cli::CommandRegistry()) entry.setup(app);
    args.insert(args.begin(), "kelvor");
    try {
      app.parse(static_cast<int>(args.size()), args.data());
    } catch (const CLI::ParseError& e) {
      std::ostringstream ignored;
      result.status = app.exit(e, ignored, ignored);
    }
  }
  std::fclose(stdout);
  stdout = saved;
  result.out.assign(text, size);
  std::free(text);
  return result;
}

// A read fails after the first buffers, with the digest at work on them: the
// file is told unreadable, after the problems of the records before, and the
// next file is checked as ever.
TEST_F(CheckReadingTest, AReadThatFailsHalfWay) {
  Items items = GoodItems();
  size_t e12 = IndexOf(items, "E12");
  Put(items[e12], 47, "0000A1");  // a fault in the first E12 record
  std::string file = Joined(items);
  int lines = static_cast<int>(items.size());
  FillTo(file, 1000000, lines);
  file += EadLine(file);
  WriteBytes("f.TXT", Bytes(file));
  WriteBytes("good.TXT", Bytes(Joined(GoodItems()) + EadLine(Joined(GoodItems()))));
  testing::TestEnv env;
  // The first read is of the file's first bytes, to tell its kind.
  env.AddFault(testing::Fault{testing::Op::kRead, "f.TXT", 5, 3, 1});
  CommandResult result = KelvorHere({"check", "f.TXT", "good.TXT"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("f.TXT:" + std::to_string(e12 + 1) + ": E12 field 06 (CRZ)"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("f.TXT: cannot be read: Input/output error [error]\nf.TXT: FAILED ("), std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("f.TXT: FAILED ("), result.out.rfind("f.TXT: FAILED (")) << result.out;
  EXPECT_NE(result.out.find("good.TXT: "), std::string::npos) << result.out;
  EXPECT_TRUE(result.out.ends_with("; signature verified)\n")) << result.out;
}

// Every byte that is no printable ASCII is found at its column, however the
// record stands against the eight bytes the checker takes at once, and no
// printable one is.
TEST_F(CheckReadingTest, EveryByteThatIsNoPrintableAscii) {
  constexpr size_t kLength = 120;
  std::string file = Joined(GoodItems());
  int line = static_cast<int>(GoodItems().size());
  std::string printable;
  for (int byte = 0x20; byte <= 0x7E; ++byte) printable += static_cast<char>(byte);
  file += Line(Head("E03") + printable.substr(0, kLength - kHead));
  file += Line(Head("E03") + printable.substr(printable.size() - (kLength - kHead)));
  line += 2;
  std::vector<std::string> expected;
  for (int byte = 0; byte <= 0xFF; ++byte) {
    if (byte >= 0x20 && byte <= 0x7E) continue;
    if (byte == '\n') continue;
    // Its columns run over every place in eight bytes, and to the record's end.
    size_t column = byte % 3 == 0 ? kLength - byte % 8 : 45 + byte % 61;
    std::string record = Head("E03") + std::string(kLength - kHead, '0');
    record[column - 1] = static_cast<char>(byte);
    file += Line(record);
    char text[120];
    if (byte == '\r')
      std::snprintf(text, sizeof text, "f.TXT:%d: E03: CR (0x0D) without LF at column %zu [error]\n", ++line, column);
    else
      std::snprintf(text, sizeof text,
                    "f.TXT:%d: E03: byte 0x%02X at column %zu is no printable ASCII character [error]\n", ++line, byte,
                    column);
    expected.push_back(text);
  }
  // Three in one record, side by side: the first is told, the others counted.
  std::string record = Head("E03") + std::string(kLength - kHead, '0');
  record.replace(63, 3, "\x7F\x80\xFF");
  file += Line(record);
  expected.push_back(
      "f.TXT:" + std::to_string(++line) +
      ": E03: byte 0x7F at column 64 is no printable ASCII character (and 2 more in the record) [error]\n");
  WriteBytes("f.TXT", Bytes(file));
  CommandResult result = Kelvor({"check", "--max-problems", "0", "f.TXT"});
  for (const std::string& text : expected) EXPECT_NE(result.out.find(text), std::string::npos) << text;
  EXPECT_EQ(result.out.find(":9: E03: byte"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find(":10: E03: byte"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace kelvor
