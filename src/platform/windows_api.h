// The Win32 API for the Win32 backend's own files, never for the core: the
// system's header names its ANSI calls by macros (CopyFile, DeleteFile,
// ReplaceFile, LoadLibrary) that would rename the Env's members of the same
// names. They are undone here; the backend calls the "A" forms by their names.
#pragma once

#if !defined(WIN32_LEAN_AND_MEAN)
#define WIN32_LEAN_AND_MEAN
#endif
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#if !defined(_WIN32_WINNT)
#define _WIN32_WINNT 0x0601  // Windows 7
#endif

#include <windows.h>

#undef CopyFile
#undef DeleteFile
#undef ReplaceFile
#undef LoadLibrary
