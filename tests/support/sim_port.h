// A simulated printer behind a port name: the simulator's device is what the
// port's KELVOR_<NAME> variable names while the object lives.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "printer_sim.h"

namespace kelvor::testing {

class SimPort {
 public:
  explicit SimPort(sim::SimConfig config, std::string port = "COM7") : sim_(std::move(config)), port_(std::move(port)) {
    std::string error;
    started_ = sim_.Start(&error);
    EXPECT_TRUE(started_) << error;
    ::setenv(Variable().c_str(), sim_.DevicePath().c_str(), 1);
  }
  ~SimPort() { ::unsetenv(Variable().c_str()); }

  sim::PrinterSim& sim() { return sim_; }
  const char* port() const { return port_.c_str(); }
  bool started() const { return started_; }

 private:
  std::string Variable() const { return "KELVOR_" + port_; }

  sim::PrinterSim sim_;
  std::string port_;
  bool started_ = false;
};

// A simulator configuration whose answers go out whole at once, whatever the
// library's clock: a reply that trickled in could be read in its middle, and
// a test must not leave that to the scheduler.
inline sim::SimConfig SimAt(const std::string& model, uint32_t baud) {
  sim::SimConfig config;
  config.model = model;
  config.baud = baud;
  config.timeScale = 0;
  return config;
}

}  // namespace kelvor::testing
