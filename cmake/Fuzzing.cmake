# The sanitizer build: -DWFM_FUZZ=ON with clang (Debian's clang-14 and libfuzzer-14-dev), in a
# build folder of its own (scripts/build-fuzz uses build-fuzz/). Everything is compiled with
# AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz targets of fuzz/ are built, and of
# the unit tests only those that need no stack are registered with ctest (the stack tests are
# built only when asked for by name). The normal build is unchanged when the option is off.
option(WFM_FUZZ "Build with ASan and UBSan for clang: the fuzz targets and the unit tests" OFF)
# libFuzzer's coverage instrumentation is what guides a fuzzing run (bench/fuzz turns it on). The
# tests and the run of every seed once need none of it: it finds no fault, and code that compares
# much runs up to twice as long with it (the scrubbing tests).
option(WFM_FUZZ_COVERAGE "Instrument for libFuzzer's coverage (WFM_FUZZ)" ON)

if(WFM_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "WFM_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-14)")
    endif()
    set(WFM_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
                       -fno-omit-frame-pointer)
    add_compile_options(${WFM_SANITIZERS})
    if(WFM_FUZZ_COVERAGE)
        add_compile_options(-fsanitize=fuzzer-no-link)
    endif()
    add_link_options(${WFM_SANITIZERS})
endif()
