# Sourced by the scripts that build, after setting raiz: the Qt to build
# against and the folder to build in. Qt 6 by default, in build/; ECF_QT=5
# takes Qt 5.15 instead, in build-qt5/, so that the two builds stay side by
# side. ECF_BUILD names another folder for either.
ecf_qt=${ECF_QT:-6}
case $ecf_qt in
    6) build=${ECF_BUILD:-$raiz/build} ;;
    5) build=${ECF_BUILD:-$raiz/build-qt5} ;;
    *) echo "ECF_QT=$ecf_qt: use 6 ou 5" >&2; exit 1 ;;
esac
export ECF_QT=$ecf_qt
