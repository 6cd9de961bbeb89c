# The sanitizer build: -DWFM_FUZZ=ON with clang (Debian's clang-14 and libfuzzer-14-dev), in a
# build folder of its own (scripts/build-fuzz uses build-fuzz/). Everything is compiled with
# AddressSanitizer and UndefinedBehaviorSanitizer and instrumented for libFuzzer's coverage; the
# fuzz targets of fuzz/ are built, and of the unit tests only those that need no stack are
# registered with ctest (the stack tests are built only when asked for by name). The normal
# build is unchanged when the option is off.
option(WFM_FUZZ "Build with ASan and UBSan for clang: the fuzz targets and the unit tests" OFF)

if(WFM_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "WFM_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-14)")
    endif()
    set(WFM_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
                       -fno-omit-frame-pointer)
    add_compile_options(${WFM_SANITIZERS} -fsanitize=fuzzer-no-link)
    add_link_options(${WFM_SANITIZERS})
endif()
