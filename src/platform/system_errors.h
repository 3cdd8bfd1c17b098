// The system errors that the library sets itself, named, so that the core can
// set and compare them on every system: errno values on POSIX, the matching
// Win32 error codes on Windows. (The values are spelled out, so that the core
// needs no system header for them; the Win32 backend checks them against the
// system's names.)
#pragma once

#if !defined(_WIN32)
#include <cerrno>
#endif

namespace kelvor {

#if defined(_WIN32)
inline constexpr int kErrorNotFound = 2;            // ERROR_FILE_NOT_FOUND
inline constexpr int kErrorAccessDenied = 5;        // ERROR_ACCESS_DENIED
inline constexpr int kErrorInUse = 32;              // ERROR_SHARING_VIOLATION
inline constexpr int kErrorInvalidArgument = 87;    // ERROR_INVALID_PARAMETER
inline constexpr int kErrorNameTooLong = 206;       // ERROR_FILENAME_EXCED_RANGE
inline constexpr int kErrorFileTooLarge = 223;      // ERROR_FILE_TOO_LARGE
inline constexpr int kErrorLinkInPlace = 1921;      // ERROR_CANT_RESOLVE_FILENAME
// Opening a folder as a file: the system's own answer to it.
inline constexpr int kErrorIsFolder = kErrorAccessDenied;
#else
inline constexpr int kErrorNotFound = ENOENT;
inline constexpr int kErrorAccessDenied = EACCES;
inline constexpr int kErrorInUse = EBUSY;
inline constexpr int kErrorInvalidArgument = EINVAL;
inline constexpr int kErrorNameTooLong = ENAMETOOLONG;
inline constexpr int kErrorFileTooLarge = EFBIG;
inline constexpr int kErrorLinkInPlace = ELOOP;
inline constexpr int kErrorIsFolder = EISDIR;
#endif

}  // namespace kelvor
