# durax_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One Qt Test executable, run headless by CTest. Tests find the simulator
# through DURAX_SIM and the build folder through DURAX_BUILD_DIR.
function(durax_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DURAX_SIM=$<TARGET_FILE:durax-tb-sim>;DURAX_BUILD_DIR=${CMAKE_BINARY_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  if(TARGET durax-tb-sim)
    add_dependencies(${name} durax-tb-sim)
  endif()
endfunction()

# durax_test_per_transport(<name>): runs test <name> once over TCP (as <name>)
# and once over a pty (as <name>_pty), side by side; the test body reads
# DURAX_TRANSPORTS to pick its rows.
function(durax_test_per_transport name)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT DURAX_TRANSPORTS=tcp)
  add_test(NAME ${name}_pty COMMAND ${name})
  get_test_property(${name} ENVIRONMENT env)
  get_test_property(${name} TIMEOUT timeout)
  string(REPLACE "DURAX_TRANSPORTS=tcp" "DURAX_TRANSPORTS=pty" env "${env}")
  set_tests_properties(${name}_pty PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${timeout})
endfunction()
