// kelvor-echo-peer: the other end of a serial line that sends back every byte
// it receives, on a pseudo-terminal.
//
// Prints the device to open as the first line of its output, then echoes
// until SIGTERM, SIGINT or SIGHUP, whatever the line's rate and framing. The
// line is raw, so the terminal itself neither echoes nor changes a byte.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

volatile sig_atomic_t gStop = 0;

void OnStop(int) { gStop = 1; }

int Fail(const char* what) {
  std::fprintf(stderr, "kelvor-echo-peer: %s: %s\n", what, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s\n", argv[0]);
    return 2;
  }
  // The stop signals are let through only while the loop waits in ppoll, so
  // none falls between the check of gStop and the wait.
  sigset_t stops, waiting;
  sigemptyset(&stops);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, number);
  sigprocmask(SIG_BLOCK, &stops, &waiting);
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);

  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return Fail("posix_openpt");
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) return Fail("grantpt");
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) return Fail("ptsname_r");
  // Held open for the peer's whole life: the master then never sees the
  // hang-up of the last close when the other side closes the port, and the
  // raw settings stay until that side sets its own.
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return Fail("open of the slave");
  termios raw{};
  if (::tcgetattr(slave, &raw) != 0) return Fail("tcgetattr");
  ::cfmakeraw(&raw);
  if (::tcsetattr(slave, TCSANOW, &raw) != 0) return Fail("tcsetattr");
  int flags = ::fcntl(master, F_GETFL);
  if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) return Fail("fcntl");
  std::printf("%s\n", name);
  std::fflush(stdout);

  // What was read and not yet written back: while some is left, the peer
  // waits for room on the line rather than for more input.
  char buffer[4096];
  size_t from = 0, to = 0;
  while (!gStop) {
    pollfd line{master, static_cast<short>(from < to ? POLLOUT : POLLIN), 0};
    int ready = ::ppoll(&line, 1, nullptr, &waiting);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Fail("ppoll");
    }
    ssize_t n = 0;
    if (line.revents & POLLOUT) {
      n = ::write(master, buffer + from, to - from);
      if (n > 0) from += static_cast<size_t>(n);
      if (from == to) from = to = 0;
    } else if (line.revents & POLLIN) {
      n = ::read(master, buffer, sizeof buffer);
      if (n > 0) to = static_cast<size_t>(n);
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) return Fail("read or write");
    if ((n < 0 && errno == EIO) || (n == 0 && (line.revents & (POLLHUP | POLLERR)))) {
      // A hang-up: the kept slave descriptor should make it impossible; do not spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return 0;
}
