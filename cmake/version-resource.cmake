# The version resource (windows/version.rc.in) of the Windows build's DLL and
# programs: the project's version, its name, the target's description, the
# copyright holder and licence of debian/copyright.
#
#   kelvor_version_resource(TARGET DESCRIPTION)
#
# attaches one to TARGET, whose file name it takes from the target's
# OUTPUT_NAME (or its name) and kind. Kelvor.dll and kelvor.exe get theirs at
# the end of the top folder's configuration, once every target is there.
# The version goes into kelvor-version.txt of the build folder too, where the
# release script reads it.

set(KELVOR_RC_COMPANY "the Kelvor developers")
set(KELVOR_RC_COPYRIGHT "Copyright 2026 the Kelvor developers; Expat licence")
file(WRITE ${CMAKE_BINARY_DIR}/kelvor-version.txt "${PROJECT_VERSION}\n")

function(kelvor_version_resource target description)
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    set(KELVOR_RC_FILE_TYPE VFT_DLL)
    set(suffix .dll)
  elseif(type STREQUAL "EXECUTABLE")
    set(KELVOR_RC_FILE_TYPE VFT_APP)
    set(suffix .exe)
  else()
    message(FATAL_ERROR "kelvor_version_resource: ${target} is neither a DLL nor a program")
  endif()
  # The resource compiler takes the numeric version as four numbers.
  set(KELVOR_RC_VERSION "")
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(number ${PROJECT_VERSION_${part}})
    if(NOT number MATCHES "^[0-9]+$")
      set(number 0)
    endif()
    list(APPEND KELVOR_RC_VERSION ${number})
  endforeach()
  list(JOIN KELVOR_RC_VERSION "," KELVOR_RC_VERSION)
  set(KELVOR_RC_DESCRIPTION ${description})
  set(KELVOR_RC_INTERNAL_NAME ${name})
  set(KELVOR_RC_FILE_NAME ${name}${suffix})
  set(script ${CMAKE_BINARY_DIR}/version-resources/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/windows/version.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
endfunction()

function(kelvor_version_resources)
  kelvor_version_resource(kelvor "Kelvor library for fiscal printers and their memory images")
  if(TARGET kelvor_cli)
    kelvor_version_resource(kelvor_cli "Kelvor command line for fiscal printers and their memory images")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kelvor_version_resources)
