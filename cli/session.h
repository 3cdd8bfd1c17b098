// The session of one kelvor process: the global --port/--model or --image
// options, and running one command between Open and Close.
#pragma once

#include <functional>
#include <string>

namespace kelvor::cli {

struct SessionOptions {
  std::string port;   // a serial port name such as COM1
  std::string model;  // a model name such as QT510
  std::string image;  // a memory-image file
};

SessionOptions& GlobalSessionOptions();

// Opens the session the options ask for (none when neither --port nor
// --image is given), runs `command`, closes, and ends the process with a
// non-zero status when Open or the command failed. `command` prints what it
// did and returns its export's result.
void RunInSession(const std::function<int()>& command);

// Prints "NAME: RESULT" and returns the result.
int Report(const char* name, int result);

// Prints "file: PATH" (the system's form) of a file the library produced,
// when `path` names one that exists.
void PrintFile(const std::string& path);

}  // namespace kelvor::cli
