# The virtual sensor: plain C++ and POSIX, no Qt, so it starts fast in tests.
add_executable(durax-tb-sim
  ${CMAKE_CURRENT_LIST_DIR}/sim/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim/request_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim/sensor.cpp)
target_include_directories(durax-tb-sim PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sim)
target_link_libraries(durax-tb-sim PRIVATE durax_wire)
set_target_properties(durax-tb-sim PROPERTIES AUTOMOC OFF)
