target_sources(durax_shell PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/hardware_model.cpp)
