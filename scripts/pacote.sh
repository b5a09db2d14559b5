#!/usr/bin/env bash
# CI: builds the Debian package, checks it with lintian and its AppStream
# data with appstreamcli, installs it on this machine, starts the installed
# training launcher under a virtual X server and checks that the window comes
# up, then removes the package and checks that none of its files is left.
# Last, scripts/pacote-limpo.sh installs it without its recommendations on a
# clean minimal Debian and starts it there. The machine is left as it was
# found, also when a step fails.
#
# Uses the build in build/ (or $ECF_BUILD); the package goes into its pacote/.
# The package depends on Qt 6's Debian packages, so it is made on Qt 6 only.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
if [ "${ECF_QT:-6}" != 6 ]; then
    echo "pacote.sh: o pacote .deb é feito só com o Qt 6 (ECF_QT=$ECF_QT)" >&2
    exit 1
fi
. "$raiz/scripts/qt.sh"
nome=manutencao-ecf
espera=20   # seconds for a window to come up
# The window's caption, whatever encoding the title reaches xdotool in; the
# start-up error box is titled after the executable and does not match.
janela='^Manuten.{1,4}o Epson'
caixa_erro='^Manutencaoepson$'

sudo_=()
[ "$(id -u)" -eq 0 ] || sudo_=(sudo)
# Waits for the package lock when another install is running.
apt_get() { "${sudo_[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"; }
falha() { echo "pacote.sh: FALHOU: $*" >&2; exit 1; }
passo() { echo "pacote.sh: $*"; }
instalado() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep 'install ok installed' >/dev/null; }
presente() { dpkg-query -W -f='${db:Status-Abbrev}\n' "$1" 2>/dev/null | grep -v '^un' >/dev/null; }

# What only this check needs: a virtual X server, a way to find a window by
# its title, the desktop entry checker, Debian's package checker and the
# AppStream validator; hardening-check comes with devscripts.
"$raiz/scripts/dependencias.sh" xvfb xdotool desktop-file-utils lintian appstream devscripts

"$raiz/scripts/compilar.sh"

# A package of this name already here is somebody's: leave it alone.
if presente "$nome"; then
    falha "o pacote $nome já está instalado nesta máquina; remova-o antes (apt-get remove $nome)"
fi

saida=$build/pacote
rm -f "$saida/${nome}_"*.deb
passo "gerando o pacote"
cpack --config "$build/CPackConfig.cmake" -B "$saida" >"$saida.log" 2>&1 \
    || { cat "$saida.log" >&2; falha "cpack"; }
debs=("$saida/${nome}_"*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then falha "cpack não gerou um único .deb em $saida"; fi
deb=${debs[0]}
dpkg-deb -f "$deb" Package Version Depends Recommends

# Debian's own checks on the package: any error or warning fails. A tag the
# package overrides says why in the override file.
passo "lintian"
lintian --fail-on error,warning --display-info "$deb" || falha "o lintian achou erros ou avisos no pacote"
# Every program and library the package ships, as built with Debian's
# hardening flags (CMakeLists.txt): PIE, the stack protector, fortified
# functions, read-only relocations bound at start. Debian 12's dpkg-buildflags
# asks for no control-flow protection on this architecture, so neither does
# this. hardening-check finds fortify by its checked calls, and its manual
# warns that a file whose every copy has a size the compiler cannot know (the
# program: all its memcpy are inside Qt's containers) has none to show: such
# a file is checked for everything else, and fortify must then show in
# another file, since one set of flags builds them all.
passo "hardening-check"
desempacotado=$saida/conteudo
rm -rf "$desempacotado"
dpkg-deb -x "$deb" "$desempacotado"
mapfile -t elfs < <(find "$desempacotado" -type f -exec sh -c 'head -c 4 "$1" | grep -q "^.ELF"' _ {} \; -print | LC_ALL=C sort)
[ ${#elfs[@]} -ge 3 ] || falha "o pacote tem ${#elfs[@]} programas e bibliotecas; esperados o programa, o simulador e a biblioteca simulada"
fortificados=0
for f in "${elfs[@]}"; do
    relatorio=$(hardening-check --nocfprotection "$f") && { fortificados=$((fortificados + 1)); continue; }
    sed "s|$desempacotado||" <<<"$relatorio"
    grep -qx ' Fortify Source functions: no, only unprotected functions found!' <<<"$relatorio" &&
        hardening-check --quiet --nocfprotection --nofortify "$f" ||
        falha "hardening-check: falta proteção em ${f#"$desempacotado"}"
done
[ "$fortificados" -gt 0 ] || falha "hardening-check: nenhum arquivo do pacote mostra funções fortificadas"
passo "hardening-check: ${#elfs[@]} programas e bibliotecas protegidos, $fortificados com funções fortificadas à mostra"
rm -rf "$desempacotado"
metainfo=$(dpkg-deb -c "$deb" | awk '$6 ~ /^\.\/usr\/share\/metainfo\/.*\.metainfo\.xml$/ { print $6 }')
[ -n "$metainfo" ] || falha "o pacote não tem metadados AppStream"
dpkg-deb --fsys-tarfile "$deb" | tar -x -O "$metainfo" >"$saida/metainfo.xml"
passo "appstreamcli validate"
appstreamcli validate --no-net "$saida/metainfo.xml" || falha "os metadados AppStream não passam na validação"

# Every file and link of the package, as installed paths.
arquivos=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
[ -n "$arquivos" ] || falha "o pacote não tem arquivos"

temp=$(mktemp -d)
instalou=0
trazidos=
pid_x=
pid_programa=

para() {
    local pid=$1
    kill "$pid" 2>/dev/null || return 0
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

remove_pacote() {
    # The package, and what its install brought along (as apt said before it,
    # so that packages others install meanwhile are not taken too).
    local p remover=("$nome")
    for p in $trazidos; do
        if presente "$p"; then remover+=("$p"); fi
    done
    apt_get purge -y -qq "${remover[@]}"
}

limpar() {
    local estado=$?
    trap - EXIT
    [ -z "$pid_programa" ] || para "$pid_programa"
    [ -z "$pid_x" ] || para "$pid_x"
    if [ "$instalou" = 1 ] && presente "$nome"; then
        passo "removendo o pacote"
        remove_pacote || { echo "pacote.sh: não consegui remover $nome" >&2; estado=1; }
    fi
    rm -rf "$temp"
    exit "$estado"
}
trap limpar EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

trazidos=$(apt_get install -s -y "$deb" | awk -v nome="$nome" '$1 == "Inst" && $2 != nome { print $2 }')
passo "instalando $deb${trazidos:+ (e, para ele: ${trazidos//$'\n'/ })}"
instalou=1
apt_get install -y -qq "$deb"
instalado "$nome" || falha "o pacote não ficou instalado"

for f in $arquivos; do
    [ -e "$f" ] || [ -L "$f" ] || falha "falta $f depois da instalação"
done
programa=$(grep -x '.*/bin/ManutencaoEpson' <<<"$arquivos") || falha "o programa não está no pacote"
biblioteca=$(grep '/libInterfaceEpson\.so$' <<<"$arquivos") || falha "a impressora simulada não está no pacote"
pasta_simulador=$(dirname "$biblioteca")
if readelf -d "$programa" | grep -E '\((RPATH|RUNPATH)\)' >/dev/null; then
    falha "$programa traz um caminho de bibliotecas embutido"
fi
if ldconfig -p | grep -F "$pasta_simulador/" >/dev/null; then
    falha "$pasta_simulador está na busca do carregador"
fi

# The desktop entries are valid, and each of their commands, the actions'
# too, is one of the package.
while read -r entrada; do
    desktop-file-validate "$entrada" || falha "$entrada inválido"
    while read -r comando; do
        caminho=$(PATH=/usr/local/bin:/usr/bin:/bin command -v "$comando") || falha "$entrada: $comando não encontrado"
        grep -q -x -F "$caminho" <<<"$arquivos" || falha "$entrada: $comando não é do pacote ($caminho)"
        case $entrada in *-treinamento.desktop) lancador=$caminho ;; esac
    done < <(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entrada")
done < <(grep '^/usr/share/applications/.*\.desktop$' <<<"$arquivos")
[ -n "${lancador:-}" ] || falha "o pacote não tem a entrada de treinamento"
grep -q '^Actions=guia;registro;$' /usr/share/applications/$nome.desktop ||
    falha "a entrada $nome.desktop não tem as ações do guia e do registro"
# The guide where the manual page and the desktop action say, with every
# picture it names.
guia=/usr/share/doc/$nome/guia
[ -f "$guia/index.html" ] || falha "o guia não está em $guia"
while read -r imagem; do
    [ -f "$guia/$imagem" ] || falha "o guia instalado não traz $imagem"
done < <(grep -o '<img [^>]*src="[^"]*"' "$guia/index.html" | sed 's/.*src="//; s/"$//')
# The two actions open what they say: an xdg-open of our own notes what it
# was given. A relative XDG_STATE_HOME is ignored, as the program ignores it.
mkdir -p "$temp/acoes/bin" "$temp/acoes/casa"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$temp/acoes/abertos" >"$temp/acoes/bin/xdg-open"
chmod +x "$temp/acoes/bin/xdg-open"
for acao in guia registro; do
    env -i PATH="$temp/acoes/bin:/usr/bin:/bin" HOME="$temp/acoes/casa" XDG_STATE_HOME=relativo \
        "/usr/bin/$nome-abrir" "$acao" || falha "$nome-abrir $acao saiu com $?"
done
esperados=$(printf '%s\n' "$guia/index.html" "$temp/acoes/casa/.local/state/$nome")
[ "$(cat "$temp/acoes/abertos" 2>/dev/null)" = "$esperados" ] ||
    falha "as ações abriram '$(cat "$temp/acoes/abertos" 2>/dev/null)', e não '$esperados'"
[ -d "$temp/acoes/casa/.local/state/$nome" ] || falha "a ação registro não criou a pasta do registro"

# A virtual X server on a free display.
. "$raiz/scripts/xvfb.sh"
inicia_xvfb "$temp" || falha "o Xvfb não iniciou"

# Started as a desktop would: a clean environment, a private home (the
# simulated printer keeps its state there).
mkdir -p "$temp/casa" "$temp/run"
chmod 700 "$temp/run"
inicia() {
    env -i PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$display" LANG=C.UTF-8 \
        HOME="$temp/casa" XDG_RUNTIME_DIR="$temp/run" "$@" >"$temp/programa.log" 2>&1 &
    pid_programa=$!
}
# Waits for a window whose title matches $1; fails at once if one matching
# $2 comes up instead, or if the program ends.
espera_janela() {
    local limite=$((SECONDS + espera))
    while [ $SECONDS -lt $limite ]; do
        if DISPLAY=$display xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; then
            return 0
        fi
        if DISPLAY=$display xdotool search --onlyvisible --name "$2" >/dev/null 2>&1; then
            cat "$temp/programa.log" >&2
            falha "$3: apareceu a janela errada ($2)"
        fi
        if ! kill -0 "$pid_programa" 2>/dev/null; then
            cat "$temp/programa.log" >&2
            kill -0 "$pid_x" 2>/dev/null || echo "pacote.sh: o Xvfb em $display também terminou" >&2
            echo "pacote.sh: registro do Xvfb:" >&2
            cat "$temp/xvfb.log" >&2
            falha "$3: o programa terminou antes da janela"
        fi
        sleep 0.5
    done
    cat "$temp/programa.log" >&2
    falha "$3: a janela não apareceu em $espera s"
}

passo "iniciando $lancador em $display"
inicia "$lancador"
espera_janela "$janela" "$caixa_erro" "treinamento"
passo "a janela do modo de treinamento apareceu"
para "$pid_programa"
pid_programa=

# The plain program must not find the stand-in: with no printer library on
# the machine it stops at the box that says so.
if ldconfig -p | grep 'libInterfaceEpson\.so' >/dev/null; then
    passo "há uma biblioteca da impressora no sistema; o programa comum não foi conferido"
else
    passo "iniciando $programa sem a impressora simulada"
    inicia "$programa"
    espera_janela "$caixa_erro" "$janela" "programa comum"
    passo "o programa comum não achou a impressora simulada, como devia"
    para "$pid_programa"
    pid_programa=
fi
para "$pid_x"
pid_x=

passo "removendo o pacote"
remove_pacote
instalou=0
presente "$nome" && falha "o pacote continua instalado"
for f in $arquivos; do
    if [ -e "$f" ] || [ -L "$f" ]; then falha "$f ficou depois da remoção"; fi
done
[ ! -e "$pasta_simulador" ] || falha "$pasta_simulador ficou depois da remoção"
passo "ok: instalado, aberto no modo de treinamento e removido"

# The same package on a clean system, without its recommendations.
"$raiz/scripts/pacote-limpo.sh" "$deb"
