#include "signature/ead_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "base/report_failure.h"
#include "support/library_state.h"
#include "support/signing_key_fixture.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using testing::Bytes;
using testing::OpensslVerifies;
using testing::PublicKeyPem;
using testing::ReadBytes;
using testing::SettingsFiles;
using testing::TestKey;
using testing::WriteBytes;

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

class EadLineTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetLibraryState(); }
  void TearDown() override { testing::ResetLibraryState(); }
  testing::ScratchDir scratch;
  testing::TestEnv env;
};

// Checks the form of what sealing appended to `before`, and that openssl
// accepts its signature over `before`.
void ExpectSealed(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, bool raw,
                  mbedtls_rsa_context* key) {
  size_t frame = raw ? 0 : 4;
  // These two checks are fatal because the steps below index into after by the same offsets.
  ASSERT_EQ(after.size(), before.size() + frame + kEadLineSize);
  ASSERT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  if (!raw) {
    // The header is the record's length, low byte first: 05 01 00 00 is 0x105, or 261, the size of
    // an EAD line.
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + before.size(), after.begin() + before.size() + 4),
              (std::vector<uint8_t>{0x05, 0x01, 0x00, 0x00}));
  }
  const uint8_t* line = after.data() + before.size() + frame;
  EXPECT_TRUE(IsEadLine(line, kEadLineSize)) << std::string(line, line + kEadLineSize);
  EXPECT_TRUE(OpensslVerifies(PublicKeyPem(key), before, line));
}

TEST_F(EadLineTest, SealedFilesVerifyWithOpenssl) {
  struct Case {
    const char* name;
    std::vector<uint8_t> content;
  } cases[] = {
      {"empty", {}},
      {"a line of text", Bytes("Leitura X\r\n")},
      // Longer than one read piece and not a multiple of it.
      {"binary across read pieces", RandomBytes(600 * 1024 + 13, 1)},
  };
  mbedtls_rsa_context* key = TestKey(1024);
  SettingsFiles settings(key);
  for (const Case& c : cases) {
    for (bool raw : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << (raw ? ", bare" : ", as a record"));
      // Writing the content afresh removes the line that the previous form appended.
      WriteBytes("sealed.bin", c.content);
      // True alone does not prove a seal, since AppendEadLine also returns true when no signature
      // could be made. The comparison of the bytes that follows does.
      ASSERT_TRUE(AppendEadLine("sealed.bin", raw));
      ExpectSealed(c.content, ReadBytes("sealed.bin"), raw, key);
    }
  }
  EXPECT_TRUE(env.Messages().empty());
}

// A second seal signs everything before it, the first line included.
TEST_F(EadLineTest, SealingTwiceCoversTheFirstLine) {
  mbedtls_rsa_context* key = TestKey(1024);
  SettingsFiles settings(key);
  for (bool raw : {true, false}) {
    SCOPED_TRACE(raw ? "bare" : "as a record");
    WriteBytes("Arquivos TXT Espelho/espelho.txt", Bytes("linha 1\r\nlinha 2\r\n"));
    // The path is given in Windows form while the test reads the file back with slashes, so both
    // spellings have to reach the same file.
    const char* path = ".\\Arquivos TXT Espelho\\espelho.txt";
    ASSERT_TRUE(AppendEadLine(path, raw));
    std::vector<uint8_t> once = ReadBytes("Arquivos TXT Espelho/espelho.txt");
    ASSERT_TRUE(AppendEadLine(path, raw));
    // once already ends in an EAD line, so this also shows that the second seal adds a line and
    // does not replace the first.
    ExpectSealed(once, ReadBytes("Arquivos TXT Espelho/espelho.txt"), raw, key);
  }
}

// A signature is only written with a key of 128 bytes, that is a modulus of
// 1017 to 1024 bits.
TEST_F(EadLineTest, ModulusOf1018BitsSealsAndOf1016DoesNot) {
  WriteBytes("data.txt", Bytes("conteudo"));
  {
    // 1018 bits are 127.25 bytes, which round up to 128. The 1016 bits used further down are
    // exactly 127 bytes, one too few.
    SettingsFiles settings(TestKey(1018));
    uint8_t signature[kEadSignatureSize];
    EXPECT_EQ(SignFileDigest("data.txt", signature), 128);
    ASSERT_TRUE(AppendEadLine("data.txt", true));
    ExpectSealed(Bytes("conteudo"), ReadBytes("data.txt"), true, TestKey(1018));
  }
  WriteBytes("data.txt", Bytes("conteudo"));
  SettingsFiles settings(TestKey(1016));
  uint8_t signature[kEadSignatureSize];
  // The digest call reports the short length instead of 0, so it is AppendEadLine that has to turn
  // the signature down.
  EXPECT_EQ(SignFileDigest("data.txt", signature), 127);
  std::string why;
  EXPECT_TRUE(AppendEadLine("data.txt", true, &why));
  EXPECT_EQ(ReadBytes("data.txt"), Bytes("conteudo"));
  EXPECT_NE(why.find("127 bytes"), std::string::npos) << why;
}

// Whatever keeps a signature from being made, the file stays as it was and
// the producer goes on: AppendEadLine returns true, with no message box.
TEST_F(EadLineTest, NoSignatureMeansNoLineAndSuccess) {
  mbedtls_rsa_context* key = TestKey(1024);
  std::vector<uint8_t> blob = testing::Encipher(testing::PlainBlobOf(key));
  std::vector<uint8_t> wrap(testing::kTestWrapKey, testing::kTestWrapKey + 8);
  std::vector<uint8_t> wrongWrap = wrap;
  // One flipped bit leaves the key eight bytes long, so its value and not its size makes the case
  // fail.
  wrongWrap[3] ^= 0x10;
  // A blob has 584 bytes, so these two miss the size by one on either side.
  std::vector<uint8_t> shortBlob(blob.begin(), blob.end() - 1), longBlob = blob;
  longBlob.push_back(0);
  struct Case {
    const char* name;
    std::vector<uint8_t> blob, wrap;
    bool removeBlob, removeWrap;
    std::optional<testing::Fault> fault;
    const char* says;
  } cases[] = {
      {"blob of 583 bytes", shortBlob, wrap, false, false, {}, "583 bytes"},
      {"blob of 585 bytes", longBlob, wrap, false, false, {}, "585 bytes"},
      {"no blob", blob, wrap, true, false, {}, "SigningKeyBlob"},
      {"no wrap key", blob, wrap, false, true, {}, "SigningKeyWrapKey"},
      {"wrong wrap key", blob, wrongWrap, false, false, {}, "does not sign"},
      {"file cannot be opened", blob, wrap, false, false, testing::Fault{testing::Op::kOpen, "data.txt"},
       "cannot be opened"},
      // The first read succeeds: the failure comes half-way through the file.
      {"file read fails", blob, wrap, false, false,
       testing::Fault{testing::Op::kRead, "data.txt", 5, 1}, "cannot be read"},
  };
  // 700 KiB do not fit in one read piece, so there is a second read for the read fault to hit.
  std::vector<uint8_t> content = RandomBytes(700 * 1024, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFiles settings(c.blob, c.wrap);
    if (c.removeBlob) std::filesystem::remove(settings.blobPath());
    if (c.removeWrap) std::filesystem::remove(settings.wrapPath());
    WriteBytes("data.txt", content);
    env.ClearFaults();
    if (c.fault) env.AddFault(*c.fault);

    uint8_t signature[kEadSignatureSize];
    // The pattern makes a write visible: after a refusal all 128 bytes must still hold 0xAA.
    std::memset(signature, 0xAA, sizeof signature);
    std::string why;
    EXPECT_EQ(SignFileDigest("data.txt", signature, &why), 0);
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_EQ(std::count(signature, signature + sizeof signature, 0xAA), 128);

    // The fault is set up from scratch, so that its use by SignFileDigest does not carry over into
    // the appends.
    if (c.fault) {
      env.ClearFaults();
      env.AddFault(*c.fault);
    }
    for (bool raw : {true, false}) EXPECT_TRUE(AppendEadLine("data.txt", raw));
    EXPECT_EQ(ReadBytes("data.txt"), content);
  }
  EXPECT_TRUE(env.Messages().empty());
}

TEST_F(EadLineTest, MissingFileIsNotCreated) {
  SettingsFiles settings(TestKey(1024));
  // Opening for append usually creates a missing file, so the attempt has to end at the read that
  // makes the digest.
  for (bool raw : {true, false}) EXPECT_TRUE(AppendEadLine(".\\Arquivos TXT Espelho\\nada.txt", raw));
  EXPECT_FALSE(testing::Exists("Arquivos TXT Espelho/nada.txt"));
  EXPECT_TRUE(env.Messages().empty());
}

// A failing append is the producer's failure, reported by AppendToFile.
TEST_F(EadLineTest, FailedAppendReportsItsCode) {
  SettingsFiles settings(TestKey(1024));
  struct Case {
    testing::Fault fault;
    bool raw;
    const char* box;
  } cases[] = {
      {{testing::Op::kOpen, "data.txt", 13, 0, -1, false, FileMode::kAppend}, true, "Erro 55"},
      {{testing::Op::kWrite, "data.txt", 28}, false, "Erro 56"},
      {{testing::Op::kWrite, "data.txt", 28}, true, "Erro 57"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    // The previous case has set the shown flag, and without a reset this case would show no box.
    ResetFailureShownForTests();
    WriteBytes("data.txt", Bytes("abc"));
    testing::TestEnv local;
    local.AddFault(c.fault);
    EXPECT_FALSE(AppendEadLine("data.txt", c.raw));
    auto messages = local.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // Seven characters cover "Erro " and the two-digit code; the system error's text that may
    // follow is left out of the comparison.
    EXPECT_EQ(messages[0].text.substr(0, 7), c.box);
    EXPECT_EQ(ReadBytes("data.txt"), Bytes("abc"));
  }
}

}  // namespace
}  // namespace kelvor
