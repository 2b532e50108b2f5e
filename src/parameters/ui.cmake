target_sources(durax_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/parameter_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hardware_info_file.cpp)
