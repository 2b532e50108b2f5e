target_sources(durax_shell PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/connection.cpp ${CMAKE_CURRENT_SOURCE_DIR}/help.cpp)
