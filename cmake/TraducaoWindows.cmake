# Qt's own Portuguese texts (the boxes' "Sim" and "Não") inside the Windows
# program, so that the .exe and the printer library are all a technician
# copies: a qt.conf built in at :/qt/etc/qt.conf, where Qt looks first, points
# Qt's translations folder at the built-in copy of qtbase_pt_BR.qm.
#
# ECF_TRADUCOES_QT is the folder to take it from; by default, the Qt 6 built
# against, or Debian's Qt 5 translations (a static qtbase carries none).
# Without the file the program still builds, and its boxes' buttons are in
# English.

if(QT_VERSION_MAJOR EQUAL 6)
    set(ecf_traducoes_padrao "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}")
else()
    set(ecf_traducoes_padrao /usr/share/qt5/translations)
endif()
set(ECF_TRADUCOES_QT "${ecf_traducoes_padrao}"
    CACHE PATH "Folder holding Qt's qtbase_pt_BR.qm, built into the Windows program")
set(ECF_QM_QTBASE "${ECF_TRADUCOES_QT}/qtbase_pt_BR.qm")

if(NOT EXISTS "${ECF_QM_QTBASE}")
    message(WARNING "${ECF_QM_QTBASE} not found: the Windows program's boxes will have English buttons. "
        "Point ECF_TRADUCOES_QT at a folder with Qt's translations (Debian: qttranslations5-l10n or qt6-translations-l10n).")
    return()
endif()

set_source_files_properties("${ECF_QM_QTBASE}" PROPERTIES QT_RESOURCE_ALIAS qtbase_pt_BR.qm)
qt_add_resources(ManutencaoEpson traducao_qt
    PREFIX /qt/traducoes
    FILES "${ECF_QM_QTBASE}")
qt_add_resources(ManutencaoEpson qt_conf
    PREFIX /qt/etc
    BASE ${PROJECT_SOURCE_DIR}/res/windows
    FILES ${PROJECT_SOURCE_DIR}/res/windows/qt.conf)
