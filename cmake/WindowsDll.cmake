# KOVA.dll for 32-bit (i686) or 64-bit (x86_64) Windows hosts, with an import
# library for MinGW hosts (libKOVA.dll.a) and one for MSVC hosts (KOVA.lib).
# The GCC runtime is linked in, so the DLL needs nothing but Windows' own DLLs.
if(NOT MINGW)
  message(FATAL_ERROR "KOVA.dll is built with MinGW-w64: use the "
                      "windows-i686 or windows-x86_64 preset")
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4
   AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  set(KOVA_WINDOWS_ARCH i686)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8
       AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(KOVA_WINDOWS_ARCH x86_64)
else()
  message(FATAL_ERROR "KOVA.dll is built for i686 or x86_64 Windows, not "
                      "${CMAKE_SYSTEM_PROCESSOR}")
endif()

# The exports are listed once, in src/api/KOVA.def, in the form of the 32-bit
# DLL: name@bytes for a __stdcall function, "name@bytes == decorated" for the
# one exported under an MSVC-decorated C++ name. From it come three
# module-definition files for each architecture:
#  - the DLL's own: on i686 the list as it is, linked with --kill-at, which
#    exports plain names; on x86_64, where symbols carry no @bytes, the plain
#    names, and the decorated entry under both its 32-bit name (so that a host
#    ported from 32 bits finds every entry point by the same strings) and
#    MSVC x64's name for the same declaration.
#  - MinGW's import library: maps the compiler's symbol of every declaration
#    in kova.h to its exported name.
#  - MSVC's import library: llvm-dlltool reads "symbol == name" as an alias of
#    another export rather than as the name to import, so the decorated name
#    is imported as itself and kova.h has the MSVC linker resolve the
#    declaration to it.
set(KOVA_DEF_FILE ${PROJECT_SOURCE_DIR}/src/api/KOVA.def)
set(KOVA_X64_NAME_DeleteNeuron "?DeleteNeuron@@YAHPEADH@Z")

file(STRINGS ${KOVA_DEF_FILE} kova_entries REGEX "^[ \t]+[^ \t;]")
# On i686 every entry point that returns a double is exported through its
# stub of src/api/windows/x87_boundary.cpp, listed in x87_returns.inc.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/kova.h kova_double_entries
     REGEX "^KOVA_API double KOVA_CALL [A-Za-z0-9_]+\\(")
list(TRANSFORM kova_double_entries
     REPLACE "^KOVA_API double KOVA_CALL ([A-Za-z0-9_]+)\\(.*$" "\\1")
set(kova_x87_returns "")
set(kova_dll_exports "")
set(kova_mingw_imports "")
set(kova_msvc_imports "")
foreach(entry IN LISTS kova_entries)
  string(STRIP "${entry}" entry)
  if(NOT entry MATCHES "^(([A-Za-z0-9_]+)@[0-9]+)( == (\\?[^ \t]+))?$")
    message(FATAL_ERROR "${KOVA_DEF_FILE}: cannot read the entry '${entry}'")
  endif()
  set(symbol ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  set(decorated ${CMAKE_MATCH_4})
  if(KOVA_WINDOWS_ARCH STREQUAL i686 AND name IN_LIST kova_double_entries)
    string(REGEX REPLACE "^.*@" "" bytes "${symbol}")
    set(dll_lines "${symbol} = X87Return_${symbol}")
    set(mingw_line "${entry}")
    set(msvc_line "${symbol}")
    string(APPEND kova_x87_returns "KOVA_X87_RETURN(${name}, ${bytes})\n")
  elseif(KOVA_WINDOWS_ARCH STREQUAL i686)
    set(dll_lines "${entry}")
    set(mingw_line "${entry}")
    set(msvc_line "${symbol}")
    if(decorated)
      set(msvc_line "${decorated}")
    endif()
  elseif(NOT decorated)
    set(dll_lines "${name}")
    set(mingw_line "${name}")
    set(msvc_line "${name}")
  else()
    set(decorated64 "${KOVA_X64_NAME_${name}}")
    if(NOT decorated64)
      message(FATAL_ERROR "${KOVA_DEF_FILE}: no MSVC x64 name for ${name}")
    endif()
    set(dll_lines "${decorated} = ${name}\n  ${decorated64} = ${name}")
    set(mingw_line "${name} == ${decorated64}")
    set(msvc_line "${decorated64}")
  endif()
  string(APPEND kova_dll_exports "  ${dll_lines}\n")
  string(APPEND kova_mingw_imports "  ${mingw_line}\n")
  string(APPEND kova_msvc_imports "  ${msvc_line}\n")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${KOVA_DEF_FILE})

set(kova_def_header "; Made from src/api/KOVA.def for ${KOVA_WINDOWS_ARCH}
LIBRARY KOVA.dll
EXPORTS
")
set(KOVA_DLL_DEF_FILE ${PROJECT_BINARY_DIR}/KOVA.def)
set(kova_mingw_def ${PROJECT_BINARY_DIR}/KOVA-mingw.def)
set(kova_msvc_def ${PROJECT_BINARY_DIR}/KOVA-msvc.def)
file(GENERATE OUTPUT ${KOVA_DLL_DEF_FILE}
     CONTENT "${kova_def_header}${kova_dll_exports}")
file(GENERATE OUTPUT ${kova_mingw_def}
     CONTENT "${kova_def_header}${kova_mingw_imports}")
file(GENERATE OUTPUT ${kova_msvc_def}
     CONTENT "${kova_def_header}${kova_msvc_imports}")

set(KOVA_DLL_DIR ${PROJECT_BINARY_DIR}/bin)
target_sources(kova PRIVATE src/api/windows/dll_main.cpp
               src/api/windows/locks.cpp src/api/windows/runtime.cpp
               ${KOVA_DLL_DEF_FILE})
if(KOVA_WINDOWS_ARCH STREQUAL i686)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/x87/api/x87_returns.inc
       CONTENT "${kova_x87_returns}")
  target_sources(kova PRIVATE src/api/windows/x87_boundary.cpp)
  target_include_directories(kova PRIVATE ${PROJECT_BINARY_DIR}/x87)
endif()
target_link_options(kova PRIVATE -static -static-libgcc -static-libstdc++)
if(KOVA_WINDOWS_ARCH STREQUAL i686)
  target_link_options(kova PRIVATE -Wl,--kill-at)
endif()
set_target_properties(kova PROPERTIES
  OUTPUT_NAME KOVA
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${KOVA_DLL_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${KOVA_DLL_DIR})

# The linker's own import library would name the symbols as exported, which
# on i686 no compiler references for a __stdcall function; the dlltools
# import every symbol a host compiled against kova.h references.
find_program(KOVA_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
if(KOVA_WINDOWS_ARCH STREQUAL i686)
  set(kova_llvm_machine i386)
else()
  set(kova_llvm_machine i386:x86-64)
endif()
set_property(TARGET kova APPEND PROPERTY LINK_DEPENDS ${kova_mingw_def}
             ${kova_msvc_def})
add_custom_command(TARGET kova POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} -k -D KOVA.dll -d ${kova_mingw_def}
          -l $<TARGET_LINKER_FILE:kova>
  COMMAND ${KOVA_LLVM_DLLTOOL} -m ${kova_llvm_machine} -k -D KOVA.dll
          -d ${kova_msvc_def} -l ${KOVA_DLL_DIR}/KOVA.lib
  BYPRODUCTS ${KOVA_DLL_DIR}/KOVA.lib
  COMMENT "Writing the import libraries libKOVA.dll.a and KOVA.lib")
