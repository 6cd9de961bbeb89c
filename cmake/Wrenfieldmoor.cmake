# Build helpers shared by every folder.
#
# Libraries come in two kinds: headless ones (the logic, linking only Qt Core, Network, Sql and
# Xml) and widget ones. wfm_check_headless() runs once at the end of the top-level list and fails
# the configure step when a headless library reaches Qt Gui or Widgets through any dependency,
# so the linker keeps the logic testable without a display.

add_library(wfm_flags INTERFACE)
target_compile_options(wfm_flags INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_compile_definitions(wfm_flags INTERFACE
    QT_NO_CAST_FROM_BYTEARRAY
    QT_USE_QSTRINGBUILDER
    WFM_VERSION="${PROJECT_VERSION}"
    WFM_VERSION_SHORT="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
target_include_directories(wfm_flags INTERFACE ${PROJECT_SOURCE_DIR}/src)

set_property(GLOBAL PROPERTY WFM_HEADLESS_TARGETS "")

# wfm_add_library(<name> HEADLESS|WIDGETS [DIR <folder>] [DEPENDS <targets...>])
# Takes every .cpp and .h of the folder (not of its sub-folders); a folder without sources
# becomes an interface library, so a subsystem can exist before its code does.
function(wfm_add_library name)
    cmake_parse_arguments(ARG "HEADLESS;WIDGETS" "DIR" "DEPENDS" ${ARGN})
    if(NOT ARG_DIR)
        set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h ${ARG_DIR}/*.qrc)
    list(FILTER sources INCLUDE REGEX ".*\\.(cpp|qrc)$")
    if(sources)
        file(GLOB headers CONFIGURE_DEPENDS ${ARG_DIR}/*.h)
        add_library(${name} STATIC ${sources} ${headers})
        set(scope PUBLIC)
    else()
        add_library(${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_link_libraries(${name} ${scope} wfm_flags ${ARG_DEPENDS})
    if(ARG_HEADLESS)
        target_link_libraries(${name} ${scope} Qt6::Core Qt6::Network Qt6::Sql Qt6::Xml
                              nlohmann_json::nlohmann_json)
        set_property(GLOBAL APPEND PROPERTY WFM_HEADLESS_TARGETS ${name})
    else()
        target_link_libraries(${name} ${scope} Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network
                              Qt6::Sql Qt6::Xml nlohmann_json::nlohmann_json)
    endif()
endfunction()

function(_wfm_collect_links target out)
    set(seen ${${out}})
    if(target IN_LIST seen OR NOT TARGET ${target})
        return()
    endif()
    list(APPEND seen ${target})
    get_target_property(type ${target} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(l ${target} LINK_LIBRARIES)
        if(l)
            list(APPEND links ${l})
        endif()
    endif()
    get_target_property(il ${target} INTERFACE_LINK_LIBRARIES)
    if(il)
        list(APPEND links ${il})
    endif()
    foreach(dep IN LISTS links)
        if(TARGET ${dep})
            _wfm_collect_links(${dep} seen)
        endif()
    endforeach()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(wfm_check_headless)
    get_property(targets GLOBAL PROPERTY WFM_HEADLESS_TARGETS)
    foreach(t IN LISTS targets)
        set(all "")
        _wfm_collect_links(${t} all)
        foreach(forbidden Qt6::Widgets Qt6::Gui)
            if(forbidden IN_LIST all)
                message(FATAL_ERROR "${t} is a headless library but reaches ${forbidden}")
            endif()
        endforeach()
    endforeach()
endfunction()

# wfm_test_needs(<targets...>): targets the tests of this build run or start; the target
# wfm_tests builds them all.
function(wfm_test_needs)
    set_property(GLOBAL APPEND PROPERTY WFM_TEST_TARGETS ${ARGN})
endfunction()

# Where the tests lay out their own stack (MariaDB, Apache, runtime). Developers who run several
# build trees at once point them all at one folder, since the stack listens on fixed ports.
set(WFM_TEST_DRIVE_C "${CMAKE_BINARY_DIR}/testroot/c" CACHE PATH "Drive root of the test stack")
option(WFM_TEST_KEEP_STACK "Leave the test stack running after ctest" OFF)

# wfm_add_test(<name> SOURCES <files...> [LIBS <targets...>] [STACK] [TIMEOUT <s>])
# One QtTest program per class. STACK tests run against the shared stack fixture and never in
# parallel with each other; the others run in parallel, each on a drive root, data folder and
# hosts file it makes for itself, whatever the environment says. The time-out (300 s when not
# given) is for a busy machine with two cores; the sanitizer build, several times slower, has
# three times as long.
function(wfm_add_test name)
    cmake_parse_arguments(ARG "STACK" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE wfm_flags wfm_testsupport Qt6::Test ${ARG_LIBS})
    # A test without the stack makes a drive root of its own (tests/support/OwnDriveRoot.cpp).
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:wfm_owndriveroot>)
    if(WFM_FUZZ AND ARG_STACK)
        # The sanitizer build runs the tests that need no stack.
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
        return()
    endif()
    wfm_test_needs(${name})
    add_test(NAME ${name} COMMAND ${name})
    set(env
        "QT_QPA_PLATFORM=offscreen"
        "WFM_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
        "WFM_BINARY_DIR=${PROJECT_BINARY_DIR}")
    if(ARG_STACK)
        list(APPEND env
            "WRENFIELDMOOR_DRIVE_C=${WFM_TEST_DRIVE_C}"
            "WRENFIELDMOOR_HOSTS_FILE=${WFM_TEST_DRIVE_C}/../hosts"
            "WFM_STACK=1")
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED stack RESOURCE_LOCK stack)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    if(WFM_FUZZ)
        math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
    endif()
    # QtTest's own watchdog (five minutes) can span several test functions when the machine is
    # busy: ctest's time-out is the only one.
    math(EXPR _watchdog_ms "${ARG_TIMEOUT} * 1000")
    list(APPEND env "QTEST_FUNCTION_TIMEOUT=${_watchdog_ms}")
    # A test allowed longer starts sooner (ctest starts the costliest first when it has not yet
    # timed them, as in a fresh clone), so that a long one does not run alone at the end.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT}
                         COST ${ARG_TIMEOUT})
endfunction()

# Precompiled headers: every target that compiles against wfm_flags and Qt Core (the tests'
# <QtTest> brings all of Qt Core) gets Qt Core's headers from one precompiled header instead of
# parsing them in each source. It is made without the macros of the targets that use it (the test
# library's, Widgets'), which Qt Core's headers do not read, so that one header serves them all:
# clang accepts macros on the command line that the header lacks, and gcc those the header does
# not read. A precompiled header hides a missing include: the sanitizer build (scripts/build-fuzz),
# which checks that each source compiles alone, uses none.
option(WFM_PCH "Precompile Qt Core's headers once for every target" ON)

function(_wfm_all_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        _wfm_all_targets(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# wfm_use_pch(): once, at the end of the top-level list, when every target exists.
function(wfm_use_pch)
    if(NOT WFM_PCH)
        return()
    endif()
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wfm_pch.cpp CONTENT "")
    add_library(wfm_pch OBJECT ${CMAKE_BINARY_DIR}/wfm_pch.cpp)
    target_link_libraries(wfm_pch PRIVATE wfm_flags Qt6::Core)
    target_precompile_headers(wfm_pch PRIVATE <QtCore>)
    _wfm_all_targets(${PROJECT_SOURCE_DIR} targets)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" OR t STREQUAL "wfm_pch")
            continue()
        endif()
        set(all "")
        _wfm_collect_links(${t} all)
        if(NOT "wfm_flags" IN_LIST all OR NOT "Qt6::Core" IN_LIST all)
            continue()
        endif()
        set_property(TARGET ${t} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM wfm_pch)
        add_dependencies(${t} wfm_pch)
    endforeach()
endfunction()

# wfm_lean_moc(): once, after Qt is found. AUTOMOC runs moc through cmake/moc-lean.in, which
# leaves out the compiler's own include folders: the files moc writes are the same, at a fifth of
# its time (it had read the C++ library and the system headers for each of a hundred sources).
function(wfm_lean_moc)
    set(real "")
    foreach(p IMPORTED_LOCATION_${CMAKE_BUILD_TYPE} IMPORTED_LOCATION_RELWITHDEBINFO
              IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION)
        string(TOUPPER "${p}" p)
        get_target_property(real Qt6::moc ${p})
        if(real)
            break()
        endif()
    endforeach()
    if(NOT real)
        message(FATAL_ERROR "moc not found in Qt6::moc")
    endif()
    set(_wfm_moc_real "${real}")
    set(_wfm_moc_implicit "")
    foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
        string(APPEND _wfm_moc_implicit " \"${dir}\"")
    endforeach()
    configure_file(${PROJECT_SOURCE_DIR}/cmake/moc-lean.in ${CMAKE_BINARY_DIR}/moc-lean @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
    get_target_property(configs Qt6::moc IMPORTED_CONFIGURATIONS)
    foreach(c IN LISTS configs)
        set_property(TARGET Qt6::moc PROPERTY IMPORTED_LOCATION_${c} ${CMAKE_BINARY_DIR}/moc-lean)
    endforeach()
    set_property(TARGET Qt6::moc PROPERTY IMPORTED_LOCATION ${CMAKE_BINARY_DIR}/moc-lean)
endfunction()
