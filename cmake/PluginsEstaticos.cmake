# ecf_plugins_estaticos(<target>): the Qt plugins a program needs, for a
# static Qt 5 on Windows (see src/PluginsEstaticos.cpp). The source goes into
# each program, not into the shared library: an object nothing refers to is
# left out of a static library's link, and its plugins with it.
function(ecf_plugins_estaticos alvo)
    if(NOT WIN32 OR NOT QT_VERSION_MAJOR EQUAL 5)
        return()
    endif()
    get_target_property(tipo Qt5::Core TYPE)
    if(NOT tipo STREQUAL "STATIC_LIBRARY")
        return()
    endif()
    target_sources(${alvo} PRIVATE ${PROJECT_SOURCE_DIR}/src/PluginsEstaticos.cpp)
    target_link_libraries(${alvo} PRIVATE
        Qt5::QWindowsIntegrationPlugin Qt5::QWindowsVistaStylePlugin Qt5::QGifPlugin Qt5::QJpegPlugin)
endfunction()
