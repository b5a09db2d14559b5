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

# The Debian package.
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
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps runs in the staging folder; the stand-in is resolved there if
# anything in the package ever links it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "usr/${ECF_PASTA_SIMULADOR}")
# The window is designed for Tahoma; fonts-wine has a compatible one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, qt6-translations-l10n")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/capturas/")
include(CPack)
