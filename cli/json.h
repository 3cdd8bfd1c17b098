// Machine-readable output: with --json every command prints one JSON object
// per result, each on a line of its own on standard output, and nothing else
// there (message boxes and warnings stay on standard error).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::cli {

// Whether --json was given.
bool JsonMode();
void SetJsonMode(bool on);

// A JSON string of `text`, quotes included. `text` is UTF-8; a byte that
// starts no valid UTF-8 sequence becomes U+FFFD, so the result always parses.
std::string JsonString(std::string_view text);

// One JSON object, built member by member in the order given.
class JsonObject {
 public:
  JsonObject& SetText(std::string_view key, std::string_view text);
  JsonObject& SetNumber(std::string_view key, int64_t number);
  JsonObject& SetBool(std::string_view key, bool value);
  JsonObject& SetNull(std::string_view key);
  JsonObject& SetTexts(std::string_view key, const std::vector<std::string>& texts);
  // `json` is a JSON value as it stands (a nested object or array).
  JsonObject& SetJson(std::string_view key, std::string_view json);
  // The object's text, "{...}".
  std::string Text() const;

 private:
  void Key(std::string_view key);
  std::string members_;
};

// "[a,b,...]" of the objects' texts.
std::string JsonArray(const std::vector<JsonObject>& objects);

// Prints the object as one line on standard output.
void PrintJson(const JsonObject& object);

}  // namespace kelvor::cli
