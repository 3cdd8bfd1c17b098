// kelvor-printer-sim: a simulated fiscal printer on a pseudo-terminal.
//
// Prints the device to open as the first line of its output, then answers
// until SIGTERM or SIGINT. On SIGUSR1 and on exit it writes the traffic that
// crossed the line as hex lines, to standard error or to the --log file.
// With --z-payload it first writes the packed latest Z reduction of its
// history (the bytes its barcode carries) into that file, and with
// --z-barcode it prints that reduction as its PDF417 barcode into that PNG
// file; both before the device line. A model without a Z reduction barcode
// (outside the framed family) refuses either option and exits with 1.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "printer_sim.h"
#include "z_barcode.h"

namespace {

bool WriteTraffic(const kelvor::sim::PrinterSim& sim, const std::string& logPath) {
  std::string text = kelvor::sim::FormatTraffic(sim.Traffic());
  if (logPath.empty()) {
    std::cerr << text << std::flush;
    return true;
  }
  std::ofstream log(logPath, std::ios::binary | std::ios::trunc);
  log << text;
  return static_cast<bool>(log.flush());
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  using kelvor::sim::Fault;
  const std::map<std::string, Fault> faults = {
      {"none", Fault::kNone},       {"silent", Fault::kSilent},        {"short", Fault::kShortAnswer},
      {"late", Fault::kLateAnswer}, {"garbage", Fault::kGarbage},      {"not-in-mit", Fault::kNotInMit},
      {"hang-up", Fault::kHangUp},
  };

  CLI::App app{"kelvor-printer-sim: a simulated fiscal printer on a pseudo-terminal"};
  kelvor::sim::SimConfig config;
  kelvor::sim::FaultSpec fault;
  std::string logPath, zPayloadPath, zBarcodePath;
  app.add_option("--model", config.model, "model name, exactly as in the model table (e.g. QT510, \"QT510 USB\")")
      ->required();
  app.add_option("--baud", config.baud, "the printer's line rate")->capture_default_str();
  app.add_option("--fault", fault.fault, "how the printer misbehaves")
      ->transform(CLI::CheckedTransformer(faults, CLI::ignore_case));
  app.add_option("--spare", fault.sparedCommands, "commands answered normally before the fault strikes");
  app.add_option("--identification", config.identification, "identification text instead of the model's");
  app.add_option("--mf-size", config.mfImageSize, "bytes of the fiscal-memory image (framed family)")
      ->capture_default_str();
  app.add_option("--sb-size", config.sbImageSize, "bytes of the basic-software image (framed family)")
      ->capture_default_str();
  app.add_option("--block-size", config.transferBlockSize, "image bytes per block of a memory transfer")
      ->capture_default_str();
  app.add_option("--time-scale", config.timeScale, "multiplies every delay of the printer")->capture_default_str();
  app.add_option("--log", logPath, "write the traffic to this file instead of standard error");
  app.add_option("--z-payload", zPayloadPath,
                 "write the packed latest Z reduction (the bytes of its barcode) into this file (framed family)");
  app.add_option("--z-barcode", zBarcodePath,
                 "print the latest Z reduction as its PDF417 barcode into this PNG file (framed family)");
  CLI11_PARSE(app, argc, argv);

  // Block the signals before the simulator's thread exists, so that only
  // sigwait below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  kelvor::sim::PrinterSim sim(config);
  std::string error;
  if (!sim.Start(&error)) {
    std::cerr << "kelvor-printer-sim: " << error << "\n";
    return 1;
  }
  sim.SetFault(fault);
  if ((!zPayloadPath.empty() || !zBarcodePath.empty()) && sim.ZPayload().empty()) {
    std::cerr << "kelvor-printer-sim: the " << config.model << " prints no Z reduction barcode\n";
    return 1;
  }
  if (!zPayloadPath.empty() && !WriteBytes(zPayloadPath, sim.ZPayload())) {
    std::cerr << "kelvor-printer-sim: cannot write " << zPayloadPath << "\n";
    return 1;
  }
  if (!zBarcodePath.empty() && !kelvor::sim::PrintPdf417Png(sim.ZPayload(), zBarcodePath, &error)) {
    std::cerr << "kelvor-printer-sim: cannot print the barcode: " << error << "\n";
    return 1;
  }
  std::cout << sim.DevicePath() << std::endl;

  for (;;) {
    int received = 0;
    if (sigwait(&signals, &received) != 0) continue;
    if (received == SIGUSR1) {
      WriteTraffic(sim, logPath);
      continue;
    }
    break;
  }
  return WriteTraffic(sim, logPath) ? 0 : 1;
}
