/*
 * Builds the one-line JSON objects of the --json output and prints them. A caller tests JsonMode,
 * a flag shared by the whole process, then chains Set calls on a JsonObject; each appends a comma
 * where needed, an escaped key and a value to one string, and Text puts the braces round it.
 * Members keep the order of the calls, and a key set twice appears twice.
 */
#include "json.h"

#include <cstdio>

namespace kelvor::cli {
namespace {

bool jsonMode = false;

// The length of the valid UTF-8 sequence at `at`, or 0.
size_t Utf8Length(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  // The lead byte alone decides the length. 0x80 to 0xC1 and 0xF5 to 0xFF start no sequence: C0
  // and C1 could only begin overlong forms of ASCII.
  size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                : lead >= 0xF0 && lead <= 0xF4                     ? 4
                                                                                   : 0;
  // A sequence cut off by the end of the text is invalid, which also keeps the reads below inside
  // the view.
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and values past U+10FFFF.
  if (length == 3 && ((lead == 0xE0 && byte(at + 1) < 0xA0) || (lead == 0xED && byte(at + 1) >= 0xA0))) return 0;
  // F4 90 80 80 would be U+110000, one past the last code point.
  if (length == 4 && ((lead == 0xF0 && byte(at + 1) < 0x90) || (lead == 0xF4 && byte(at + 1) >= 0x90))) return 0;
  return length;
}

}  // namespace

bool JsonMode() { return jsonMode; }
void SetJsonMode(bool on) { jsonMode = on; }

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t at = 0; at < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length = Utf8Length(text, at);
    if (length == 0) {
      // Only one byte is given up before the scan resumes, so a cut-off E2 82 at the end gives two
      // U+FFFD.
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(at, length));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
    at += length;
  }
  out += '"';
  return out;
}

void JsonObject::Key(std::string_view key) {
  if (!members_.empty()) members_ += ',';
  members_ += JsonString(key);
  members_ += ':';
}

JsonObject& JsonObject::SetText(std::string_view key, std::string_view text) {
  Key(key);
  members_ += JsonString(text);
  return *this;
}

JsonObject& JsonObject::SetNumber(std::string_view key, int64_t number) {
  Key(key);
  members_ += std::to_string(number);
  return *this;
}

JsonObject& JsonObject::SetBool(std::string_view key, bool value) {
  Key(key);
  members_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::SetNull(std::string_view key) {
  Key(key);
  members_ += "null";
  return *this;
}

JsonObject& JsonObject::SetTexts(std::string_view key, const std::vector<std::string>& texts) {
  Key(key);
  members_ += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) members_ += ',';
    members_ += JsonString(texts[i]);
  }
  members_ += ']';
  return *this;
}

JsonObject& JsonObject::SetJson(std::string_view key, std::string_view json) {
  Key(key);
  // Neither quoted nor checked, so a malformed value would spoil the whole line.
  members_ += json;
  return *this;
}

std::string JsonObject::Text() const { return "{" + members_ + "}"; }

std::string JsonArray(const std::vector<JsonObject>& objects) {
  std::string out = "[";
  for (size_t i = 0; i < objects.size(); ++i) {
    if (i) out += ',';
    out += objects[i].Text();
  }
  return out + "]";
}

void PrintJson(const JsonObject& object) {
  std::string line = object.Text();
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace kelvor::cli
