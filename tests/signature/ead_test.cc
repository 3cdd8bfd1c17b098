#include "signature/ead.h"

#include <gtest/gtest.h>
#include <mbedtls/md5.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "signature/ead_line.h"
#include "support/byte_strings.h"
#include "support/signing_key_fixture.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using testing::B;
using testing::operator+;
using testing::OpensslVerifies;
using testing::PublicKeyPem;
using testing::ReadBytes;
using testing::RecordFile;
using testing::Text;
using testing::TestKey;
using testing::WriteBytes;

// An EAD line of the right form, written out here by hand: "EAD", 256 times
// `digit`, CR LF.
std::vector<uint8_t> Line(char digit = '7') {
  std::vector<uint8_t> line = Text("EAD");
  line.resize(259, static_cast<uint8_t>(digit));
  return line + Text("\r\n");
}

std::vector<uint8_t> Head(std::vector<uint8_t> bytes, size_t count) {
  bytes.resize(count);
  return bytes;
}

class EadTest : public ::testing::Test {
 protected:
  testing::ScratchDir scratch;
  testing::TestEnv env;
};

TEST_F(EadTest, EndingsOfFiles) {
  const std::vector<uint8_t> text = Text("Leitura X\r\nlinha 2\r\n");
  const std::vector<uint8_t> records = RecordFile({Text("bloco"), Text("intervalo"), std::vector<uint8_t>(300, 'x')});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    EadEndingForm form;
    uint64_t lineAt = 0;  // for a line
  } cases[] = {
      {"empty", {}, EadEndingForm::kNone},
      {"shorter than a line: one without its LF", Head(text + Line(), text.size() + 260), EadEndingForm::kNone},
      {"260 bytes", Head(Line(), 260), EadEndingForm::kNone},
      {"text without a line", text, EadEndingForm::kNone},
      {"a record file without a line", records, EadEndingForm::kNone},
      {"a bare line alone", Line(), EadEndingForm::kBare, 0},
      {"text and a bare line", text + Line(), EadEndingForm::kBare, text.size()},
      {"3 bytes before the line: no room for a length", Text("abc") + Line(), EadEndingForm::kBare, 3},
      {"the line after a length other than 261", text + B({0x05, 0x01, 0x00, 0x01}) + Line(), EadEndingForm::kBare,
       text.size() + 4},
      {"a framed line alone", RecordFile({Line()}), EadEndingForm::kFramed, 4},
      {"a record file sealed as a record", records + RecordFile({Line()}), EadEndingForm::kFramed,
       records.size() + 4},
      {"text and a framed line", text + RecordFile({Line()}), EadEndingForm::kFramed, text.size() + 4},
      {"framed but cut: the line's LF missing", Head(records + RecordFile({Line()}), records.size() + 264),
       EadEndingForm::kNone},
      {"a length of 261 before a line of lower-case digits", records + RecordFile({Line('a')}),
       EadEndingForm::kNone},
      {"a length of 261 before 261 bytes of digits", RecordFile({std::vector<uint8_t>(261, 'A')}),
       EadEndingForm::kNone},
      {"a line followed by a byte", text + Line() + Text("x"), EadEndingForm::kNone},
      {"a line followed by a record", RecordFile({Line(), Text("depois")}), EadEndingForm::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t size = c.bytes.size();
    auto expect = [&](const EadEnding& ending) {
      EXPECT_EQ(ending.form, c.form);
      EXPECT_EQ(ending.size, size);
      EXPECT_EQ(ending.line(), c.form != EadEndingForm::kNone);
      EXPECT_EQ(ending.framed(), c.form == EadEndingForm::kFramed);
      if (ending.line()) {
        EXPECT_EQ(ending.lineAt(), c.lineAt);
      }
      if (ending.framed()) {
        EXPECT_EQ(ending.recordAt(), c.lineAt - 4);
      }
    };
    // From the last bytes in memory.
    const uint32_t tail = EadTailSize(size);
    EXPECT_EQ(tail, size < 261 ? 0 : std::min<uint64_t>(size, 265));
    expect(EadEndingOf(c.bytes.data() + (size - tail), size));

    // From the file, by path and by an open file: one read of the tail alone
    // (every read after the first fails).
    WriteBytes("ending.bin", c.bytes);
    auto oneRead = [&] {
      env.ClearFaults();
      env.AddFault({testing::Op::kRead, "ending.bin", 5, 1});
    };
    EadEnding ending;
    oneRead();
    ASSERT_TRUE(ReadEadEnding("ending.bin", &ending));
    expect(ending);
    auto file = Env::Current().Open("ending.bin", FileMode::kRead);
    ASSERT_TRUE(file);
    oneRead();
    ASSERT_TRUE(ReadEadEnding(*file, &ending));
    expect(ending);

    // A read that fails tells no line; a file too short to hold one needs no
    // read.
    env.ClearFaults();
    env.AddFault({testing::Op::kRead, "ending.bin", 5});
    ending.form = EadEndingForm::kBare;
    EXPECT_EQ(ReadEadEnding("ending.bin", &ending), size < 261);
    EXPECT_EQ(ending.form, EadEndingForm::kNone);
  }
  env.ClearFaults();
  EadEnding ending;
  ending.form = EadEndingForm::kBare;
  EXPECT_FALSE(ReadEadEnding("missing.bin", &ending));
  EXPECT_EQ(ending.form, EadEndingForm::kNone);
}

// The digits stand for the bytes high half first, every byte value
// included, as the tests' own reading of them has it.
TEST(EadHexTest, SignatureBytesAndTheirDigits) {
  for (int half : {0, 1}) {
    uint8_t signature[kEadSignatureSize], back[kEadSignatureSize];
    for (size_t i = 0; i < kEadSignatureSize; ++i) signature[i] = static_cast<uint8_t>(i + 128 * half);
    uint8_t line[kEadLineSize];
    PutEadLine(signature, line);
    EXPECT_TRUE(IsEadLine(line, sizeof line));
    EXPECT_EQ(testing::HexToBytes(line + 3, 256), std::vector<uint8_t>(signature, signature + kEadSignatureSize));
    // The line as kelvor check keeps it: without its CR LF.
    std::vector<uint8_t> kept(line, line + 259);
    ASSERT_TRUE(EadSignatureOf(kept.data(), back));
    EXPECT_EQ(std::memcmp(back, signature, sizeof back), 0);

    for (size_t at : {size_t{3}, size_t{4}, size_t{258}}) {
      for (uint8_t bad : {'a', 'f', 'G', '/', ':', '@', ' ', '\0'}) {
        std::vector<uint8_t> changed = kept;
        changed[at] = bad;
        EXPECT_FALSE(EadSignatureOf(changed.data(), back)) << "byte " << int{bad} << " at " << at;
      }
    }
  }
}

std::vector<uint8_t> Digest(const std::vector<uint8_t>& bytes, uint64_t count) {
  std::vector<uint8_t> digest(16);
  mbedtls_md5_ret(bytes.data(), count, digest.data());
  return digest;
}

// Files sealed by the library, as they are and changed, each line checked
// against what it may sign: everything before it (the line bare), and,
// framed, everything before its record. The openssl command line judges each
// the same.
TEST_F(EadTest, VerificationAgreesWithOpenssl) {
  mbedtls_rsa_context* key = TestKey(1024);
  mbedtls_rsa_context* other = TestKey(1018);
  testing::SettingsFiles settings(key);
  auto sealed = [](const std::vector<uint8_t>& content, bool raw) {
    WriteBytes("sealed.bin", content);
    EXPECT_TRUE(AppendEadLine("sealed.bin", raw));
    return ReadBytes("sealed.bin");
  };
  auto changed = [](std::vector<uint8_t> bytes, size_t at) {
    bytes[at] = bytes[at] == 'F' ? 'E' : 'F';
    return bytes;
  };
  const std::vector<uint8_t> text = Text("Leitura X\r\nlinha 2\r\n");
  const std::vector<uint8_t> records = RecordFile({Text("bloco"), std::vector<uint8_t>(1000, 0x5A)});
  const std::vector<uint8_t> bare = sealed(text, true), framed = sealed(records, false);

  enum class Signs { kNothing, kBare, kRecord };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    mbedtls_rsa_context* key;
    EadEndingForm form;
    Signs signs;
  } cases[] = {
      {"sealed bare", bare, key, EadEndingForm::kBare, Signs::kBare},
      {"sealed as a record", framed, key, EadEndingForm::kFramed, Signs::kRecord},
      // The content ends with what reads as the length 261.
      {"sealed bare after the bytes 05 01 00 00", sealed(text + B({0x05, 0x01, 0x00, 0x00}), true), key,
       EadEndingForm::kFramed, Signs::kBare},
      {"a content byte changed", changed(bare, 2), key, EadEndingForm::kBare, Signs::kNothing},
      {"a byte of a record changed", changed(framed, 20), key, EadEndingForm::kFramed, Signs::kNothing},
      {"the record's length changed", changed(framed, records.size()), key, EadEndingForm::kBare, Signs::kNothing},
      {"a digit of the line changed", changed(bare, text.size() + 100), key, EadEndingForm::kBare, Signs::kNothing},
      {"another key", bare, other, EadEndingForm::kBare, Signs::kNothing},
      {"another key, as a record", framed, other, EadEndingForm::kFramed, Signs::kNothing},
      {"no line", text, key, EadEndingForm::kNone, Signs::kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("checked.bin", c.bytes);
    EadEnding ending;
    ASSERT_TRUE(ReadEadEnding("checked.bin", &ending));
    ASSERT_EQ(ending.form, c.form);
    if (!ending.line()) continue;
    const uint8_t* line = c.bytes.data() + ending.lineAt();
    const std::string pem = PublicKeyPem(c.key);
    bool signsBare = EadLineSigns(c.key, Digest(c.bytes, ending.lineAt()).data(), line);
    EXPECT_EQ(signsBare, c.signs == Signs::kBare);
    EXPECT_EQ(static_cast<bool>(OpensslVerifies(pem, Head(c.bytes, ending.lineAt()), line)), signsBare);
    if (ending.framed()) {
      bool signsRecord = EadLineSigns(c.key, Digest(c.bytes, ending.recordAt()).data(), line);
      EXPECT_EQ(signsRecord, c.signs == Signs::kRecord);
      EXPECT_EQ(static_cast<bool>(OpensslVerifies(pem, Head(c.bytes, ending.recordAt()), line)), signsRecord);
    }
    // The line's signature bytes, verified as they are.
    uint8_t signature[kEadSignatureSize];
    ASSERT_TRUE(EadSignatureOf(line, signature));
    uint64_t signedPart = c.signs == Signs::kRecord ? ending.recordAt() : ending.lineAt();
    EXPECT_EQ(EadSignatureVerifies(c.key, Digest(c.bytes, signedPart).data(), signature), c.signs != Signs::kNothing);
  }
  // A digit in lower case is no digit of an EAD line, though it stands for
  // the same value.
  std::vector<uint8_t> lower = bare;
  auto letter = std::find_if(lower.begin() + text.size() + 3, lower.end(), [](uint8_t c) { return c >= 'A'; });
  ASSERT_NE(letter, lower.end());
  *letter = static_cast<uint8_t>(*letter - 'A' + 'a');
  EXPECT_TRUE(OpensslVerifies(PublicKeyPem(key), text, lower.data() + text.size()));
  EXPECT_FALSE(EadLineSigns(key, Digest(lower, text.size()).data(), lower.data() + text.size()));
  // A key of another length is refused before the check, which reads as many
  // signature bytes as the key is long (one more than the line holds here).
  uint8_t signature[kEadSignatureSize];
  ASSERT_TRUE(EadSignatureOf(bare.data() + text.size(), signature));
  EXPECT_FALSE(EadSignatureVerifies(TestKey(1032), Digest(bare, text.size()).data(), signature));
  EXPECT_FALSE(EadLineSigns(TestKey(1032), Digest(bare, text.size()).data(), bare.data() + text.size()));
}

}  // namespace
}  // namespace kelvor
