// kelvor key check, and what the key commands say of settings and key files
// they cannot use, run as the built program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/json_lines.h"
#include "support/run_command.h"
#include "support/signing_key_fixture.h"
#include "support/temp_dir.h"

namespace kelvor {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Puts the program before settings and key files that are damaged, missing or of the wrong kind,
// and checks that it explains in words what is wrong. The settings are found through two
// environment variables, which SettingsFiles sets up, or beside the program when those are unset.
// What key check reports is the reference: seal and verify must give the same reason, and a
// refused command must leave the data and the settings as they were.
CommandResult Kelvor(std::vector<std::string> args) {
  args.insert(args.begin(), KELVOR_CLI);
  return RunCommand(args);
}

// The line of `text` that begins with `start`, without it; "" when none does.
std::string LineAfter(const std::string& text, const std::string& start) {
  // Without a line end after the match, npos - at is still more than what is left, and substr
  // stops at the end of the text.
  size_t at = text.find(start);
  if (at == std::string::npos) return "";
  at += start.size();
  return text.substr(at, text.find('\n', at) - at);
}

// The strings are traces of library errors: the name mbed TLS, a negative hexadecimal code, and a
// negative number after "error". The whole text is printed on failure, so the source can be seen.
void ExpectNoErrorNumbers(const std::string& text) {
  for (const char* number : {"mbed TLS", "-0x", "error -"}) EXPECT_EQ(text.find(number), std::string::npos) << text;
}

// Has to give the same bytes at each call: KeyFileTest compares the settings file with a new
// GoodBlob() to show that it was not touched.
std::vector<uint8_t> GoodBlob() { return Encipher(PlainBlobOf(TestKey(1024))); }
const std::vector<uint8_t> kWrap(std::begin(kTestWrapKey), std::end(kTestWrapKey));

// Each kind of setting that cannot seal, and one that can. Whatever key check
// says stops the seal is what seal says, and verify, which has then no key to
// check with, points to --public-key.
TEST(KeyCheckTest, SaysWhetherTheSettingsCanSealAndWhy) {
  struct Case {
    const char* name;
    std::vector<uint8_t> blob, wrap;
    std::vector<const char*> says;  // in what key check prints
  };
  // One byte short of the 584 that a blob has, as the wrap key below is one byte over its 8: the
  // nearest wrong sizes on either side.
  std::vector<uint8_t> shortBlob = GoodBlob();
  shortBlob.resize(583);
  std::vector<uint8_t> longWrap = kWrap;
  longWrap.push_back(0);
  // The wrong wrap key has the right length, so the size checks let it through and the fault shows
  // only in the deciphered key, whose components do not fit together. The 1016-bit key is sound in
  // itself but 127 bytes long, one less than the 128 of the 1024-bit key that can seal.
  const Case cases[] = {
      {"a good key", GoodBlob(), kWrap, {"can seal: the settings hold an RSA key of 1024 bits"}},
      {"a wrong wrap key",
       GoodBlob(),
       {1, 2, 3, 4, 5, 6, 7, 8},
       {"is no RSA key: its components do not belong together", "not the wrap key this blob was made with"}},
      {"a blob of the wrong size", shortBlob, kWrap, {"holds 583 bytes, not 584", "cut short"}},
      {"a wrap key of the wrong size", GoodBlob(), longWrap, {"SigningKeyWrapKey", "holds 9 bytes, not 8"}},
      {"a key too short for an EAD line",
       Encipher(PlainBlobOf(TestKey(1016))),
       kWrap,
       {"RSA key of 1016 bits (127 bytes)", "kelvor key make"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    SettingsFiles settings(c.blob, c.wrap);
    // The case is recognised by its name: renaming it in the table without changing this line
    // would make the good key be expected to fail.
    const bool good = std::string(c.name) == "a good key";
    CommandResult check = Kelvor({"key", "check"});
    EXPECT_EQ(check.status, good ? 0 : 1) << check.out << check.err;
    for (const char* text : c.says) EXPECT_NE(check.out.find(text), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("SigningKeyBlob:    " + settings.blobPath() + " (named by KELVOR_SIGNING_KEY_BLOB)"),
              std::string::npos)
        << check.out;
    ExpectNoErrorNumbers(check.out + check.err);

    CommandResult json = Kelvor({"--json", "key", "check"});
    EXPECT_EQ(json.status, check.status);
    // Empty for the good key, as check.out then has no such line. The JSON side turns a null
    // problem into '' as well, so one comparison serves both outcomes.
    std::string problem = LineAfter(check.out, "cannot seal: ");
    EXPECT_EQ(JsonFields(json.out, "o['command'], o['ok'], o['blob']['path'], o['problem'] or ''"),
              std::string("key check ") + (good ? "True " : "False ") + settings.blobPath() + " " + problem + "\n");

    WriteBytes("data.txt", Bytes("dados"));
    CommandResult seal = Kelvor({"seal", "data.txt"});
    CommandResult verify = Kelvor({"verify", "data.txt"});
    if (good) {
      EXPECT_EQ(seal.status, 0) << seal.err;
      EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
      // The checks below are about refusals, which the good key has none of.
      continue;
    }
    EXPECT_EQ(seal.status, 1);
    EXPECT_NE(seal.err.find("data.txt: not sealed: " + problem), std::string::npos) << seal.err << "\n" << problem;
    // A refused seal must not have written part of a line to the file.
    EXPECT_EQ(ReadBytes("data.txt"), Bytes("dados"));
    // Status 2 says that verify could not check at all for want of a key; a file that was checked
    // and does not match gives 1.
    EXPECT_EQ(verify.status, 2);
    EXPECT_NE(verify.err.find(problem), std::string::npos) << verify.err;
    EXPECT_NE(verify.err.find("kelvor verify --public-key PEM FILE"), std::string::npos) << verify.err;
    ExpectNoErrorNumbers(seal.err + verify.err);
  }
}

// A copy of kelvor installed as inst/bin/kelvor below the current directory,
// beside an empty inst/lib, run without the variables of the settings.
class InstalledKelvor {
 public:
  explicit InstalledKelvor(const std::string& top) : program_(top + "/inst/bin/kelvor") {
    fs::create_directories("inst/bin");
    fs::create_directories("inst/lib");
    fs::copy_file(KELVOR_CLI, program_);
    fs::permissions(program_, fs::perms::owner_all);
  }
  CommandResult operator()(std::vector<std::string> args) const {
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "KELVOR_SIGNING_KEY_BLOB", "-u", "KELVOR_SIGNING_KEY_WRAP",
                                     program_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
  }

 private:
  std::string program_;
};

// Without the two variables the settings are looked for beside the program,
// as the library looks for them: the first folder that holds the blob gives
// both files.
TEST(KeyCheckTest, WithoutVariablesNamesTheFoldersItLookedIn) {
  ScratchDir dir;
  InstalledKelvor run(dir.path());

  CommandResult none = run({"key", "check"});
  EXPECT_EQ(none.status, 1);
  for (const std::string& text :
       {"no signing-key settings were found: SigningKeyBlob.bin is in none of the folders looked at (" + dir.path() +
            "/inst/bin, " + dir.path() + "/inst/lib",
        std::string("neither KELVOR_SIGNING_KEY_BLOB nor KELVOR_SIGNING_KEY_WRAP is set"),
        "kelvor key make makes a key and writes its two settings to " + dir.path() + "/inst/lib/SigningKeyBlob.bin"})
    EXPECT_NE(none.out.find(text), std::string::npos) << none.out;

  WriteBytes("inst/lib/SigningKeyBlob.bin", GoodBlob());
  WriteBytes("inst/lib/SigningKeyWrapKey.bin", kWrap);
  CommandResult found = run({"key", "check"});
  EXPECT_EQ(found.status, 0) << found.out;
  EXPECT_NE(found.out.find("SigningKeyWrapKey: " + dir.path() + "/inst/lib/SigningKeyWrapKey.bin"), std::string::npos)
      << found.out;

  // A blob beside the program comes first, with the wrap key of its folder.
  WriteBytes("inst/bin/SigningKeyBlob.bin", GoodBlob());
  CommandResult first = run({"key", "check"});
  EXPECT_EQ(first.status, 1);
  EXPECT_NE(first.out.find("the setting SigningKeyWrapKey (" + dir.path() + "/inst/bin/SigningKeyWrapKey.bin)"),
            std::string::npos)
      << first.out;
  WriteBytes("data.txt", Bytes("dados"));
  EXPECT_EQ(run({"seal", "data.txt"}).status, 1);
  EXPECT_EQ(ReadBytes("data.txt"), Bytes("dados"));
}

// key make and key check use the folder that the library of the same
// installation signs from: the folder that holds the library under any of its
// names, whatever else a folder holds. (A packaged install, whose library
// folder is the multiarch one, is tried by the package's own check.)
TEST(KeyCheckTest, KeyGoesWhereTheLibraryOfTheInstallationLooks) {
  struct Layout {
    const char* name;
    std::vector<const char*> files;  // below inst/, besides bin/kelvor
    const char* keyFolder;
  } layouts[] = {
      {"a build tree", {"lib/libkelvor.so", "lib/libkelvor.so.0"}, "lib"},
      {"the runtime library only", {"lib/libkelvor.so.0"}, "lib"},
      {"one deployment folder", {"bin/libkelvor.so.0"}, "bin"},
      {"a stray key in lib, the library beside the program",
       {"bin/libkelvor.so.0", "lib/SigningKeyBlob.bin", "lib/SigningKeyWrapKey.bin"},
       "bin"},
      {"a key beside the program", {"bin/SigningKeyBlob.bin", "bin/SigningKeyWrapKey.bin", "lib/libkelvor.so.0"},
       "bin"},
      {"no library at all", {}, "lib"},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    ScratchDir dir;
    InstalledKelvor run(dir.path());
    for (const char* file : layout.files)
      WriteBytes(std::string("inst/") + file,
                 std::string(file).ends_with("Blob.bin") ? GoodBlob()
                 : std::string(file).ends_with("Key.bin") ? kWrap
                                                          : Bytes("\177ELF"));
    CommandResult made = run({"key", "make", "--force", "--public-out", "pub.pem"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string blob = dir.path() + "/inst/" + layout.keyFolder + "/SigningKeyBlob.bin";
    struct stat st;
    ASSERT_EQ(::stat(blob.c_str(), &st), 0) << made.out;
    EXPECT_EQ(st.st_size, 584);
    CommandResult check = run({"key", "check"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(LineAfter(check.out, "SigningKeyBlob:    "), blob + " (KELVOR_SIGNING_KEY_BLOB is not set)")
        << check.out;
  }
}

// Key files that hold no key the commands can use are named in words, never
// by a library's error number.
TEST(KeyFileTest, SaysInWordsWhatAKeyFileLacks) {
  ScratchDir dir;
  SettingsFiles settings(TestKey(1024));
  // Makes usable keys of the wrong kind for their place: an RSA pair, an EC pair, and an RSA key
  // locked by a password. They are real files from openssl, so a refusal is due to the kind of key
  // and not to a broken file.
  ASSERT_EQ(RunShell("openssl genrsa -out rsa.pem 1024 && openssl rsa -in rsa.pem -pubout -out rsa-pub.pem && "
                     "openssl ecparam -name prime256v1 -genkey -noout -out ec.pem && "
                     "openssl ec -in ec.pem -pubout -out ec-pub.pem && "
                     "openssl genrsa -aes128 -passout pass:segredo -out locked.pem 1024")
                .status,
            0);
  // The PEM frame is correct, but AAAA decodes to three zero bytes, which are no key.
  WriteBytes("bad.pem", Bytes("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"));
  std::vector<uint8_t> garbage(300);
  std::mt19937 random(7);
  for (auto& b : garbage) b = static_cast<uint8_t>(random());
  garbage[0] = 0x30;  // begins as DER does
  WriteBytes("garbage.der", garbage);
  WriteBytes("x.txt", Bytes("x"));
  fs::create_directory("folder.pem");

  // nullptr skips the command for which the file would be right: rsa-pub.pem is a proper key for
  // verify, and rsa.pem would let key make succeed and replace the settings that later cases
  // compare.
  struct Case {
    const char* file;
    const char* verifySays;  // as the public key of verify
    const char* makeSays;    // as the private key of key make
  } cases[] = {
      {"bad.pem", "bad.pem holds no public key in PEM or DER form", "bad.pem holds no private key in PEM or DER form"},
      {"garbage.der", "garbage.der holds no public key in PEM or DER form",
       "garbage.der holds no private key in PEM or DER form"},
      {"ec.pem", "ec.pem holds a private key that is not RSA (EC)",
       "ec.pem holds no RSA key but a key of another kind"},
      {"ec-pub.pem", "ec-pub.pem holds a public key that is not RSA (EC)", "ec-pub.pem holds a public key only"},
      {"rsa.pem", "rsa.pem holds a private key, not a public one: give its public half", nullptr},
      {"rsa-pub.pem", nullptr, "rsa-pub.pem holds a public key only; a private key is needed here"},
      {"locked.pem", "locked.pem holds a private key, not a public one",
       "locked.pem is protected by a password; give the key without one"},
      {"folder.pem", "folder.pem is a folder, not a key file", "folder.pem is a folder, not a key file"},
      {"absent.pem", "cannot read absent.pem: No such file or directory",
       "cannot read absent.pem: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.verifySays) {
      CommandResult verify = Kelvor({"verify", "--public-key", c.file, "x.txt"});
      EXPECT_EQ(verify.status, 2);
      EXPECT_NE(verify.err.find(c.verifySays), std::string::npos) << verify.err;
      ExpectNoErrorNumbers(verify.out + verify.err);
    }
    if (c.makeSays) {
      // --force is given because settings exist already; without it the refusal could be about
      // them, as in the next test, and not about the key file.
      CommandResult make = Kelvor({"key", "make", "--force", "--from", c.file, "--public-out", "pub.pem"});
      EXPECT_EQ(make.status, 1);
      EXPECT_NE(make.err.find(c.makeSays), std::string::npos) << make.err;
      ExpectNoErrorNumbers(make.out + make.err);
      EXPECT_EQ(ReadBytes(settings.blobPath()), GoodBlob()) << "the settings stay as they were";
    }
  }
}

TEST(KeyFileTest, KeyMakeAndPublicInJson) {
  ScratchDir dir;
  // The fixture is used for its paths. Its two files are removed at once, so the variables name
  // places where nothing stands and key make has to create both.
  SettingsFiles settings({}, {});
  fs::remove(settings.blobPath());
  fs::remove(settings.wrapPath());
  CommandResult made = Kelvor({"--json", "key", "make", "--public-out", "pub.pem"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(JsonFields(made.out, "o['command'], o['ok'], o['blob'] == '" + settings.blobPath() + "', o['public_key']"),
            "key make True True pub.pem\n");
  // Python reads pub.pem by its relative name, so the comparison depends on the program and the
  // parser running in the same folder.
  CommandResult shown = Kelvor({"--json", "key", "public"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(JsonFields(shown.out, "o['command'], o['pem'] == open('pub.pem').read()"), "key public True\n");

  // The settings made above are there now, and without --force a second make must refuse. With
  // --json the reason is in the object on the normal output.
  CommandResult again = Kelvor({"--json", "key", "make", "--public-out", "pub.pem"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(JsonFields(again.out, "o['ok'], 'exists already' in o['error']"), "False True\n");
}

}  // namespace
}  // namespace kelvor
