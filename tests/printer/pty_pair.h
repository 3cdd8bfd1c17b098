// A bare pseudo-terminal whose master side the test drives by hand, behind a
// port name (its KELVOR_<NAME> variable names the slave while it lives).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvor::testing {

class PtyPair {
 public:
  explicit PtyPair(std::string port = "COM8") : port_(std::move(port)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) device_ = ::ptsname(master_);
    ::setenv(("KELVOR_" + port_).c_str(), device_.c_str(), 1);
  }
  ~PtyPair() {
    ::unsetenv(("KELVOR_" + port_).c_str());
    HangUp();
  }

  const char* port() const { return port_.c_str(); }
  const std::string& device() const { return device_; }
  int master() const { return master_; }

  void Send(const std::vector<uint8_t>& bytes) {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE();
  }
  // Reads until `count` bytes came or `ms` real milliseconds passed.
  std::vector<uint8_t> Receive(size_t count, int ms = 2000) {
    std::vector<uint8_t> got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      struct pollfd in = {master_, POLLIN, 0};
      if (::poll(&in, 1, 10) <= 0 || !(in.revents & POLLIN)) continue;
      uint8_t buffer[256];
      ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  void HangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  std::string port_;
  std::string device_;
  int master_ = -1;
};

}  // namespace kelvor::testing
