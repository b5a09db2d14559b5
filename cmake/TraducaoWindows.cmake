# Qt's own Portuguese texts (the boxes' "Sim" and "Não") inside the Windows
# program, so that the .exe and the printer library are all a technician
# copies: a qt.conf built in at :/qt/etc/qt.conf, where Qt looks first, points
# Qt's translations folder at the built-in copy of qtbase_pt_BR.qm.
#
# ECF_TRADUCOES_QT is the folder to take it from; by default, the Qt built
# against. Without the file the program still builds, and its boxes' buttons
# are in English.

if(QT_VERSION_MAJOR EQUAL 6)
    set(ECF_TRADUCOES_PADRAO "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}")
    set(ECF_PACOTE_TRADUCOES qt6-translations-l10n)
else()
    # Qt 5's CMake files do not say where its translations are; its qmake does.
    set(ECF_TRADUCOES_PADRAO "")
    if(TARGET Qt5::qmake)
        get_target_property(ECF_QMAKE Qt5::qmake IMPORTED_LOCATION)
        execute_process(COMMAND "${ECF_QMAKE}" -query QT_INSTALL_TRANSLATIONS
            OUTPUT_VARIABLE ECF_TRADUCOES_PADRAO OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    set(ECF_PACOTE_TRADUCOES qttranslations5-l10n)
endif()
set(ECF_TRADUCOES_QT "${ECF_TRADUCOES_PADRAO}"
    CACHE PATH "Folder holding Qt's qtbase_pt_BR.qm, built into the Windows program")
set(ECF_QM_QTBASE "${ECF_TRADUCOES_QT}/qtbase_pt_BR.qm")

if(NOT EXISTS "${ECF_QM_QTBASE}")
    message(WARNING "${ECF_QM_QTBASE} not found: the Windows program's boxes will have English buttons. "
        "Point ECF_TRADUCOES_QT at a folder with Qt's translations (Debian: ${ECF_PACOTE_TRADUCOES}).")
    return()
endif()

# A resource list of its own in the build folder, since the file comes from
# outside the sources; compiled into the program itself, so Qt finds it from
# the start.
set(ECF_QRC_QT ${CMAKE_CURRENT_BINARY_DIR}/qt_windows.qrc)
file(WRITE ${ECF_QRC_QT}.novo
"<!DOCTYPE RCC>
<RCC version=\"1.0\">
    <qresource prefix=\"/qt/traducoes\">
        <file alias=\"qtbase_pt_BR.qm\">${ECF_QM_QTBASE}</file>
    </qresource>
    <qresource prefix=\"/qt/etc\">
        <file alias=\"qt.conf\">${PROJECT_SOURCE_DIR}/res/windows/qt.conf</file>
    </qresource>
</RCC>
")
# Written only when it changes, so that a new configure does not rebuild it.
configure_file(${ECF_QRC_QT}.novo ${ECF_QRC_QT} COPYONLY)
qt_add_resources(ECF_RECURSOS_QT ${ECF_QRC_QT})
target_sources(ManutencaoEpson PRIVATE ${ECF_RECURSOS_QT})
