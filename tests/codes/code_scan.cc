/*
 * Reads C++ sources as plain text to list the places that report a failure, and to gather the
 * names of the tests in a folder. A text is first cut into tokens, without comments and with
 * string literals resolved and joined; fixed patterns are then matched against the tokens after a
 * name of interest. A failure call that fits becomes a site in the caller's SourceScan, and one of
 * another shape goes to its list of unreadable places instead of being dropped. Nothing is
 * preprocessed, so macros stay unexpanded and every branch of an #if is read.
 */
#include "codes/code_scan.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kelvor::testing {
namespace {

namespace fs = std::filesystem;

// kName covers keywords as well as identifiers, so `return` and `case` are matched by their text.
// kPunct holds a single character: `->` makes two tokens.
enum class Kind { kName, kNumber, kString, kChar, kPunct };

struct Token {
  Kind kind;
  std::string text;  // a string literal's bytes with its escapes resolved
  // Where the token starts; for joined string literals, the line of the first.
  int line;
};

// The cast matters for bytes above 0x7F: where char is signed they are negative, which
// std::isalpha does not allow.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The -1 for any other character is what ends the loop over a hex escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted literal from text[*at] (the opening quote) and leaves *at
// after its closing quote.
std::string ReadQuoted(const std::string& text, size_t* at, int* line) {
  const char quote = text[*at];
  std::string out;
  size_t i = *at + 1;
  while (i < text.size() && text[i] != quote) {
    char c = text[i++];
    if (c == '\n') ++*line;
    // A backslash that is the last byte of the text has nothing to escape and is kept as it
    // stands.
    if (c != '\\' || i >= text.size()) {
      out += c;
      continue;
    }
    char e = text[i++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      // A hex escape takes as many digits as follow, as in C++, and the low byte is kept: \xE6
      // gives the byte E6.
      case 'x': {
        unsigned value = 0;
        while (i < text.size() && HexValue(text[i]) >= 0) value = value * 16 + HexValue(text[i++]);
        out += static_cast<char>(value & 0xFF);
        break;
      }
      // Adds nothing to the text, but the line count must move on or later tokens would carry
      // wrong lines.
      case '\n': ++*line; break;  // a continued line
      default:
        if (IsOctal(e)) {
          unsigned value = e - '0';
          // An octal escape has three digits at most, the first already in `e`: \1012 gives 'A'
          // (octal 101 is 65) followed by the character 2.
          for (int k = 0; k < 2 && i < text.size() && IsOctal(text[i]); ++k) value = value * 8 + (text[i++] - '0');
          out += static_cast<char>(value & 0xFF);
        } else {
          out += e;  // \\ \" \' \?
        }
    }
  }
  *at = i < text.size() ? i + 1 : i;
  return out;
}

// The tokens of a C++ text without its comments; adjacent string literals are
// joined, as the compiler joins them.
std::vector<Token> Tokenize(const std::string& text) {
  std::vector<Token> tokens;
  int line = 1;
  size_t i = 0;
  // Adds a token, or appends to the last one when both are string literals. Comments and line
  // breaks make no token, so "Erro " and "8" on two lines still become the single code "Erro 8".
  auto push = [&](Kind kind, std::string t, int at) {
    if (kind == Kind::kString && !tokens.empty() && tokens.back().kind == Kind::kString) {
      tokens.back().text += t;
      return;
    }
    tokens.push_back({kind, std::move(t), at});
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (text.compare(i, 2, "//") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      // A comment that is never closed runs to the end of the text.
      size_t end = text.find("*/", i + 2);
      end = end == std::string::npos ? text.size() : end + 2;
      line += static_cast<int>(std::count(text.begin() + i, text.begin() + end, '\n'));
      i = end;
    } else if (IsNameStart(c)) {
      size_t start = i;
      while (i < text.size() && IsNameChar(text[i])) ++i;
      std::string name = text.substr(start, i - start);
      // A raw string has to be known by its prefix before its quote is read, since backslashes and
      // quotes inside it are plain characters.
      bool raw = i < text.size() && text[i] == '"' && !name.empty() && name.back() == 'R' &&
                 (name == "R" || name == "u8R" || name == "uR" || name == "UR" || name == "LR");
      // An encoding prefix is dropped and `i` is left on the quote, so the next round reads the
      // literal like one without a prefix.
      bool prefix = i < text.size() && (text[i] == '"' || text[i] == '\'') &&
                    (name == "u8" || name == "u" || name == "U" || name == "L");
      if (raw) {
        size_t open = text.find('(', i);
        if (open == std::string::npos) break;
        // The closing mark repeats the delimiter: for R"x(...)x" the text between quote and
        // bracket is x, and the mark is )x".
        std::string close = ")" + text.substr(i + 1, open - i - 1) + "\"";
        size_t end = text.find(close, open);
        end = end == std::string::npos ? text.size() : end;
        int at = line;
        line += static_cast<int>(std::count(text.begin() + i, text.begin() + end, '\n'));
        push(Kind::kString, text.substr(open + 1, end - open - 1), at);
        // If the closing mark was missing, `end` is already the end of the text and adding the
        // mark's length would pass it, hence the limit.
        i = std::min(text.size(), end + close.size());
      } else if (!prefix) {
        push(Kind::kName, name, line);
      }
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      size_t start = i;
      // Takes the separators of 1'000 and the sign of 1e-5 into the number. Left out, the
      // apostrophe would be read as the start of a character literal and swallow the code after
      // it.
      while (i < text.size() && (IsNameChar(text[i]) || text[i] == '.' ||
                                 (text[i] == '\'' && i + 1 < text.size() && IsNameChar(text[i + 1])) ||
                                 ((text[i] == '+' || text[i] == '-') && std::strchr("eEpP", text[i - 1]))))
        ++i;
      push(Kind::kNumber, text.substr(start, i - start), line);
    } else if (c == '"' || c == '\'') {
      // Kept before the read, because ReadQuoted moves `line` on when the literal spans lines.
      int at = line;
      std::string value = ReadQuoted(text, &i, &line);
      push(c == '"' ? Kind::kString : Kind::kChar, value, at);
    } else {
      push(Kind::kPunct, std::string(1, c), line);
      ++i;
    }
  }
  return tokens;
}

// Scans the tokens of one file and appends what it finds to the caller's SourceScan, so several
// files can share one result.
class FileScan {
 public:
  FileScan(const std::string& file, const std::string& text, SourceScan* scan)
      : file_(file), tokens_(Tokenize(text)), scan_(scan) {}

  // After a call is read, the walk goes on with the very next token, so a call inside another
  // call's arguments is met as well.
  void Run() {
    for (size_t i = 0; i < tokens_.size(); ++i) {
      if (!IsName(i, "ReportFailure") && !IsName(i, "ShowErrorBox")) continue;
      if (i > 0 && (IsName(i - 1, "int") || IsName(i - 1, "void"))) continue;  // its declaration
      if (IsName(i, "ReportFailure"))
        ReadReport(i);
      else
        ReadBox(i);
    }
  }

 private:
  // An index past the end gives false instead of reading out of range. The patterns below rely on
  // this and look several tokens ahead without checking the size.
  bool Is(size_t i, Kind kind) const { return i < tokens_.size() && tokens_[i].kind == kind; }
  bool IsName(size_t i, const char* name) const { return Is(i, Kind::kName) && tokens_[i].text == name; }
  bool IsPunct(size_t i, char c) const { return Is(i, Kind::kPunct) && tokens_[i].text[0] == c; }
  // A result is one number or one name, kept as written. A signed number such as -1 is two tokens
  // and does not count as a value.
  bool IsValue(size_t i) const { return Is(i, Kind::kNumber) || Is(i, Kind::kName); }

  void Unreadable(size_t i, const std::string& why) {
    // A call cut off by the end of the file can leave `i` past the last token; the last token's
    // line is given then, or 0 if there are no tokens.
    int line = i < tokens_.size() ? tokens_[i].line : (tokens_.empty() ? 0 : tokens_.back().line);
    scan_->unreadable.push_back(file_ + ":" + std::to_string(line) + ": " + why);
  }
  void Site(const std::string& code, const std::string& result, int line, bool box) {
    scan_->sites.push_back({code, result, file_, line, box});
  }

  // The index of the bracket that closes the one at `open`, or the end.
  size_t Closing(size_t open, char opening, char closing) const {
    // Brackets inside string and character literals are not kPunct, so they do not upset the
    // depth.
    int depth = 0;
    for (size_t i = open; i < tokens_.size(); ++i) {
      if (IsPunct(i, opening)) ++depth;
      if (IsPunct(i, closing) && --depth == 0) return i;
    }
    return tokens_.size();
  }

  // Reads two forms. `ReportFailure("8", 3)` gives one site with code 8 and result 3.
  // `ReportFailure(Pick(n), 3)` sends Pick to ReadTable, which gives a site for each code that
  // Pick can return.
  void ReadReport(size_t i) {
    const char* form = "ReportFailure call in a form the scan cannot read (give it a literal code)";
    if (!IsPunct(i + 1, '(')) return Unreadable(i, form);
    size_t j = i + 2, value = 0;
    std::string table;
    if (Is(j, Kind::kString) && IsPunct(j + 1, ',')) {
      value = j + 2;
    } else if (Is(j, Kind::kName) && IsPunct(j + 1, '(')) {
      size_t close = Closing(j + 1, '(', ')');
      // If the bracket never closes, `close` is the token count, this test fails and the call is
      // listed as unreadable.
      if (!IsPunct(close + 1, ',')) return Unreadable(i, form);
      table = tokens_[j].text;
      value = close + 2;
    } else {
      return Unreadable(i, form);
    }
    // The closing bracket must follow the result at once, which turns away expressions such as `a
    // + 1`, whose value the scan cannot tell.
    if (!IsValue(value) || !IsPunct(value + 1, ')')) return Unreadable(i, form);
    const std::string& result = tokens_[value].text;
    if (table.empty())
      Site(tokens_[j].text, result, tokens_[i].line, false);
    else
      ReadTable(i, table, result);
  }

  // Whether `case N:`, `case -N:` or `default:` stands right before token r.
  bool Labelled(size_t r) const {
    // The length tests come before each subtraction, because the index is unsigned and would wrap
    // round below zero.
    if (r < 2 || !IsPunct(r - 1, ':')) return false;
    if (IsName(r - 2, "default")) return true;
    if (r < 3 || !Is(r - 2, Kind::kNumber)) return false;
    // The minus of `case -3:` is a token of its own, so `case` then stands four tokens before the
    // return instead of three.
    return IsName(r - 3, "case") || (r >= 4 && IsPunct(r - 3, '-') && IsName(r - 4, "case"));
  }

  // The codes of a function that picks one by its argument.
  void ReadTable(size_t call, const std::string& function, const std::string& result) {
    // Looks in the same file for the definition `const char* NAME(...) {`, passing over
    // declarations, and reads the first one it finds. Each labelled return there becomes a site
    // with the caller's result: three cases under a call with result 3 give three sites.
    for (size_t d = 0; d + 4 < tokens_.size(); ++d) {
      if (!IsName(d, "const") || !IsName(d + 1, "char") || !IsPunct(d + 2, '*') || !IsName(d + 3, function.c_str()) ||
          !IsPunct(d + 4, '('))
        continue;
      size_t body = Closing(d + 4, '(', ')') + 1;
      if (!IsPunct(body, '{')) continue;  // a declaration
      size_t end = Closing(body, '{', '}');
      size_t found = 0;
      for (size_t r = body; r < end; ++r) {
        if (!IsName(r, "return")) continue;
        // A return in any other form is listed as unreadable, and the search goes on so that the
        // remaining codes of the function are still found.
        if (!Labelled(r) || !Is(r + 1, Kind::kString) || !IsPunct(r + 2, ';')) {
          Unreadable(r, "a return of " + function + " in a form other than `case N: return \"...\";`");
          continue;
        }
        // The line is that of the returned literal, not of the call, so a message about this site
        // points at the code itself.
        Site(tokens_[r + 1].text, result, tokens_[r + 1].line, false);
        ++found;
      }
      if (found == 0) Unreadable(call, function + " returns no code the scan can read");
      return;
    }
    Unreadable(call, "ReportFailure takes its code from " + function + ", which is not defined in this file");
  }

  // A box carries no result of its own, so it is taken from the statement after it:
  // `ShowErrorBox("text"); return 3;` gives the code "text" with result 3.
  void ReadBox(size_t i) {
    if (!IsPunct(i + 1, '(') || !Is(i + 2, Kind::kString) || !IsPunct(i + 3, ')') || !IsPunct(i + 4, ';'))
      return Unreadable(i, "ShowErrorBox call in a form the scan cannot read (give it a literal text)");
    if (!IsName(i + 5, "return") || !IsValue(i + 6) || !IsPunct(i + 7, ';'))
      return Unreadable(i, "ShowErrorBox is not followed by `return <value>;`");
    Site(tokens_[i + 2].text, tokens_[i + 6].text, tokens_[i].line, true);
  }

  std::string file_;
  std::vector<Token> tokens_;
  // Borrowed from the caller, and has to outlive the scan.
  SourceScan* scan_;
};

std::string ReadWhole(const fs::path& path) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
  // empty text.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> FilesBelow(const fs::path& folder, std::initializer_list<const char*> extensions) {
  std::vector<fs::path> files;
  std::error_code error;
  // With an error code the walk does not throw when a folder cannot be opened or read; it ends,
  // and the files found so far are returned.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::string extension = it->path().extension().string();
    for (const char* wanted : extensions)
      if (extension == wanted) files.push_back(it->path());
  }
  // The order of a directory walk is unspecified; sorting makes the order of the sites the same on
  // every machine.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

void ScanSource(const std::string& file, const std::string& text, SourceScan* scan) {
  FileScan(file, text, scan).Run();
}

SourceScan ScanSources(const std::string& root, const std::vector<std::string>& folders) {
  SourceScan scan;
  for (const std::string& folder : folders) {
    fs::path base = fs::path(root) / folder;
    // A missing folder is recorded and the others are still scanned, so a misspelt name shows up
    // in the result instead of looking like a folder without failures.
    if (!fs::is_directory(base)) {
      scan.unreadable.push_back(base.string() + ": no such folder");
      continue;
    }
    // Files are named relative to the root with forward slashes, as in src/typee/type_e.cc, the
    // form in which the explanations name their sources.
    for (const fs::path& path : FilesBelow(base, {".cc", ".h"}))
      ScanSource(fs::relative(path, root).generic_string(), ReadWhole(path), &scan);
  }
  return scan;
}

// Adds to `names` without clearing it. `TEST(CodeExplanationsTest, ResultsOfTheExports)` gives
// "CodeExplanationsTest.ResultsOfTheExports".
void CollectTestNames(const std::string& text, std::set<std::string>* names) {
  std::vector<Token> tokens = Tokenize(text);
  static const std::set<std::string> kMacros = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P"};
  // A match needs six tokens, from the macro to the closing bracket. The bound is written as a sum
  // because tokens.size() - 5 would wrap round for a short text.
  for (size_t i = 0; i + 5 < tokens.size(); ++i) {
    if (tokens[i].kind != Kind::kName || !kMacros.count(tokens[i].text)) continue;
    const Token &open = tokens[i + 1], &suite = tokens[i + 2], &comma = tokens[i + 3], &name = tokens[i + 4],
                &close = tokens[i + 5];
    if (open.kind == Kind::kPunct && open.text == "(" && suite.kind == Kind::kName && comma.kind == Kind::kPunct &&
        comma.text == "," && name.kind == Kind::kName && close.kind == Kind::kPunct && close.text == ")")
      names->insert(suite.text + "." + name.text);
  }
}

// The set merges equal names from different files into one entry.
std::set<std::string> TestNamesBelow(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::path& path : FilesBelow(folder, {".cc", ".h"})) CollectTestNames(ReadWhole(path), &names);
  return names;
}

}  // namespace kelvor::testing
