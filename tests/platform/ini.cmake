durax_add_test(tst_ini SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_ini.cpp LIBS durax_ini)
