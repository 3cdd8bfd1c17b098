/*
 * Starts a program with fork and execvpe, its two outputs joined to pipes, and gathers both until
 * each reaches its end. Control goes from making the argument and environment arrays, through the
 * pipes and the fork, to a poll loop and at last waitpid. The pipes are drained before the wait,
 * since a child blocked on a full pipe would never exit.
 */
#include "support/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kelvor::testing {
namespace {

// This process's environment with each of `settings` ("NAME=value") in the
// place of the setting of its name, or added.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& settings) {
  std::vector<std::string> all;
  for (char** e = environ; *e; ++e) all.emplace_back(*e);
  for (const std::string& setting : settings) {
    // The '=' stays in the name, so that "PATH=" does not match "PATHEXT=x". Each setting must
    // contain one.
    std::string name = setting.substr(0, setting.find('=') + 1);
    auto same = std::find_if(all.begin(), all.end(), [&](const std::string& e) { return e.starts_with(name); });
    if (same != all.end())
      *same = setting;
    else
      all.push_back(setting);
  }
  return all;
}

// The pointers borrow from `texts`, which must stay alive and unchanged until exec. The null ends
// the array, as exec requires.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& t : texts) pointers.push_back(const_cast<char*>(t.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Call it before any close, which could overwrite errno. The status stays -1.
CommandResult Failed(const char* step) {
  CommandResult result;
  result.err = std::string(step) + ": " + std::strerror(errno);
  return result;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  if (argv.empty()) return {};
  // All that the child needs is made before the fork: in a program with
  // threads, the child may take no lock (malloc's, the environment's) before
  // it runs the program.
  std::vector<std::string> settings = EnvironmentWith(environment);
  std::vector<char*> args = Pointers(argv), variables = Pointers(settings);
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return Failed("pipe2");
  if (::pipe2(err, O_CLOEXEC) != 0) {
    CommandResult result = Failed("pipe2");
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    CommandResult result = Failed("fork");
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    return result;
  }
  // The copies that dup2 makes lack the close-on-exec flag, so they outlive the exec while the
  // pipes' own descriptors close. If the exec fails, _exit skips the parent's exit handlers and
  // buffered output, and the caller sees status 127.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execvpe(args[0], args.data(), variables.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  CommandResult result;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips a negative descriptor, so the other pipe can still be awaited.
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      }
    }
  }
  // Descriptors are still open here only when poll failed.
  for (const pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  result.status = waited == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace kelvor::testing
