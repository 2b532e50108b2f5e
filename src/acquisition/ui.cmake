target_sources(durax_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cycles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/measurement_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_display.cpp)
