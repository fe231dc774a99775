# Release signing tool (never shipped, never run by the application).
add_executable(quarrow-sign ${CMAKE_CURRENT_LIST_DIR}/tools/quarrow_sign.cpp)
target_link_libraries(quarrow-sign PRIVATE qk_updater)
