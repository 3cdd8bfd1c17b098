/*
 * Turns the bytes heard on the line into answers, working from a command table built once for the
 * model. Look matches input against the table's prefixes, and the row it finds goes with the bytes
 * to Answer, which tests the check byte and passes the command on by family. A reply without bytes
 * means silence. The detail-tape commands work only in the order session, authorisation,
 * print-out, since each uses up what the one before left in token_ and authorised_.
 */
#include "protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kelvor::sim {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kCr = 0x0D;
constexpr char kOk[] = "00000";
constexpr char kNotInMit[] = "01017";
// The printer's refusal of a detail-tape step out of order or with a wrong
// token. Any status but the two above would do for the host.
constexpr char kRefused[] = "00016";

// ':' + five status characters + '0's + CR, `length` bytes in all.
Bytes StatusAnswer(size_t length, const char* status) {
  // The zeros go in first, so whatever status and CR leave uncovered stays '0': length 9 with
  // "00000" gives ':', seven zeros and CR. `length` must be at least 7.
  Bytes answer(length, '0');
  answer[0] = ':';
  std::memcpy(answer.data() + 1, status, 5);
  answer.back() = kCr;
  return answer;
}

// ':' + '0's + CR with `field` at `offset`, `length` bytes in all.
Bytes FieldAnswer(size_t length, size_t offset, const std::string& field) {
  Bytes answer(length, '0');
  answer[0] = ':';
  // The copy is unchecked: `offset` plus the field's size must stay below `length`, the last byte
  // being the CR's. A 20-character field at 5 in a 27-byte answer fills bytes 5 to 24.
  std::copy(field.begin(), field.end(), answer.begin() + static_cast<std::ptrdiff_t>(offset));
  answer.back() = kCr;
  return answer;
}

std::string Fit(std::string text, size_t width, char pad) {
  text.resize(width, pad);
  return text;
}

bool AllDigits(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b >= '0' && b <= '9'; });
}

std::string Text(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

size_t IdentificationWidth(const ModelInfo& model) {
  if (model.family == Family::kFramed) return 20;
  return model.code == 5 ? 12 : 8;
}

// No prefix here begins another, so at most one row can match an input. The lengths count
// everything: 17 for a framed fiscal memory reading is 3 prefix bytes, the variant, 12 digits and
// the check byte.
std::vector<CommandSpec> CommandsOf(const ModelInfo& model) {
  std::vector<CommandSpec> commands;
  if (model.family == Family::kNone) return commands;
  commands.push_back({CommandKind::kRateProbe, {0x0D, 0x1D, model.probeLastByte}, 3, false, "rate probe"});
  if (model.family == Family::kFramed) {
    commands.push_back({CommandKind::kXReading, {0x1C, 'F', 0xEB, '0'}, 5, true, "X reading"});
    commands.push_back({CommandKind::kFiscalMemoryReading, {0x1C, 'F', 0xE9}, 17, true, "fiscal memory reading"});
    commands.push_back({CommandKind::kModelQuery, {0x1C, 'R', 0xC8, '0', '8', '1'}, 7, true, "model query"});
    commands.push_back({CommandKind::kIdentification, {0x1C, 'R', 0xC8, '0', '7', '8'}, 7, true, "identification query"});
    commands.push_back({CommandKind::kTapeSession, {0x1C, 'R', 0xC8, '0', '6', '6'}, 7, true, "detail-tape session"});
    commands.push_back({CommandKind::kTapeAuthorise, {0x1C, 'M', 0xC8}, 18, true, "detail-tape authorisation"});
    commands.push_back({CommandKind::kTapePrint, {0x1C, 'M', 0xD2}, 17, true, "detail-tape print-out"});
    commands.push_back({CommandKind::kMemoryTransfer, {0x1C, 'R', 0xD0}, 5, true, "memory transfer"});
    return commands;
  }
  uint8_t x = 0, fm = 0, id = 0;
  switch (model.code) {
    case 3: x = 0xFA, fm = 0xFB, id = 0xE9; break;
    case 4: case 8: x = 0xCF, fm = 0xD1, id = 0xEC; break;
    default: x = 0xD5, fm = 0xD6, id = 0xEC; break;  // codes 5 and 6
  }
  commands.push_back({CommandKind::kXReading, {0x1B, x, '0'}, 3, false, "X reading"});
  commands.push_back({CommandKind::kFiscalMemoryReading, {0x1B, fm}, 15, false, "fiscal memory reading"});
  commands.push_back({CommandKind::kModelQuery, {0x1B, 0xC3}, 2, false, "model query"});
  commands.push_back({CommandKind::kIdentification, {0x1B, id}, 2, false, "identification query"});
  return commands;
}

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;

// The head, the blocks and the end of a memory transfer (see kMemoryTransfer).
Bytes TransferAnswer(const Bytes& image, size_t blockSize) {
  // The head is 15 characters and snprintf's NUL takes the sixteenth. The size must fit eight
  // digits, or the CR would be cut off.
  char head[16];
  std::snprintf(head, sizeof head, ":%s%08zu\r", kOk, image.size());
  Bytes answer(head, head + 15);
  uint8_t number = 0;
  uint8_t whole = 0;
  // `blockSize` must not be 0, or `at` would never advance. 600 image bytes in blocks of 256 give
  // lengths 256, 256 and 88, sent as 01 00, 01 00 and 00 58; the block number wraps from 255 to 0.
  for (size_t at = 0; at < image.size(); at += blockSize, ++number) {
    size_t length = std::min(blockSize, image.size() - at);
    size_t start = answer.size();
    answer.push_back(kStx);
    answer.push_back(number);
    answer.push_back(static_cast<uint8_t>(length >> 8));
    answer.push_back(static_cast<uint8_t>(length));
    answer.insert(answer.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                  image.begin() + static_cast<std::ptrdiff_t>(at + length));
    // Starting at start + 1 leaves the 02 out of the block's check byte.
    answer.push_back(CheckByte(std::span(answer).subspan(start + 1)));
    // XORing the XOR of each block gives the XOR of the whole image, whatever the block size.
    whole ^= CheckByte(std::span(image).subspan(at, length));
  }
  answer.push_back(kEtx);
  answer.push_back(whole);
  return answer;
}

}  // namespace

// For an X reading, 1C ^ 46 ^ EB ^ 30 gives 81, the fifth byte of the frame.
uint8_t CheckByte(std::span<const uint8_t> bytes) {
  uint8_t check = 0;
  for (uint8_t b : bytes) check ^= b;
  return check;
}

Protocol::Protocol(const ModelInfo& model, std::string identification, std::string modelAnswer,
                   const MemoryImages& images)
    : model_(model), images_(images), commands_(CommandsOf(model)) {
  if (identification.empty()) identification = std::string(model.identification);
  identification_ = Fit(std::move(identification), IdentificationWidth(model), ' ');
  if (modelAnswer.empty()) modelAnswer = std::string(model.modelAnswer);
  if (model.family == Family::kFramed) {
    modelAnswer_ = Fit(std::move(modelAnswer), 20, ' ');
  } else {
    // The CR goes on before the padding, so "ABC" becomes "ABC", CR, "000". A text of 7 or more
    // characters is only cut and gets no CR.
    if (modelAnswer.size() < 7) modelAnswer.push_back(static_cast<char>(kCr));
    modelAnswer_ = Fit(std::move(modelAnswer), 7, '0');
  }
}

// Compares only as many bytes as both input and prefix have, so 0D 1D is incomplete while 0D 1E is
// unknown. The check byte is not tested here, and the returned row points into commands_, so it
// lives no longer than the protocol.
Scan Protocol::Look(std::span<const uint8_t> input) const {
  Scan scan;
  bool mayGrow = false;
  for (const CommandSpec& command : commands_) {
    size_t common = std::min(input.size(), command.prefix.size());
    if (!std::equal(command.prefix.begin(), command.prefix.begin() + static_cast<std::ptrdiff_t>(common),
                    input.begin())) {
      continue;
    }
    if (input.size() >= command.length) {
      scan.kind = Scan::Kind::kCommand;
      scan.command = &command;
      return scan;
    }
    mayGrow = true;
  }
  // A model without commands never sets mayGrow, so empty input needs its own test; otherwise it
  // would count as unknown, with no byte to drop.
  scan.kind = mayGrow || input.empty() ? Scan::Kind::kIncomplete : Scan::Kind::kUnknown;
  return scan;
}

Reply Protocol::Answer(const CommandSpec& command, std::span<const uint8_t> frame, bool notInMit) {
  // Input may run on into the next command; without this cut, back() would not be this command's
  // check byte. The frame must hold at least `length` bytes.
  frame = frame.first(command.length);
  // Returning here leaves the detail-tape state untouched, so the host can send a damaged
  // authorisation again with the same token.
  if (command.checked && CheckByte(frame.first(frame.size() - 1)) != frame.back()) {
    return {{}, false, std::string(command.name) + ": bad check byte, not answered"};
  }
  if (command.kind == CommandKind::kRateProbe) {
    Bytes answer(14, '0');
    answer.front() = ':';
    answer.back() = kCr;
    return {answer, true, command.name};
  }
  return model_.family == Family::kFramed ? Framed(command, frame, notInMit) : Plain(command, frame);
}

Reply Protocol::Framed(const CommandSpec& command, std::span<const uint8_t> frame, bool notInMit) {
  Reply reply;
  reply.note = command.name;
  switch (command.kind) {
    case CommandKind::kXReading:
      reply.bytes = StatusAnswer(17, kOk);
      break;
    case CommandKind::kFiscalMemoryReading: {
      uint8_t variant = frame[3];
      // A malformed request leaves the bytes empty and so meets silence, whereas a malformed tape
      // print-out gets a refusal.
      if ((variant != '2' && variant != '3') || !AllDigits(frame.subspan(4, 12))) {
        reply.note += ": malformed, not answered";
        break;
      }
      reply.note += " variant " + Text(frame.subspan(3, 1)) + ", " + Text(frame.subspan(4, 6)) + " to " +
                    Text(frame.subspan(10, 6));
      reply.bytes = StatusAnswer(17, kOk);
      break;
    }
    case CommandKind::kModelQuery:
      reply.bytes = FieldAnswer(27, 5, modelAnswer_);
      break;
    case CommandKind::kIdentification:
      reply.bytes = FieldAnswer(27, 5, identification_);
      break;
    case CommandKind::kTapeSession: {
      // A fresh token for every session, so that an echo of an old one fails.
      ++sessions_;
      // Eight and six digits plus the NUL fill the 15 bytes. The modulo holds the counter to six
      // digits, so the token stays the 14 characters that the authorisation frame has room for.
      char token[15];
      std::snprintf(token, sizeof token, "%08u%06u", 20100212u, static_cast<unsigned>(sessions_ % 1000000));
      token_ = token;
      authorised_ = false;
      reply.bytes = FieldAnswer(21, 5, token_);
      break;
    }
    case CommandKind::kTapeAuthorise: {
      // 11 bytes: the host awaits 12, one of them left over from the session answer.
      std::string echoed = Text(frame.subspan(3, 14));
      // Tested before the token, so this answer comes even when the host echoes the right one.
      if (notInMit) {
        reply.note += ": not in MIT";
        reply.bytes = StatusAnswer(11, kNotInMit);
        authorised_ = false;
      } else if (!token_.empty() && echoed == token_) {
        reply.bytes = StatusAnswer(11, kOk);
        authorised_ = true;
      } else {
        reply.note += ": wrong token, refused";
        reply.bytes = StatusAnswer(11, kRefused);
        authorised_ = false;
      }
      // Every attempt uses up the token, successful or not: after a refusal the host must open a
      // new session.
      token_.clear();
      break;
    }
    case CommandKind::kTapePrint: {
      uint8_t range = frame[3];
      if ((range != '1' && range != '2') || !AllDigits(frame.subspan(4, 12))) {
        reply.note += ": malformed, refused";
        reply.bytes = StatusAnswer(11, kRefused);
      } else if (!authorised_) {
        reply.note += ": not authorised, refused";
        reply.bytes = StatusAnswer(11, kRefused);
      } else {
        reply.note += std::string(range == '1' ? " by dates, " : " by counters, ") + Text(frame.subspan(4, 6)) +
                      " to " + Text(frame.subspan(10, 6));
        reply.bytes = StatusAnswer(11, kOk);
      }
      // An authorisation covers one print-out request, even a malformed one; the next needs a new
      // session and token.
      authorised_ = false;
      break;
    }
    case CommandKind::kMemoryTransfer: {
      uint8_t memory = frame[3];
      const Bytes* image = memory == 'M' ? &images_.mf : memory == 'S' ? &images_.sb : nullptr;
      // An image of size 0 counts as a memory the printer does not hold, so TransferAnswer never
      // gets an empty one.
      if (!image || image->empty()) {
        reply.note += ": no such memory, refused";
        reply.bytes = FieldAnswer(15, 1, std::string(kRefused) + "00000000");
        break;
      }
      // Rounds up so that a partial last block counts: 600 bytes at 256 make 855 / 256 = 3 blocks.
      size_t blocks = (image->size() + images_.blockSize - 1) / images_.blockSize;
      reply.note += std::string(memory == 'M' ? " MF, " : " SB, ") + std::to_string(image->size()) + " bytes in " +
                    std::to_string(blocks) + " blocks";
      reply.bytes = TransferAnswer(*image, images_.blockSize);
      break;
    }
    // Answer deals with probes before it chooses a family.
    case CommandKind::kRateProbe:
      break;
  }
  return reply;
}

// Keeps no state between commands; the model code alone sets answer lengths and field offsets.
Reply Protocol::Plain(const CommandSpec& command, std::span<const uint8_t> frame) {
  Reply reply;
  reply.note = command.name;
  const int code = model_.code;
  switch (command.kind) {
    case CommandKind::kXReading:
      // Code 3 gets 13 bytes, codes 5 and 6 get 17, codes 4 and 8 get 9.
      reply.bytes = StatusAnswer(code == 3 ? 13 : (code == 5 || code == 6) ? 17 : 9, kOk);
      break;
    case CommandKind::kFiscalMemoryReading: {
      uint8_t letter = frame[2];
      bool letterOk = (code == 5 || code == 6) ? letter == 'X' : (letter == 'X' || letter == 'x');
      if (!letterOk || !AllDigits(frame.subspan(3, 12))) {
        reply.note += ": malformed, not answered";
        break;
      }
      reply.note += " " + Text(frame.subspan(2, 1)) + ", " + Text(frame.subspan(3, 6)) + " to " +
                    Text(frame.subspan(9, 6));
      // The lengths differ from the X reading's for codes 5 and 6: 13 bytes here, not 17.
      reply.bytes = StatusAnswer((code == 4 || code == 8) ? 9 : 13, kOk);
      break;
    }
    case CommandKind::kModelQuery:
      reply.bytes.assign(modelAnswer_.begin(), modelAnswer_.end());
      break;
    case CommandKind::kIdentification:
      reply.bytes = code == 3 ? FieldAnswer(57, 16, identification_) : FieldAnswer(45, 2, identification_);
      break;
    // The plain table has no tape or transfer rows, so those kinds do not arrive here.
    default:
      break;
  }
  return reply;
}

}  // namespace kelvor::sim
