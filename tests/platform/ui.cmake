# Tests of the widget layer; each builds its own small form (testform.h).
durax_add_test(tst_ui SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_ui.cpp LIBS durax_platform)
durax_add_test(tst_graph SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_graph.cpp LIBS durax_platform)
durax_add_test(tst_kits SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_kits.cpp LIBS durax_platform)
durax_add_test(tst_paths SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_paths.cpp LIBS durax_platform)
durax_add_test(tst_indicators SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_indicators.cpp LIBS durax_platform)
