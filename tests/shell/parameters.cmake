durax_add_panel_test(tst_parameters ${CMAKE_CURRENT_SOURCE_DIR}/tst_parameters.cpp)
