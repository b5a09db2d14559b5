#!/bin/sh
# The program started where no window can open: a message in Portuguese that
# says what it needs, and exit status 1, not Qt's abort.
#   tests/sem-tela.sh PROGRAMA
saida=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" 2>&1)
status=$?
falhou=0
[ "$status" = 1 ] || { echo "FALHA: saiu com $status, esperado 1"; falhou=1; }
case $saida in
    *"precisa de uma sessão gráfica"*) ;;
    *) echo "FALHA: sem a mensagem em português"; falhou=1 ;;
esac
echo "$saida"
exit $falhou
