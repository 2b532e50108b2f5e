durax_add_panel_test(tst_connection ${CMAKE_CURRENT_SOURCE_DIR}/tst_connection.cpp)
