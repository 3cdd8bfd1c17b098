// The key, seal and verify commands of the kelvor program, run as a user runs
// them, with openssl as the judge of what they sign.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "records/ead_form.h"
#include "support/signing_key_fixture.h"
#include "support/temp_dir.h"

namespace kelvor {
namespace {

using testing::Bytes;
using testing::ShellResult;
using testing::ReadBytes;
using testing::RunShell;
using testing::WriteBytes;

// The arguments reach a shell unquoted, so a space separates two arguments. The result carries the
// exit status and the printed text, which the tests judge together.
ShellResult Kelvor(const std::string& arguments) { return RunShell(std::string(KELVOR_PROGRAM) + " " + arguments); }

std::string Text(const std::string& path) {
  auto bytes = ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// The mask drops the file-type bits and leaves the permissions. The -1 of a failed stat equals no
// permission value, so a missing file cannot pass a comparison with 0600.
int Mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Everything the commands write goes to the scratch folder.
class KelvorCommandTest : public ::testing::Test {
 protected:
  // The program started by Kelvor() inherits these variables. They name files that do not exist
  // until a test runs key make, and the tests for a missing key rely on that.
  void SetUp() override {
    ::setenv("KELVOR_SIGNING_KEY_BLOB", (scratch.path() + "/blob.bin").c_str(), 1);
    ::setenv("KELVOR_SIGNING_KEY_WRAP", (scratch.path() + "/wrap.bin").c_str(), 1);
  }
  // The variables belong to the process and would outlive the fixture, still naming files in this
  // test's folder.
  void TearDown() override { testing::UseNoSigningKey(); }

  // Checks with openssl the EAD line that ends `path`, over the `before`
  // bytes that stand before its frame.
  void ExpectOpensslAccepts(const std::string& path, size_t before, const std::string& publicPem) {
    std::vector<uint8_t> all = ReadBytes(path);
    // A shorter file would put `line` in front of the buffer. A failed ASSERT leaves just this
    // helper; the test that called it goes on.
    ASSERT_GE(all.size(), before + kEadLineSize);
    const uint8_t* line = all.data() + all.size() - kEadLineSize;
    ASSERT_TRUE(IsEadLine(line, kEadLineSize));
    // The signature covers the first `before` bytes and not the four length bytes of a record's
    // frame. For a record file of 7 bytes with one seal, `before` is 7, the length stands at 7 to
    // 10 and the line starts at 11.
    EXPECT_TRUE(testing::OpensslVerifies(publicPem, {all.begin(), all.begin() + before}, line)) << path;
  }

  testing::ScratchDir scratch;
};

TEST_F(KelvorCommandTest, MadeKeySealsWhatOpensslAndVerifyAccept) {
  ShellResult made = Kelvor("key make --public-out pub.pem");
  ASSERT_EQ(made.status, 0) << made.output;
  // The key's components fill 579 bytes, and five spare ones bring the blob to 584, which is 73
  // DES blocks of 8 bytes. The wrap key is a single DES key of 8 bytes.
  EXPECT_EQ(ReadBytes("blob.bin").size(), 584u);
  EXPECT_EQ(ReadBytes("wrap.bin").size(), 8u);
  EXPECT_EQ(Mode("blob.bin"), 0600);
  EXPECT_EQ(Mode("wrap.bin"), 0600);
  std::string pem = Text("pub.pem");
  // The public key is worked out again from the two settings files here, so equality shows that
  // the stored key and the exported PEM belong together.
  EXPECT_EQ(Kelvor("key public").output, pem);

  WriteBytes("mirror.txt", Bytes("espelho\r\n"));
  // One record: a little-endian length of 3 in four bytes, then its three bytes of content, 7
  // bytes in all.
  WriteBytes("dump.bin", {3, 0, 0, 0, 'a', 'b', 'c'});
  ASSERT_EQ(Kelvor("seal mirror.txt").status, 0);
  ASSERT_EQ(Kelvor("seal dump.bin --record").status, 0);
  // The second seal signs the first one too: it covers the 7 bytes of content and the 265 of the
  // first seal, hence `before` = 272 below.
  ASSERT_EQ(Kelvor("seal dump.bin --record").status, 0);
  ExpectOpensslAccepts("mirror.txt", 9, pem);
  ExpectOpensslAccepts("dump.bin", 7 + 265, pem);
  // Each seal made with --record adds 265 bytes: four of length and the 261 of the EAD line.
  EXPECT_EQ(ReadBytes("dump.bin").size(), 7u + 2 * 265);

  // With no option, verify takes the public key from the settings; with the option, from the PEM
  // file. Both ways must print the same text.
  for (const char* key : {"", "--public-key pub.pem "}) {
    ShellResult checked = Kelvor(std::string("verify ") + key + "mirror.txt dump.bin");
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_EQ(checked.output,
              "mirror.txt: OK (text file, EAD line at offset 9)\n"
              "dump.bin: OK (record file, 2 EAD lines)\n");
  }

  // A second key make keeps the first key unless told otherwise; the new key
  // then no longer accepts the old seals.
  std::vector<uint8_t> blob = ReadBytes("blob.bin");
  ShellResult again = Kelvor("key make --public-out pub.pem");
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.output.find("exists already"), std::string::npos) << again.output;
  EXPECT_EQ(ReadBytes("blob.bin"), blob);
  ASSERT_EQ(Kelvor("key make --public-out pub.pem --force").status, 0);
  EXPECT_NE(ReadBytes("blob.bin"), blob);
  ShellResult stale = Kelvor("verify mirror.txt");
  // Status 1 means that a file failed its check; a key that cannot be used gives 2, as
  // RefusesKeysThatSignNoEadLine expects.
  EXPECT_EQ(stale.status, 1);
  EXPECT_NE(stale.output.find("mirror.txt: FAILED: the EAD line at offset 9 does not match"), std::string::npos)
      << stale.output;
}

TEST_F(KelvorCommandTest, KeyMakeTakesAnOpensslKeyOf1024Bits) {
  ASSERT_EQ(RunShell("openssl genrsa -out key.pem 1024").status, 0);
  ASSERT_EQ(RunShell("openssl rsa -in key.pem -pubout -out openssl-pub.pem").status, 0);
  ShellResult made = Kelvor("key make --from key.pem --public-out pub.pem");
  ASSERT_EQ(made.status, 0) << made.output;
  // The comparison is of the whole text, so key make has to write the public key in the same PEM
  // form as openssl, line breaks included.
  EXPECT_EQ(Text("pub.pem"), Text("openssl-pub.pem"));
  WriteBytes("data.txt", Bytes("dados"));
  ASSERT_EQ(Kelvor("seal data.txt").status, 0);
  ExpectOpensslAccepts("data.txt", 5, Text("openssl-pub.pem"));
}

// The modulus must take exactly 128 bytes: 2048 bits give 256 and 1016 bits give 127, and both are
// refused. The other cases are a locked key, a key of another kind and a file that is no key.
TEST_F(KelvorCommandTest, KeyMakeRefusesKeysTheLibraryWouldNotSignWith) {
  struct Case {
    const char* make;  // the command that makes key.pem
    const char* says;
  } cases[] = {
      {"openssl genrsa -out key.pem 2048", "2048 bits (256 bytes)"},
      {"openssl genrsa -out key.pem 1016", "1016 bits (127 bytes)"},
      {"openssl genrsa -aes128 -passout pass:segredo -out key.pem 1024", "password"},
      {"openssl ecparam -name prime256v1 -genkey -noout -out key.pem", "no RSA key"},
      {"echo nada > key.pem", "holds no private key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    ASSERT_EQ(RunShell(c.make).status, 0);
    ShellResult made = Kelvor("key make --from key.pem --public-out pub.pem");
    EXPECT_EQ(made.status, 1);
    EXPECT_NE(made.output.find(c.says), std::string::npos) << made.output;
    // The cases share one folder, so a file left by one refusal would also show up in the cases
    // after it.
    EXPECT_FALSE(testing::Exists("blob.bin"));
    EXPECT_FALSE(testing::Exists("wrap.bin"));
    EXPECT_FALSE(testing::Exists("pub.pem"));
  }
}

// A key make that cannot write all three files changes none of them: a new
// wrap key beside the old blob would leave every later seal failing.
TEST_F(KelvorCommandTest, KeyMakeThatFailsKeepsTheOldKey) {
  ASSERT_EQ(Kelvor("key make --public-out pub.pem").status, 0);
  const std::vector<uint8_t> blob = ReadBytes("blob.bin"), wrap = ReadBytes("wrap.bin");
  const std::string pem = Text("pub.pem");
  struct Case {
    // A folder that bears the name of a staged file keeps key make from creating that file. With
    // other.pem the staged name is free, and it is the final name that is taken.
    const char* folder;  // made in the way of one of the files
    const char* says;
  } cases[] = {
      {"blob.bin.new", "cannot create"},
      {"wrap.bin.new", "cannot create"},
      {"pub.pem.new", "cannot create"},
      {"other.pem", "other.pem is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::filesystem::create_directory(c.folder);
    std::string out = std::string(c.folder) == "other.pem" ? "other.pem" : "pub.pem";
    ShellResult made = Kelvor("key make --force --public-out " + out);
    EXPECT_EQ(made.status, 1);
    EXPECT_NE(made.output.find(c.says), std::string::npos) << made.output;
    EXPECT_EQ(ReadBytes("blob.bin"), blob);
    EXPECT_EQ(ReadBytes("wrap.bin"), wrap);
    EXPECT_EQ(Text("pub.pem"), pem);
    // The obstacle has to go before the next loop, which would otherwise find the test's own
    // folder under a staged name.
    std::filesystem::remove(c.folder);
    for (const char* staged : {"blob.bin.new", "wrap.bin.new", "pub.pem.new", "other.pem.new"})
      EXPECT_FALSE(testing::Exists(staged)) << staged;

    // Written afresh in each round, so that the content in front of the seal is 5 bytes again and
    // not the sealed file of the round before.
    WriteBytes("data.txt", Bytes("dados"));
    // Sealing needs a blob and a wrap key that fit each other, so this shows that the old pair
    // still works and not just that its bytes look the same.
    ASSERT_EQ(Kelvor("seal data.txt").status, 0);
    ShellResult checked = Kelvor("verify data.txt");
    EXPECT_EQ(checked.status, 0) << checked.output;
    ExpectOpensslAccepts("data.txt", 5, pem);
  }
}

TEST_F(KelvorCommandTest, SealSaysWhyNothingWasAppended) {
  WriteBytes("data.txt", Bytes("dados"));
  ShellResult noKey = Kelvor("seal data.txt");
  EXPECT_EQ(noKey.status, 1);
  EXPECT_NE(noKey.output.find("not sealed: the setting SigningKeyBlob"), std::string::npos) << noKey.output;
  EXPECT_EQ(Text("data.txt"), "dados");

  ASSERT_EQ(Kelvor("key make").status, 0);
  // A key exists by now, so the missing file is the one reason left for the failure. The last
  // check makes sure that sealing did not create it.
  ShellResult noFile = Kelvor("seal absent.txt --record");
  EXPECT_EQ(noFile.status, 1);
  EXPECT_NE(noFile.output.find("absent.txt cannot be opened"), std::string::npos) << noFile.output;
  EXPECT_FALSE(testing::Exists("absent.txt"));
}

// Adds nothing to the fixture; it gives the verify tests a suite name of their own.
class KelvorVerifyTest : public KelvorCommandTest {};

// Ends each message about a signature that does not match, since a changed file and a different
// key look alike to the check. A missing seal or an added record has its own message without it.
const std::string kChanged = ": the file was changed after it was sealed, or it was sealed with another key";

// One run over files of every kind; each line names what failed and where,
// in the order the files were given, whatever the number of threads.
TEST_F(KelvorVerifyTest, NamesWhatFailsAndWhere) {
  ASSERT_EQ(Kelvor("key make --public-out pub.pem").status, 0);
  // Record seals come first and the bare one last, each made by its own run of the program. An
  // ASSERT that fails in here ends the lambda, not the test.
  auto sealed = [](const std::string& name, std::vector<uint8_t> content, int recordSeals, bool bareSeal) {
    WriteBytes(name, content);
    for (int i = 0; i < recordSeals; ++i) ASSERT_EQ(Kelvor("seal --record " + name).status, 0);
    if (bareSeal) {
      ASSERT_EQ(Kelvor("seal " + name).status, 0);
    }
  };
  // A negative offset counts from the end: -3 is the third byte from last. The size stays the
  // same, so the offsets in the expected text still hold.
  auto patch = [](const std::string& name, long offset, uint8_t byte) {
    std::vector<uint8_t> b = ReadBytes(name);
    b[offset < 0 ? b.size() + offset : offset] = byte;
    WriteBytes(name, b);
  };
  std::vector<uint8_t> big(600 * 1024 + 3);
  // The fixed seed gives the same bytes on every run.
  std::mt19937 random(5);
  for (auto& b : big) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> bigRecord(4 + big.size());  // 600 KiB + 3 as one record
  std::copy(big.begin(), big.end(), bigRecord.begin() + 4);
  // The record's length, low byte first: 600 * 1024 + 3 = 614403 = 0x096003, so 03 60 09, and the
  // fourth byte stays zero.
  bigRecord[0] = 0x03;
  bigRecord[1] = 0x60;
  bigRecord[2] = 0x09;
  std::vector<uint8_t> abc = {3, 0, 0, 0, 'a', 'b', 'c'};

  sealed("text.txt", Bytes("Z reduction\r\n"), 0, true);
  sealed("big.txt", big, 0, true);
  sealed("dump.bin", abc, 2, false);
  sealed("bigdump.bin", bigRecord, 1, false);
  sealed("dump-bare.bin", abc, 0, true);  // a record file sealed bare reads as a text file
  sealed("tiny.txt", Bytes("ab"), 0, true);
  // Read as a length, the first four letters give 0x74786574, far more than the file holds, so no
  // walk over records can succeed.
  sealed("framed.txt", Bytes("texto qualquer"), 1, false);  // sealed as a record, yet no record file
  sealed("text-changed.txt", Bytes("Z reduction\r\n"), 0, true);
  patch("text-changed.txt", 0, 'z');
  sealed("dump-changed.bin", abc, 2, false);
  // Offset 4 is the first byte of content, which both seals cover. Both fail, and the message
  // names the earlier one, at offset 7.
  patch("dump-changed.bin", 4, 'A');
  sealed("dump-last-line-changed.bin", abc, 2, false);
  // The new digit is chosen to differ from the one that stands there; writing the same digit would
  // leave the file valid. The first seal does not cover this byte, so record 3 alone fails.
  patch("dump-last-line-changed.bin", -3, ReadBytes("dump-last-line-changed.bin").end()[-3] == '0' ? '1' : '0');
  sealed("dump-tail.bin", abc, 1, false);
  std::vector<uint8_t> tail = ReadBytes("dump-tail.bin");
  for (uint8_t b : {1, 0, 0, 0, 0x78}) tail.push_back(b);  // a record of "x"
  WriteBytes("dump-tail.bin", tail);
  // At 300 bytes the file is long enough to hold an EAD line of 261, so it is refused for its
  // content and not for its size.
  WriteBytes("unsealed.txt", Bytes(std::string(300, 'u')));
  WriteBytes("empty.bin", {});

  const std::string files =
      "text.txt big.txt dump.bin bigdump.bin dump-bare.bin tiny.txt framed.txt text-changed.txt dump-changed.bin "
      "dump-last-line-changed.bin dump-tail.bin unsealed.txt empty.bin absent.bin";
  // The closing hint appears when a file fails under the key of the settings. The run with
  // --public-key at the end of this test expects no such line.
  const std::string expected =
      "text.txt: OK (text file, EAD line at offset 13)\n"
      "big.txt: OK (text file, EAD line at offset 614403)\n"
      "dump.bin: OK (record file, 2 EAD lines)\n"
      "bigdump.bin: OK (record file, 1 EAD line)\n"
      "dump-bare.bin: OK (text file, EAD line at offset 7)\n"
      "tiny.txt: OK (text file, EAD line at offset 2)\n"
      "framed.txt: OK (EAD line as a record at offset 14, after content that is no record file)\n"
      "text-changed.txt: FAILED: the EAD line at offset 13 does not match what stands before it" +
      kChanged +
      "\n"
      "dump-changed.bin: FAILED: the EAD line of record 2 at offset 7 does not match what stands before it"
      " (2 of 2 EAD lines fail)" +
      kChanged +
      "\n"
      "dump-last-line-changed.bin: FAILED: the EAD line of record 3 at offset 272 does not match what stands"
      " before it" +
      kChanged +
      "\n"
      "dump-tail.bin: FAILED: record 3, after the last EAD line, is not covered by it: it was added after the file "
      "was sealed\n"
      "unsealed.txt: FAILED: no EAD line at the end of the file\n"
      "empty.bin: FAILED: no EAD line at the end of the file\n"
      "absent.bin: FAILED: cannot be read: No such file or directory\n"
      "kelvor: checked with the public key of the signing-key settings; a file sealed with another key verifies "
      "with --public-key PEM\n";
  // One thread, several, and the program's own choice must print the same text in the same order.
  for (const char* jobs : {"--jobs 1", "--jobs 4", ""}) {
    SCOPED_TRACE(jobs);
    ShellResult checked = Kelvor(std::string("verify ") + jobs + " " + files);
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.output, expected);
  }
  for (const char* file : {"text.txt", "big.txt", "dump.bin", "bigdump.bin"}) {
    std::vector<uint8_t> all = ReadBytes(file);
    // The suffix tells the two kinds apart for these four files only; dump-bare.bin ends in .bin
    // too but has no frame around its seal.
    bool record = std::string(file).ends_with(".bin");
    ExpectOpensslAccepts(file, all.size() - kEadLineSize - (record ? 4 : 0), Text("pub.pem"));
  }

  // Another key accepts none of them.
  ASSERT_EQ(RunShell("openssl genrsa -out other.pem 1024 && openssl rsa -in other.pem -pubout -out "
                       "other-pub.pem").status,
            0);
  ShellResult other = Kelvor("verify --public-key other-pub.pem text.txt dump.bin");
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.output,
            "text.txt: FAILED: the EAD line at offset 13 does not match what stands before it" + kChanged +
                "\n"
                "dump.bin: FAILED: the EAD line of record 2 at offset 7 does not match what stands before it"
                " (2 of 2 EAD lines fail)" +
                kChanged + "\n");
}

// A system that lets no thread start still gets every file checked, on the
// command's own thread: each new thread asks for a stack as large as the
// stack limit, which the address-space limit cannot hold.
TEST_F(KelvorVerifyTest, ChecksOnItsOwnThreadWhenNoThreadStarts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
  ASSERT_EQ(Kelvor("key make").status, 0);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    // Each file holds its own name, 5 bytes, hence offset 5 in each line expected below.
    WriteBytes(name, Bytes(name));
    ASSERT_EQ(Kelvor(std::string("seal ") + name).status, 0);
  }
  // Both limits count KiB: a stack of 1000000 does not fit into an address space of 400000. They
  // bind this shell and the program it starts, not the test itself.
  ShellResult checked = RunShell(std::string("ulimit -s 1000000 && ulimit -v 400000 && ") + KELVOR_PROGRAM +
                                 " verify --jobs 4 a.txt b.txt c.txt");
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_EQ(checked.output,
            "a.txt: OK (text file, EAD line at offset 5)\n"
            "b.txt: OK (text file, EAD line at offset 5)\n"
            "c.txt: OK (text file, EAD line at offset 5)\n");
}

TEST_F(KelvorVerifyTest, RefusesKeysThatSignNoEadLine) {
  ASSERT_EQ(RunShell("openssl genrsa -out k.pem 2048 && openssl rsa -in k.pem -pubout -out k-pub.pem").status, 0);
  // The file is unsealed, so a run that got as far as checking it would give status 1. The 2
  // expected below shows that verify stopped at the key.
  WriteBytes("x.txt", Bytes("x"));
  struct Case {
    const char* arguments;
    const char* says;
  } cases[] = {
      {"--public-key k-pub.pem x.txt", "256 bytes long"},
      {"--public-key absent.pem x.txt", "cannot read absent.pem"},
      {"x.txt", "the signing key cannot be loaded"},
  };
  for (const Case& c : cases) {
    ShellResult checked = Kelvor(std::string("verify ") + c.arguments);
    EXPECT_EQ(checked.status, 2) << c.arguments;
    EXPECT_NE(checked.output.find(c.says), std::string::npos) << checked.output;
  }
}

}  // namespace
}  // namespace kelvor
