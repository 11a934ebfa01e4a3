# KOVA.dll for 32-bit Windows hosts, with an import library for MinGW hosts
# (libKOVA.dll.a) and one for MSVC hosts (KOVA.lib), all three made from
# src/api/KOVA.def, the one list of exports. The GCC runtime is linked in, so
# the DLL needs nothing but Windows' own DLLs.
set(KOVA_DEF_FILE ${PROJECT_SOURCE_DIR}/src/api/KOVA.def)
set(KOVA_DLL_DIR ${PROJECT_BINARY_DIR}/bin)

target_sources(kova PRIVATE src/api/dll_main.cpp src/api/locks_windows.cpp
               ${KOVA_DEF_FILE})
target_link_options(kova PRIVATE -Wl,--kill-at -static -static-libgcc
                    -static-libstdc++)
set_target_properties(kova PROPERTIES
  OUTPUT_NAME KOVA
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${KOVA_DLL_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${KOVA_DLL_DIR})

# llvm-dlltool reads "symbol == name" as an alias of another export rather
# than as the name to import, so it is given the decorated name itself.
file(READ ${KOVA_DEF_FILE} kova_exports)
string(REGEX REPLACE "[A-Za-z0-9_]+@[0-9]+ == (\\?[^ \t\r\n]+)" "\\1"
       kova_exports "${kova_exports}")
set(KOVA_MSVC_DEF_FILE ${PROJECT_BINARY_DIR}/KOVA-msvc.def)
file(GENERATE OUTPUT ${KOVA_MSVC_DEF_FILE} CONTENT "${kova_exports}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${KOVA_DEF_FILE})

# With --kill-at the linker's own import library names the symbols without
# their @bytes, which no compiler references for a __stdcall function; the
# dlltools keep the decorated symbols and import them under the exported names.
find_program(KOVA_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
add_custom_command(TARGET kova POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} -k -D KOVA.dll -d ${KOVA_DEF_FILE}
          -l $<TARGET_LINKER_FILE:kova>
  COMMAND ${KOVA_LLVM_DLLTOOL} -m i386 -k -D KOVA.dll -d ${KOVA_MSVC_DEF_FILE}
          -l ${KOVA_DLL_DIR}/KOVA.lib
  BYPRODUCTS ${KOVA_DLL_DIR}/KOVA.lib
  COMMENT "Writing the import libraries libKOVA.dll.a and KOVA.lib")
