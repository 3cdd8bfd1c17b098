#include "printer/serial_link.h"

#include <chrono>
#include <system_error>

#include "platform/env.h"

namespace kelvor {
namespace {

constexpr uint32_t kReadSize = 1200;
constexpr uint32_t kQuitWaitMs = 1200;

}  // namespace

SerialLink::SerialLink(const char* portName, const char* modeText, uint32_t ringCapacity)
    : portName_(portName ? portName : ""),
      modeText_(modeText ? modeText : kDefaultModeText),
      ringCapacity_(ringCapacity ? ringCapacity : kDefaultRingCapacity) {
  if (portName) OpenPort(portName, modeText_.c_str(), ringCapacity_);
}

SerialLink::~SerialLink() { ClosePort(); }

bool SerialLink::OpenPort(const char* portName, const char* modeText, uint32_t ringCapacity) {
  if (reader_.joinable()) ClosePort();
  if (!portName) return false;
  portName_ = portName;
  if (modeText) modeText_ = modeText;
  // A new ring even when the open fails: what an earlier attempt held is gone.
  ring_ = std::make_unique<ByteRing>(ringCapacity);
  std::unique_ptr<SerialPort> port = Env::Current().OpenSerialPort(portName_.c_str());
  if (!port) {
    lastOpenError_ = LastError();
    return false;
  }
  port_ = std::move(port);
  port_->Configure(modeText_.c_str());

  quit_.store(false, std::memory_order_relaxed);
  listening_.store(true, std::memory_order_release);
  std::promise<void> ended;
  readerEnded_ = ended.get_future();
  try {
    reader_ = std::thread([this, opener = CurrentThreadPriority(), ended = std::move(ended)]() mutable {
      ReaderLoop(opener);
      listening_.store(false, std::memory_order_release);
      ended.set_value();
    });
  } catch (const std::system_error& e) {
    // No reader, no open port: the system is out of threads.
    listening_.store(false, std::memory_order_release);
    port_.reset();
    lastOpenError_ = e.code().value();
    return false;
  }
  return true;
}

void SerialLink::ClosePort() {
  if (reader_.joinable()) {
    // A wake-up ends the reader's read at once; the request is repeated
    // should the reader still not have ended after a wait.
    auto wait = std::chrono::milliseconds(Env::Current().ScaleMs(kQuitWaitMs));
    do {
      quit_.store(true, std::memory_order_release);
      port_->Wake();
    } while (readerEnded_.wait_for(wait) == std::future_status::timeout);
    reader_.join();
  }
  port_.reset();
  ring_.reset();
}

bool SerialLink::Write(const void* bytes, uint32_t count) {
  if (!port_) return false;
  port_->Write(bytes, count);
  return true;
}

uint32_t SerialLink::Read(void* destination, uint32_t maximum) {
  return ring_ ? ring_->Get(destination, maximum) : 0;
}

uint32_t SerialLink::BytesWaiting() const { return ring_ ? ring_->Count() : 0; }

void SerialLink::ReaderLoop(int openerPriority) {
  RaiseCurrentThreadPriorityAbove(openerPriority);
  while (!quit_.load(std::memory_order_acquire)) {
    SerialRead status = port_->Read(readBuffer_, kReadSize, &lastReadCount_);
    // A hung-up or failed line ends the reader; the link stays open but deaf.
    if (status == SerialRead::kFailed) return;
    // What does not fit into the ring is dropped.
    if (status == SerialRead::kData && lastReadCount_ > 0) ring_->Put(readBuffer_, lastReadCount_);
  }
}

}  // namespace kelvor
