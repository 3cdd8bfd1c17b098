# The settings of the Windows build (included by CMakeLists.txt when
# cross-building with cmake/mingw-i686.cmake or cmake/mingw-x86_64.cmake),
# which builds the same core on the Win32 backend of src/platform/ as
# Kelvor.dll, with the stand-ins as DLLs, kelvor.exe and the programs that run
# under Wine. The printer simulator and the Linux test programs stay with the
# Linux build.

# mbed TLS from Debian's own source of the version the Linux build uses
# (scripts/lib/mbedtls-source fetches it), built here as a static library.
set(KELVOR_MBEDTLS_SOURCE "${CMAKE_SOURCE_DIR}/build/src/mbedtls" CACHE PATH
    "mbed TLS source tree for the Windows build")
if(NOT EXISTS ${KELVOR_MBEDTLS_SOURCE}/include/mbedtls/rsa.h)
  message(FATAL_ERROR "No mbed TLS source in ${KELVOR_MBEDTLS_SOURCE}: run scripts/lib/mbedtls-source first")
endif()
set(ENABLE_PROGRAMS OFF CACHE BOOL "" FORCE)
set(ENABLE_TESTING OFF CACHE BOOL "" FORCE)
set(USE_SHARED_MBEDTLS_LIBRARY OFF CACHE BOOL "" FORCE)
set(USE_STATIC_MBEDTLS_LIBRARY ON CACHE BOOL "" FORCE)
set(MBEDTLS_FATAL_WARNINGS OFF CACHE BOOL "" FORCE)
set(INSTALL_MBEDTLS_HEADERS OFF CACHE BOOL "" FORCE)
# Its project() names no version, which is the new behaviour's business.
set(CMAKE_POLICY_DEFAULT_CMP0048 NEW)
# Added before the project's warning options, which are not mbed TLS's.
add_subdirectory(${KELVOR_MBEDTLS_SOURCE} ${CMAKE_BINARY_DIR}/mbedtls EXCLUDE_FROM_ALL)

add_compile_options(-Wall -Wextra)
if(KELVOR_WERROR)
  add_compile_options(-Werror)
endif()
# Windows 7 and later; the ANSI calls, as the library's texts are Windows-1252.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
# Every DLL and program carries its C and C++ runtime and the thread library
# inside: nothing of mingw needs to lie beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# CLI11, header-only, for kelvor.exe: Debian's headers (libcli11-dev) through
# a folder that holds them alone, so that no other header of the Linux system
# reaches the cross compiler.
set(KELVOR_CLI11_INCLUDE ${CMAKE_BINARY_DIR}/cli11-include)
if(NOT EXISTS /usr/include/CLI/CLI.hpp)
  message(FATAL_ERROR "No CLI11 in /usr/include/CLI: install libcli11-dev")
endif()
file(MAKE_DIRECTORY ${KELVOR_CLI11_INCLUDE})
file(CREATE_LINK /usr/include/CLI ${KELVOR_CLI11_INCLUDE}/CLI SYMBOLIC)

# The version resources of Kelvor.dll and kelvor.exe.
include(${CMAKE_CURRENT_LIST_DIR}/version-resource.cmake)
