# Widgets, panels, graphs, pop-ups and the small kits on top of them.
# qcustomplot.h is included by graph.cpp only.
add_library(durax_platform STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/ui.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/graph.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/popup.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/combo.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/util.cpp)
target_include_directories(durax_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(durax_platform PUBLIC
  durax_events durax_ini Qt6::Widgets Qt6::UiTools Qt6::PrintSupport QCustomPlotQt6::QCustomPlotQt6)
