// The two identification queries: which model the printer is, asked as the
// model's family asks, and its identification text, by the model's query.
#include <cstring>

#include "platform/env.h"
#include "printer/printer_session.h"

namespace kelvor {
namespace {

constexpr uint32_t kReplySize = kIdentificationReplySize;
constexpr int kWaitPauses = 99;
constexpr uint32_t kPauseMs = 10;

// Plain-family answers to the model query, compared from the first byte over
// the given number of characters; the first match decides.
struct ModelAnswer {
  const char* prefix;
  size_t compared;
  const char* model;
};
constexpr ModelAnswer kModelAnswers[] = {
    {":10043", 6, "QT270"},  {":E23", 3, "QT270"},        {":10044", 6, "QT240"}, {":12051", 6, "QT240"},
    {":100047", 6, "QT3000"}, {":0100000002", 6, "QT3000"}, {":13045", 6, "QT380"},
};

}  // namespace

void PrinterSession::Exchange(const uint8_t* command, uint32_t count, uint32_t need, uint8_t (&reply)[kIdentificationReplySize]) {
  std::memset(reply, 0, sizeof reply);
  SendCommand(command, count);
  Env& env = Env::Current();
  for (int pause = 0; pause < kWaitPauses && (link_ ? link_->BytesWaiting() : 0) < need; ++pause)
    env.SleepMs(kPauseMs);
  // A short or missing answer leaves zero bytes where it should be.
  Read(reply, kReplySize);
}

bool PrinterSession::QueryModelName(char* out) {
  uint8_t reply[kReplySize];
  switch (model_->family) {
    case CommandFamily::kFramed: {
      static constexpr uint8_t kQuery[] = {0x1C, 'R', 0xC8, '0', '8', '1'};
      Exchange(kQuery, sizeof kQuery, 27, reply);
      std::memcpy(out, reply + 5, 20);
      out[20] = '\0';
      return true;
    }
    case CommandFamily::kPlain: {
      static constexpr uint8_t kQuery[] = {0x1B, 0xC3};
      Exchange(kQuery, sizeof kQuery, 7, reply);
      for (const ModelAnswer& answer : kModelAnswers) {
        if (std::strncmp(reinterpret_cast<const char*>(reply), answer.prefix, answer.compared) == 0) {
          std::strcpy(out, answer.model);
          return true;
        }
      }
      out[0] = '\0';
      return false;
    }
    case CommandFamily::kNone:
      break;
  }
  return true;
}

char* PrinterSession::ReadIdentification(char* out) {
  const IdentificationQuery& query = model_->identification;
  if (query.size == 0) return out;
  uint8_t reply[kReplySize];
  Exchange(query.bytes, query.size, query.need, reply);
  const uint8_t* field = reply + query.offset;
  std::memcpy(out, field, query.length);
  bool blankDropped = query.dropTrailingBlank && field[query.length - 1] == ' ';
  out[blankDropped ? query.length - 1 : query.length] = '\0';
  return out;
}

}  // namespace kelvor
