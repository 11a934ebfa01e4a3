# Builds every target under the sanitizers, stopping at the first report:
# AddressSanitizer and UndefinedBehaviorSanitizer with the coverage
# instrumentation that libFuzzer steers by (KOVA_SANITIZE), or
# ThreadSanitizer (KOVA_SANITIZE_THREADS). Clang only.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the sanitizers need clang (CMAKE_CXX_COMPILER=clang++)")
endif()
if(KOVA_SANITIZE AND KOVA_SANITIZE_THREADS)
  message(FATAL_ERROR "ThreadSanitizer does not combine with AddressSanitizer")
endif()

if(KOVA_SANITIZE)
  set(KOVA_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(-fsanitize=fuzzer-no-link)
  # The runtime is linked as a shared library, so that libkova links with
  # -Wl,--no-undefined and shares one runtime with the test programs.
  add_link_options(${KOVA_SANITIZERS} -shared-libsan)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
    OUTPUT_VARIABLE KOVA_SANITIZER_RUNTIME_DIR
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND CMAKE_BUILD_RPATH ${KOVA_SANITIZER_RUNTIME_DIR})
else()
  # ThreadSanitizer's runtime works only linked into the program, so libkova
  # leaves its symbols to the program to define.
  set(KOVA_SANITIZERS -fsanitize=thread)
  add_link_options(${KOVA_SANITIZERS})
endif()
add_compile_options(${KOVA_SANITIZERS} -fno-omit-frame-pointer)
