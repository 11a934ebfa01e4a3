# Builds every target under AddressSanitizer and UndefinedBehaviorSanitizer,
# stopping at the first report, with the coverage instrumentation that
# libFuzzer steers by. Clang only.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KOVA_SANITIZE needs clang (CMAKE_CXX_COMPILER=clang++)")
endif()

set(KOVA_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(${KOVA_SANITIZERS} -fno-omit-frame-pointer
  -fsanitize=fuzzer-no-link)
# The sanitizer runtime is linked as a shared library, so that libkova links
# with -Wl,--no-undefined and shares one runtime with the test programs.
add_link_options(${KOVA_SANITIZERS} -shared-libsan)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
  OUTPUT_VARIABLE KOVA_SANITIZER_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
list(APPEND CMAKE_BUILD_RPATH ${KOVA_SANITIZER_RUNTIME_DIR})
