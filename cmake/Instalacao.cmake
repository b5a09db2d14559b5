# Installing on a Linux desktop, and the Debian package built from that.
#
#   cmake --install <build> [--prefix <folder>]
#   cpack --config <build>/CPackConfig.cmake      (a .deb)
#
# The program finds the printer library only through the loader's own search,
# so the stand-in goes into a folder of the package that the loader never
# searches by itself; only the training launcher puts it on LD_LIBRARY_PATH.

# Desktop entries and a shell launcher mean nothing on Windows or macOS, and a
# build of the stand-in alone has no program to install.
if(WIN32 OR APPLE OR NOT TARGET ManutencaoEpson)
    return()
endif()

include(GNUInstallDirs)

set(ECF_PACOTE manutencao-ecf)
# A subfolder of the library folder: the loader searches the folder itself,
# never below it.
set(ECF_PASTA_SIMULADOR "${CMAKE_INSTALL_LIBDIR}/${ECF_PACOTE}/simulador")

set(ECF_ICONE ${ECF_PACOTE})
set(ECF_TAMANHOS_ICONE 16 24 32 40 48 64 96 128)

# The file name stays as built: the message boxes take their title from it.
install(TARGETS ManutencaoEpson RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(TARGETS InterfaceEpson LIBRARY DESTINATION ${ECF_PASTA_SIMULADOR})
install(TARGETS simulador-ecf RUNTIME DESTINATION ${ECF_PASTA_SIMULADOR})

# The launcher finds the stand-in relative to its own folder, so an install
# under any prefix, or a package staged elsewhere, still points at its own.
file(RELATIVE_PATH ECF_SIMULADOR_RELATIVO
    "${CMAKE_INSTALL_FULL_BINDIR}"
    "${CMAKE_INSTALL_FULL_LIBDIR}/${ECF_PACOTE}/simulador")
set(ECF_PROGRAMA ManutencaoEpson)
set(ECF_TREINAMENTO ${ECF_PACOTE}-treinamento)
configure_file(${PROJECT_SOURCE_DIR}/instalacao/treinamento.sh.in
    ${CMAKE_CURRENT_BINARY_DIR}/instalacao/${ECF_TREINAMENTO} @ONLY)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/instalacao/${ECF_TREINAMENTO}
    DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop entry's actions: the guide and the log's folder.
set(ECF_ABRIR ${ECF_PACOTE}-abrir)
file(RELATIVE_PATH ECF_GUIA_RELATIVO
    "${CMAKE_INSTALL_FULL_BINDIR}"
    "${CMAKE_INSTALL_FULL_DATADIR}/doc/${ECF_PACOTE}/guia")
configure_file(${PROJECT_SOURCE_DIR}/instalacao/abrir.sh.in
    ${CMAKE_CURRENT_BINARY_DIR}/instalacao/${ECF_ABRIR} @ONLY)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/instalacao/${ECF_ABRIR}
    DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(entrada IN ITEMS ${ECF_PACOTE} ${ECF_PACOTE}-treinamento)
    configure_file(${PROJECT_SOURCE_DIR}/instalacao/${entrada}.desktop.in
        ${CMAKE_CURRENT_BINARY_DIR}/instalacao/${entrada}.desktop @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/instalacao/${entrada}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endforeach()

foreach(tamanho IN LISTS ECF_TAMANHOS_ICONE)
    install(FILES ${PROJECT_SOURCE_DIR}/res/icones/ecf-${tamanho}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${tamanho}x${tamanho}/apps
        RENAME ${ECF_ICONE}.png)
endforeach()

# What a Debian system expects beside the program: the licence and the
# changelog where the package tools look for them, a manual page for each
# command in English and Portuguese, and the AppStream data the software
# centres show. Compressed with -n, so the same tree gives the same bytes.
set(ECF_DOC ${CMAKE_INSTALL_DATADIR}/doc/${ECF_PACOTE})
set(ECF_VERSAO ${PROJECT_VERSION})
set(ECF_REVISAO_DEBIAN 1)
set(ECF_ID_APPSTREAM org.example.manutencao_ecf)
find_program(ECF_GZIP gzip REQUIRED)
function(ecf_comprimido origem destino_gz)
    add_custom_command(OUTPUT ${destino_gz}
        COMMAND ${ECF_GZIP} -9 -n -c ${origem} > ${destino_gz}
        DEPENDS ${origem} VERBATIM)
endfunction()
set(ECF_COMPRIMIDOS)
configure_file(${PROJECT_SOURCE_DIR}/instalacao/changelog.Debian
    ${CMAKE_CURRENT_BINARY_DIR}/instalacao/changelog.Debian @ONLY)
ecf_comprimido(${CMAKE_CURRENT_BINARY_DIR}/instalacao/changelog.Debian
    ${CMAKE_CURRENT_BINARY_DIR}/instalacao/changelog.Debian.gz)
list(APPEND ECF_COMPRIMIDOS ${CMAKE_CURRENT_BINARY_DIR}/instalacao/changelog.Debian.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/instalacao/changelog.Debian.gz
              ${PROJECT_SOURCE_DIR}/instalacao/copyright
    DESTINATION ${ECF_DOC})
# The technician's guide, made by the build (ferramentas/CMakeLists.txt).
if(ECF_GUIA_PASTA)
    install(DIRECTORY ${ECF_GUIA_PASTA}/ DESTINATION ${ECF_DOC}/guia)
endif()
foreach(comando IN ITEMS ${ECF_PROGRAMA} ${ECF_TREINAMENTO} ${ECF_ABRIR})
    foreach(lingua IN ITEMS en pt_BR)
        if(lingua STREQUAL "en")
            set(origem ${PROJECT_SOURCE_DIR}/instalacao/man/${comando}.1)
            set(pasta_man ${CMAKE_INSTALL_MANDIR}/man1)
        else()
            set(origem ${PROJECT_SOURCE_DIR}/instalacao/man/${comando}.${lingua}.1)
            set(pasta_man ${CMAKE_INSTALL_MANDIR}/${lingua}/man1)
        endif()
        set(pagina ${CMAKE_CURRENT_BINARY_DIR}/instalacao/man/${lingua}/${comando}.1)
        configure_file(${origem} ${pagina} @ONLY)
        ecf_comprimido(${pagina} ${pagina}.gz)
        list(APPEND ECF_COMPRIMIDOS ${pagina}.gz)
        install(FILES ${pagina}.gz DESTINATION ${pasta_man})
    endforeach()
endforeach()
add_custom_target(instalacao_comprimidos ALL DEPENDS ${ECF_COMPRIMIDOS})
install(FILES ${PROJECT_SOURCE_DIR}/instalacao/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${ECF_PACOTE})
configure_file(${PROJECT_SOURCE_DIR}/instalacao/metainfo.xml.in
    ${CMAKE_CURRENT_BINARY_DIR}/instalacao/${ECF_ID_APPSTREAM}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/instalacao/${ECF_ID_APPSTREAM}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The Debian package, from the Qt 6 build only: its dependencies are Qt 6's
# packages. A Qt 5 build still installs with cmake --install.
if(NOT QT_VERSION_MAJOR EQUAL 6)
    message(STATUS "Qt ${QT_VERSION_MAJOR}: sem pacote .deb (ele é feito só com o Qt 6)")
    return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ECF_PACOTE})
set(CPACK_PACKAGE_VENDOR "Projeto Manutenção de ECF")
set(CPACK_PACKAGE_CONTACT "Projeto Manutenção de ECF <manutencao-ecf@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "manutenção de impressora fiscal (ECF) / fiscal printer maintenance tool")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
Programa de manutenção de impressora fiscal (ECF): identificação e relógio da
impressora, situação da jornada fiscal, leitura X, cancelamentos, abertura do
dia, leitura da memória fiscal por data e redução Z.
Traz uma impressora simulada para treinamento: o atalho de treinamento abre o
programa sobre ela; o atalho comum usa a biblioteca da impressora instalada no
sistema.

Maintenance tool for Brazilian fiscal printers (ECF), in Portuguese. It ships a
simulated printer for training, started by the training launcher; the plain
launcher uses the printer library installed on the system.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ECF_REVISAO_DEBIAN})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps runs in the staging folder; the stand-in is resolved there if
# anything in the package ever links it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "usr/${ECF_PASTA_SIMULADOR}")
# libqt6gui6 only recommends the X11 platform plugin; without it the program
# cannot open a window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The window is designed for Tahoma; fonts-wine has a compatible one.
# xdg-open opens the desktop entry's guide and log folder.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, qt6-translations-l10n, xdg-utils")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/capturas/")
include(CPack)
