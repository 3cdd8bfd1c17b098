// The file copy of every Env, made of the Env's own file operations, so that a
// test Env's faults reach each step of it.
#pragma once

namespace kelvor {

class Env;

// Copies `from` to `to` through `env`: the target is opened as a new file
// (FileMode::kCreateAlways with `overwrite`, which removes an existing one,
// else kCreateNew) and filled in pieces. A target that cannot be opened (a link
// at its name fails with kErrorLinkInPlace) is left as it is. A copy that fails
// after the target was opened deletes the target, so that no cut-short file is
// left under its name; LastError() keeps the error of the step that failed. A
// copy of a file onto itself (under any of its names) fails with kErrorInUse
// (platform/system_errors.h) and leaves it as it was.
bool CopyFileThrough(Env& env, const char* from, const char* to, bool overwrite);

}  // namespace kelvor
