#!/usr/bin/env bash
# The Windows program under Wine, driven as a technician would drive it:
# mouse clicks and keys on a real window in Xvfb, read back through what
# Windows itself offers (window titles, the clipboard, where a message box
# copies its text with Ctrl+C), the stand-in's own tool and exit codes.
#
#   tests/windows/janela-wine.sh PASTA SAIDA
#
# PASTA holds ManutencaoEpson.exe, the stand-in's InterfaceEpson.dll and its
# tool simulador-ecf.exe; SAIDA receives the Wine prefix, the printer's state
# folder, logs and, on a failure, a screenshot. Needs Wine, Xvfb, xdotool,
# xclip and capsh.
#
# ECF_WINE is the Wine loader for the program's word size (the 64-bit one,
# /usr/lib/wine/wine64, for a 64-bit program; "wine" if not set), ECF_BITS
# that word size (32 if not set). ECF_DLL_OUTRA_PALAVRA, if set, is the
# stand-in library of the other word size: the program given it must say so.
# ECF_PASTA_ATUAL, if set, is the folder the program is started from, as a
# shortcut's working folder (PASTA if not set). ECF_PASTA_PRINCIPAL, if set,
# is a folder with the program and no printer library, as installed: started
# there, it must say that it found none, naming that folder.
#
# One check asks the program to set the computer's clock. It must fail, so
# this refuses to run unless CAP_SYS_TIME is out of reach:
#     capsh --drop=cap_sys_time -- tests/windows/janela-wine.sh PASTA SAIDA
set -euo pipefail

entrega=$(cd "$1" && pwd)
saida=$2
mkdir -p "$saida"
saida=$(cd "$saida" && pwd)

if capsh --has-p=cap_sys_time 2>/dev/null; then
    echo "FALHA: este teste pede ao programa que acerte o relógio do computador;" \
         "rode-o sob capsh --drop=cap_sys_time --" >&2
    exit 1
fi

for f in ManutencaoEpson.exe InterfaceEpson.dll simulador-ecf.exe; do
    [ -f "$entrega/$f" ] || { echo "FALHA: $entrega/$f não existe" >&2; exit 1; }
done

# Positions of the controls on the main page (the page's own coordinates),
# and where that page starts inside the window: below the page tabs.
declare -A controle=(
    [bAtivar]="11 266 105 25"
    [edtSerial]="48 112 186 21"
    [Button1]="11 358 172 25"
    [btSair]="390 358 75 25"
)
pagina_x=${ECF_PAGINA_X:-2}
pagina_y=${ECF_PAGINA_Y:-24}

# The title the window takes from the program's file name.
titulo_caixas=Manutencaoepson
serie=SIMECFÇÉ000000000001
espera=${ECF_ESPERA_WINE:-60}   # seconds for any one thing to happen

wine_=${ECF_WINE:-wine}
bits=${ECF_BITS:-32}
export WINELOADER=${WINELOADER:-$(command -v "$wine_")}
wine() { "$wine_" "$@"; }
winepath() { "$wine_" winepath "$@" 2>/dev/null; }
export WINEPREFIX=${WINEPREFIX:-$saida/prefixo}
export WINEDEBUG=${WINEDEBUG:--all}
# No offer to install Mono or Gecko: the program needs neither.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export ECF_SIMULADOR_DIR_UNIX=$saida/estado
rm -rf "$ECF_SIMULADOR_DIR_UNIX" "$saida"/tela-*.png
mkdir -p "$ECF_SIMULADOR_DIR_UNIX"

falhas=0
etapa=inicio
falha() {
    echo "FALHA ($etapa): $*" >&2
    falhas=$((falhas + 1))
    tela "$etapa"
}

xvfb_pid=
programa_pid=
fim() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap fim EXIT

# A display of our own.
rm -f "$saida/xvfb.display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset 5>"$saida/xvfb.display" >"$saida/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$saida/xvfb.display" ] && break
    sleep 0.1
done
[ -s "$saida/xvfb.display" ] || { echo "FALHA: o Xvfb não iniciou" >&2; cat "$saida/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$saida/xvfb.display")

tela() {
    if command -v xwd >/dev/null && command -v xwdtopnm >/dev/null && command -v pnmtopng >/dev/null; then
        xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$saida/tela-$1.png" 2>/dev/null || true
        echo "    tela: $saida/tela-$1.png" >&2
    fi
}

# Repeats a command until it succeeds, for at most $espera seconds.
ate() {
    local limite=$((SECONDS + espera))
    until "$@"; do
        [ "$SECONDS" -lt "$limite" ] || return 1
        sleep 0.2
    done
}

ferramenta() {
    ECF_SIMULADOR_DIR=$(winepath -w "$ECF_SIMULADOR_DIR_UNIX") wine "$entrega/simulador-ecf.exe" "$@"
}

# The newest visible window whose title matches, in $janela.
janela_com_titulo() {
    janela=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1)
    [ -n "$janela" ]
}

clica() {
    local x y l a
    read -r x y l a <<<"${controle[$2]}"
    xdotool mousemove --window "$1" $((pagina_x + x + l / 2)) $((pagina_y + y + a / 2)) click 1
}

# Ctrl+C on the window that has the focus, and what lands on the clipboard;
# a marker put there first tells a fresh copy from an old one.
copia() {
    local marca=ecf-nada-copiado-$RANDOM
    printf '%s' "$marca" | xclip -selection clipboard -i
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key --clearmodifiers "${2:-ctrl+c}"
    local texto
    for _ in $(seq 20); do
        texto=$(xclip -selection clipboard -o 2>/dev/null || true)
        if [ -n "$texto" ] && [ "$texto" != "$marca" ]; then
            printf '%s' "$texto"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# A message box with this title whose copied text holds the pattern; its
# window in $janela, its text in $texto_caixa.
caixa_com() {
    local w
    for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
        if texto_caixa=$(copia "$w") && grep -qF -- "$2" <<<"$texto_caixa"; then
            janela=$w
            return 0
        fi
    done
    return 1
}

# Waits for the program to end by itself and puts its exit status in $saiu;
# after $espera seconds it is ended (with every Wine process of the prefix)
# and this fails.
termina() {
    saiu=0
    if ! timeout "$espera" tail --pid="$programa_pid" -f /dev/null; then
        wineserver -k 2>/dev/null || true
        wait "$programa_pid" 2>/dev/null || true
        programa_pid=
        saiu=morto
        return 1
    fi
    wait "$programa_pid" || saiu=$?
    programa_pid=
}

# Wall clock minus time since boot: moves only when someone sets the clock.
deslocamento_relogio() {
    local boot
    read -r boot _ </proc/uptime
    echo $(( $(date +%s) - ${boot%.*} ))
}

inicio=$SECONDS
echo "== Wine: prefixo $WINEPREFIX"
etapa=prefixo
wine wineboot -i >"$saida/wineboot.log" 2>&1 || true
wineserver -w
# Debian's Wine leaves the Fonts folder empty; the window is drawn in Tahoma.
fontes=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fontes"
for f in /usr/share/wine/fonts/*; do
    [ -e "$fontes/$(basename "$f")" ] || cp "$f" "$fontes/"
done
acp=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null | tr -d '\r' |
      awk '$1 == "ACP" { print $NF }')
echo "    página de código ANSI: $acp ($((SECONDS - inicio)) s)"
[ "$acp" = 1252 ] || falha "a página de código ANSI do Wine é '$acp', não 1252"

# Enter on the box in $janela.
responde_caixa() {
    xdotool windowfocus --sync "$janela" 2>/dev/null || true
    xdotool key Return
}

# A program that could not use the library ends with status 1.
termina_com_1() {
    termina || falha "o programa não terminou"
    [ "$saiu" = 1 ] || falha "saída $saiu, esperada 1"
    echo "    saída: $saiu"
}

# The program alone in a folder of its own ($3, or a copy in $sozinho), started
# from the folder $1 with PATH extended by $2 (if given): the box must name the
# file, the program's folder and the system folder, and not the folder where a
# copy was planted; exit status 1.
sozinho=$saida/sem-dll
plantada=$saida/plantada
rm -rf "$plantada"
sem_biblioteca() {
    local cwd=$1 caminho_extra=${2:-} pasta=${3:-} programa_w pasta_w
    if [ -z "$pasta" ]; then
        pasta=$sozinho
        rm -rf "$sozinho"
        mkdir -p "$sozinho"
        cp "$entrega/ManutencaoEpson.exe" "$sozinho/"
    fi
    programa_w=$(winepath -w "$pasta")
    (cd "$cwd" && WINEPATH=$caminho_extra exec "$wine_" "$programa_w\\ManutencaoEpson.exe") \
        >"$saida/$etapa.log" 2>&1 &
    programa_pid=$!
    if ate caixa_com "^$titulo_caixas\$" InterfaceEpson.dll; then
        sed 's/^/    | /' <<<"$texto_caixa"
        grep -q '[ãçéêóáíú]' <<<"$texto_caixa" || falha "o texto da caixa não está em português"
        grep -qF 'Não foi possível carregar a biblioteca da impressora fiscal InterfaceEpson.dll.' <<<"$texto_caixa" ||
            falha "a caixa não diz que InterfaceEpson.dll não foi carregada"
        grep -qxF -- "${programa_w%\\}" <<<"$(tr -d '\r' <<<"$texto_caixa")" ||
            falha "a caixa não nomeia a pasta do programa ($programa_w)"
        grep -qiE '^C:\\windows\\(system32|syswow64)$' <<<"$(tr -d '\r' <<<"$texto_caixa")" ||
            falha "a caixa não nomeia a pasta do sistema"
        if [ -d "$plantada" ]; then
            pasta_w=$(winepath -w "$plantada")
            ! grep -qiF -- "${pasta_w%\\}" <<<"$texto_caixa" || falha "a caixa nomeia $pasta_w, onde não devia procurar"
        fi
        responde_caixa
    else
        falha "nenhuma caixa com o nome InterfaceEpson.dll"
    fi
    termina_com_1
}

echo "== [$bits bits] sem InterfaceEpson.dll: a caixa em português, com as duas pastas, saída 1"
etapa=sem-dll
sem_biblioteca "$sozinho"

# The stand-in, which the loader's standard search would take from the current
# folder or from PATH: the program runs as administrator, so it must not.
mkdir -p "$plantada"
cp "$entrega/InterfaceEpson.dll" "$plantada/"
echo "== [$bits bits] InterfaceEpson.dll só na pasta atual: não é carregada, saída 1"
etapa=pasta-atual
sem_biblioteca "$plantada"
echo "== [$bits bits] InterfaceEpson.dll só numa pasta do PATH: não é carregada, saída 1"
etapa=path
sem_biblioteca "$saida" "$(winepath -w "$plantada")"

if [ -n "${ECF_PASTA_PRINCIPAL:-}" ]; then
    echo "== [$bits bits] o programa instalado sem InterfaceEpson.dll: a caixa nomeia a pasta dele, saída 1"
    etapa=instalado-sem-dll
    sem_biblioteca "$ECF_PASTA_PRINCIPAL" "" "$ECF_PASTA_PRINCIPAL"
fi

if [ -n "${ECF_DLL_OUTRA_PALAVRA:-}" ]; then
    outra=$((96 - bits))
    echo "== [$bits bits] com a InterfaceEpson.dll de $outra bits ao lado: a caixa diz os dois, saída 1"
    etapa=outra-palavra
    pasta_outra=$saida/outra-palavra
    rm -rf "$pasta_outra"
    mkdir -p "$pasta_outra"
    cp "$entrega/ManutencaoEpson.exe" "$pasta_outra/"
    cp "$ECF_DLL_OUTRA_PALAVRA" "$pasta_outra/InterfaceEpson.dll"
    (cd "$pasta_outra" && exec "$wine_" ManutencaoEpson.exe) >"$saida/outra-palavra.log" 2>&1 &
    programa_pid=$!
    if ate caixa_com "^$titulo_caixas\$" InterfaceEpson.dll; then
        sed 's/^/    | /' <<<"$texto_caixa"
        grep -qF "mas é de $outra bits, e este programa é de $bits bits" <<<"$texto_caixa" ||
            falha "a caixa não diz que a biblioteca é de $outra bits e o programa de $bits"
        responde_caixa
    else
        falha "nenhuma caixa com o nome InterfaceEpson.dll"
    fi
    termina_com_1
fi

echo "== [$bits bits] com o simulador: janela, Ativar, série com Ç e É, relógio, Sair"
etapa=preparo
ferramenta serie "$serie" >/dev/null || falha "simulador-ecf serie"
# Two hours ahead: a clock that took the printer's time would show it.
ferramenta relogio 7200 >/dev/null || falha "simulador-ecf relogio"
relogio_antes=$(deslocamento_relogio)

# The log of the printer's calls, in the machine's %ProgramData%, not in the
# profile of whoever confirmed the elevation: only this run's lines.
registros() { printf '%s\n' "$WINEPREFIX"/drive_c/ProgramData/ManutencaoECF; }
registros_do_perfil() { printf '%s\n' "$WINEPREFIX"/drive_c/users/*/AppData/Local/ManutencaoECF; }
rm -rf "$(registros)" $(registros_do_perfil)

etapa=janela
t0=$SECONDS
(cd "${ECF_PASTA_ATUAL:-$entrega}" &&
    ECF_SIMULADOR_DIR=$(winepath -w "$ECF_SIMULADOR_DIR_UNIX") exec "$wine_" "$(winepath -w "$entrega")\\ManutencaoEpson.exe") \
    >"$saida/programa.log" 2>&1 &
programa_pid=$!
if ate janela_com_titulo '^Manuten.*o Epson'; then
    principal=$janela
    nome=$(xdotool getwindowname "$principal")
    echo "    janela \"$nome\" em $((SECONDS - t0)) s"
    [ "$nome" = "Manutenção Epson " ] || falha "título \"$nome\""
else
    falha "a janela não apareceu"
    exit 1
fi

etapa=ativar
porta_em_uso() { ferramenta estado 2>/dev/null | grep -q 'Porta: *em uso'; }
# The window drops input until its start-up is over, which the window's
# coming up does not tell: a click that left the port free is made again,
# a few seconds on. A click that was taken sets the window waiting for the
# printer, which drops the next one.
cliques=0
clica_ativar() {
    local limite=$((SECONDS + 5))
    cliques=$((cliques + 1))
    clica "$principal" bAtivar
    until porta_em_uso; do
        [ "$SECONDS" -lt "$limite" ] || return 1
        sleep 0.2
    done
}
if ate clica_ativar; then
    echo "    Ativar: a porta do simulador está em uso pelo programa ($cliques clique(s))"
else
    falha "depois de Ativar, a porta do simulador não está em uso"
fi

etapa=serie
serie_copiada() {
    clica "$principal" edtSerial
    xdotool key --clearmodifiers ctrl+a
    [ "$(copia "$principal")" = "$serie" ]
}
if ate serie_copiada; then
    echo "    série da ECF na janela: $serie"
else
    falha "a série da ECF na janela não é \"$serie\": \"$(xclip -selection clipboard -o 2>/dev/null)\""
fi

etapa=relogio
clica "$principal" Button1
if ate caixa_com '^Pergunta$' 'Tem certeza que deseja continuar?'; then
    sed 's/^/    | /' <<<"$texto_caixa"
    grep -q '&Sim' <<<"$texto_caixa" && grep -q '&Não' <<<"$texto_caixa" ||
        falha "os botões da caixa não estão em português"
    # "s" is the Yes button's key only when it reads "&Sim".
    xdotool windowfocus --sync "$janela" 2>/dev/null || true
    xdotool key s
    # "Executa" first; the clock is set once it is closed.
    if ate caixa_com "^$titulo_caixas\$" 'Executa'; then
        responde_caixa
    else
        falha "a caixa \"Executa\" não apareceu depois de Sim"
    fi
    if ate caixa_com "^$titulo_caixas\$" 'relógio'; then
        sed 's/^/    | /' <<<"$texto_caixa"
        responde_caixa
    else
        falha "nenhuma caixa de falha depois de Sim"
    fi
else
    falha "a pergunta não apareceu"
fi
relogio_depois=$(deslocamento_relogio)
if [ $((relogio_depois - relogio_antes)) -gt 5 ] || [ $((relogio_antes - relogio_depois)) -gt 5 ]; then
    falha "o relógio do computador mudou $((relogio_depois - relogio_antes)) s"
else
    echo "    relógio do computador intocado"
fi

etapa=sair
clica "$principal" btSair
termina || falha "Sair não fechou o programa"
[ "$saiu" = 0 ] || falha "saída $saiu, esperada 0"
ferramenta estado 2>/dev/null | grep -q 'Porta: *livre' || falha "a porta do simulador ficou em uso"
echo "    Sair: saída $saiu, porta livre"

# Written by Windows' own appending, decoded from the system's code page.
etapa=registro
registro=$(cat "$(registros)"/*.log 2>/dev/null || true)
for esperado in 'biblioteca da impressora: [A-Z]:\\.*\\InterfaceEpson\.dll$' \
                'EPSON_Serial_Abrir_PortaAD() = 0 em [0-9.]* ms -> pszVelocidade=' \
                "EPSON_Obter_Dados_Impressora() = 0 em [0-9.]* ms -> pszDados=\"$serie" \
                'relógio do computador não ajustado' 'fim: estado de saída 0$'; do
    grep -q -- "$esperado" <<<"$registro" || falha "o registro das chamadas não tem /$esperado/"
done
for perfil in $(registros_do_perfil); do
    [ ! -e "$perfil" ] || falha "o registro das chamadas foi para o perfil do usuário ($perfil)"
done
[ "$falhas" -gt 0 ] || echo "    registro das chamadas: $(wc -l <<<"$registro") linhas em $(registros)"

echo "== Wine: $((SECONDS - inicio)) s"
if [ "$falhas" -gt 0 ]; then
    echo "$falhas verificação(ões) falharam sob o Wine (registros em $saida)" >&2
    exit 1
fi
