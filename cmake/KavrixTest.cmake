# The shared description archives that tests/fixtures/np_dat builds (see its README.md); every test
# gets their paths as KAVRIX_NP_DAT and KAVRIX_CONFIGS_DAT, and the folder of np.dat's members as
# KAVRIX_NP_DAT_SOURCES.
set(KAVRIX_FIXTURE_DIR ${PROJECT_BINARY_DIR}/fixtures)
set(KAVRIX_NP_DAT_SOURCES ${PROJECT_SOURCE_DIR}/tests/fixtures/np_dat/np)
set(KAVRIX_NP_DAT ${KAVRIX_FIXTURE_DIR}/np.dat)
set(KAVRIX_CONFIGS_DAT ${KAVRIX_FIXTURE_DIR}/configs.dat)
# np.dat with a main unit of many more parameters, for the end-to-end run on a large network.
set(KAVRIX_LARGE_NP_DAT ${KAVRIX_FIXTURE_DIR}/np_large.dat)
set(KAVRIX_LARGE_NP_DAT_UNITS 5000)
# The standard MIB modules from npm (tests/fixtures/standard_mibs); tests that load generated MIB
# modules add the target standard_mibs to their dependencies.
set(KAVRIX_STANDARD_MIBS_PREFIX ${KAVRIX_FIXTURE_DIR}/npm)
set(KAVRIX_STANDARD_MIBS ${KAVRIX_STANDARD_MIBS_PREFIX}/node_modules/net-snmp/lib/mibs)

# kavrix_add_qtest(<name> SOURCES <files...> LIBS <targets...> [RUN_SERIAL] [TIMEOUT <s>])
# Builds one QtTest executable and registers it with CTest.
function(kavrix_add_qtest name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    KAVRIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KAVRIX_TOOLS_DIR="${PROJECT_SOURCE_DIR}/tests/tools"
    KAVRIX_NP_DAT="${KAVRIX_NP_DAT}"
    KAVRIX_CONFIGS_DAT="${KAVRIX_CONFIGS_DAT}"
    KAVRIX_NP_DAT_SOURCES="${KAVRIX_NP_DAT_SOURCES}"
    KAVRIX_STANDARD_MIBS="${KAVRIX_STANDARD_MIBS}")
  add_dependencies(${name} np_dat_fixture)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # The sanitizer options are put in front of what the environment holds, so that a developer's
  # own options stay and win where both name the same flag.
  # A test allowed longer is started earlier, so that a parallel run on a fresh build, which has no
  # measured times yet, does not end waiting for a long test started last.
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    COST ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    ENVIRONMENT_MODIFICATION
      "ASAN_OPTIONS=string_prepend:detect_leaks=0:abort_on_error=1:;UBSAN_OPTIONS=string_prepend:print_stacktrace=1:")
  if(ARG_RUN_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
