#!/usr/bin/env bash
# The Windows installer of one word size, read with msiinfo and then run by
# Wine's own msiexec in a fresh 64-bit prefix, as a shop's script would run it:
#
#   tests/windows/msi-wine.sh PACOTE.msi PASTA VERSAO SAIDA
#
# PACOTE.msi was made by scripts/msi.sh from PASTA at VERSAO; two more are
# made here from it, in SAIDA: the same version built anew, and one a build
# number higher whose files differ. ECF_BITS is the word size (32 or 64).
# It installs silently, checks the files, the four shortcuts (the program,
# its training copy, the guide and the log's folder) and the entry in
# "Programas e Recursos" with its location and size, runs the installed program
# (tests/windows/janela-wine.sh, through the training shortcut's command)
# where ECF_WINE_PROGRAMA names a Wine loader for its word size, installs the
# same version again (the same package, then the one built anew) and then the
# higher one, has the older one refused over it, and removes it: nothing of
# it may be left, and the printer library a technician put in the program's
# folder stays untouched throughout, and keeps that folder. Installed and
# removed once more without that library, the folder goes too.
#
# Wine's msiexec installs a 32-bit package with no 32-bit code running, so
# every step but the program's own run happens on any machine.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 4 ] || { echo "uso: $0 PACOTE.msi PASTA VERSAO SAIDA" >&2; exit 2; }
pacote=$(realpath "$1") pasta=$(cd "$2" && pwd) versao=$3
mkdir -p "$4"
saida=$(cd "$4" && pwd)
bits=${ECF_BITS:-32}
wine_programa=${ECF_WINE_PROGRAMA:-}

# Written out here rather than read from instalacao/windows/manutencao-ecf.wxs,
# which is one of the things under check: an upgrade code that changed would
# strand every installed copy.
case $bits in
    32) pasta_programas="Program Files (x86)" modelo=Intel codigo=C16D8E05-0AB0-457F-9B24-CE26AD5D05EB
        nome="Manutenção de ECF" nome_treinamento="Manutenção de ECF (treinamento)"
        nome_guia="Guia da Manutenção de ECF" nome_registro="Registro da Manutenção de ECF"
        desinstalar='HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall' ;;
    64) pasta_programas="Program Files" modelo=x64 codigo=1662078B-11BD-4B80-9F01-83671737E52D
        nome="Manutenção de ECF (64 bits)" nome_treinamento="Manutenção de ECF (treinamento, 64 bits)"
        nome_guia="Guia da Manutenção de ECF (64 bits)" nome_registro="Registro da Manutenção de ECF (64 bits)"
        desinstalar='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' ;;
    *) echo "ECF_BITS: '$bits' não é 32 nem 64" >&2; exit 2 ;;
esac

# The same version built anew has a product code of its own, as two builds
# of one release would. The higher one differs in every file by a line past
# its end, which Windows never reads.
refeito=$saida/mesma-versao.msi novo=$saida/versao-seguinte.msi nova_pasta=$saida/versao-seguinte
nova_versao=${versao%.*}.$((${versao##*.} + 1))
"$raiz/scripts/msi.sh" "$pasta" "$bits" "$versao" "$refeito"
rm -rf "$nova_pasta"
cp -r "$pasta" "$nova_pasta"
find "$nova_pasta" -type f -exec sh -c 'printf "\nteste de atualização\n" >>"$1"' _ {} \;
"$raiz/scripts/msi.sh" "$nova_pasta" "$bits" "$nova_versao" "$novo"

falhas=0
falha() { echo "FALHA ($bits bits, $etapa): $*" >&2; falhas=$((falhas + 1)); }
etapa=msiinfo
tempos=()
anota() { tempos+=("$(printf '%3d s  %s' $((SECONDS - $2)) "$1")"); }

echo "== [$bits bits] msiinfo: $(basename "$pacote") ($(du -h "$pacote" | cut -f1))"
tabela() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r'; }
propriedade() { tabela "$1" Property | awk -F '\t' -v p="$2" '$1 == p { print $2 }'; }
sumario=$(msiinfo suminfo "$pacote")
grep -qx "Template: $modelo;[0-9]*" <<<"$sumario" || falha "o sumário não diz a plataforma $modelo: $(grep Template <<<"$sumario")"
grep -qx "Subject: $nome $versao" <<<"$sumario" || falha "o assunto do sumário não é \"$nome $versao\""
grep -q '^Comments: .*InterfaceEpson.dll de '"$bits"' bits' <<<"$sumario" ||
    falha "o comentário do sumário não diz onde vai a biblioteca de $bits bits"
for t in File Component Directory Shortcut Registry Upgrade Property Icon LaunchCondition InstallExecuteSequence; do
    msiinfo tables "$pacote" | grep -qx "$t" || falha "sem a tabela $t"
done
declare -A esperadas=(
    [ProductName]=$nome [ProductVersion]=$versao [UpgradeCode]="{$codigo}"
    [Manufacturer]="Projeto Manutenção de ECF" [ALLUSERS]=1 [ARPPRODUCTICON]=ManutencaoEpson.ico
)
for p in "${!esperadas[@]}"; do
    v=$(propriedade "$pacote" "$p")
    [ "$v" = "${esperadas[$p]}" ] || falha "propriedade $p = '$v', esperada '${esperadas[$p]}'"
done
propriedade "$pacote" ARPCOMMENTS | grep -q "InterfaceEpson.dll de $bits bits" ||
    falha "ARPCOMMENTS não diz onde vai a biblioteca de $bits bits"
for p in "$refeito" "$novo"; do
    [ "$(propriedade "$p" UpgradeCode)" = "{$codigo}" ] || falha "$(basename "$p") tem outro UpgradeCode"
    [ "$(propriedade "$p" ProductCode)" != "$(propriedade "$pacote" ProductCode)" ] ||
        falha "$(basename "$p") tem o mesmo ProductCode"
done
# The File table holds exactly the files of the folder, by name and size.
diff <(tabela "$pacote" File | awk -F '\t' '{ print $3, $4 }' | sort) \
     <(find "$pasta" -type f -printf '%f %s\n' | sort) >/dev/null ||
    falha "a tabela File não é a lista de $pasta"
# Older and equal versions are found to be replaced (wixl ignores
# IncludeMaximum: the bound is the next version, left out), a newer one only
# to be refused.
diff <(tabela "$pacote" Upgrade | awk -F '\t' '{ print $2 "|" $3 "|" $5 "|" $7 }' | LC_ALL=C sort) \
     <(printf '%s\n' "0.0.0|$nova_versao|256|VERSAO_ANTERIOR" "$versao||2|VERSAO_MAIS_NOVA" | LC_ALL=C sort) >/dev/null ||
    falha "a tabela Upgrade não toma as versões até a $versao e não recusa as mais novas: $(tabela "$pacote" Upgrade | tr '\t\n' '| ')"
# The older package goes before anything of the new one is installed.
tabela "$pacote" InstallExecuteSequence | awk -F '\t' '$1 == "InstallValidate" { v = $3 } $1 == "RemoveExistingProducts" { r = $3 }
    END { exit !(r > v && v > 0) }' || falha "RemoveExistingProducts não vem logo depois de InstallValidate"
tabela "$pacote" Shortcut | awk -F '\t' '{ print $2 }' | grep -qvx ProgramMenuFolder && falha "atalho fora do menu Iniciar"

# A prefix of our own, whatever the caller's environment says; no menu entries
# on the host for the shortcuts it makes.
wine=/usr/lib/wine/wine64
export WINEPREFIX=$saida/prefixo WINELOADER=$wine WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
rm -rf "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
etapa=prefixo
inicio=$SECONDS
"$wine" wineboot -i >"$saida/wineboot.log" 2>&1 || true
wineserver -w
anota "prefixo novo" "$inicio"

c=$WINEPREFIX/drive_c
instalada="$c/$pasta_programas/Manutenção de ECF"
# Wine's msiexec puts a per-machine package's shortcuts in the user's Start
# menu (Windows puts them in the one of all users): either is taken.
menus=("$c/ProgramData/Microsoft/Windows/Start Menu/Programs" "$c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs")
atalhos=()
nomes_atalhos=("$nome" "$nome_treinamento" "$nome_guia" "$nome_registro")
for m in "${menus[@]}"; do
    for n in "${nomes_atalhos[@]}"; do atalhos+=("$m/$n.lnk"); done
done
# The machine's folder of the log of the printer's calls.
pasta_registro=$c/ProgramData/ManutencaoECF

# What Wine itself leaves in a prefix as it runs (logs, caches, fonts the
# window check copies in) is not the package's.
arquivos_do_prefixo() {
    wineserver -w
    (cd "$c" && find . -path ./windows/Fonts -prune -o -path ./windows/temp -prune \
        -o -path "./users/$(id -un)/Temp" -prune -o -path ./windows/logs -prune -o -print) | LC_ALL=C sort
}
chaves_do_registro() {
    local raiz_
    for raiz_ in 'HKLM\Software' 'HKCU\Software' 'HKLM\System\CurrentControlSet\Services'; do
        "$wine" reg export "$raiz_" "$saida/registro.reg" /y >/dev/null 2>&1
        iconv -f UTF-16 -t UTF-8 "$saida/registro.reg" | tr -d '\r' | grep '^\['
    done | LC_ALL=C sort
}
arquivos_do_prefixo >"$saida/arquivos-antes.txt"
chaves_do_registro >"$saida/chaves-antes.txt"

# msiexec with its log; exit status in $saiu, which must be 0, or anything but
# 0 with recusa=1.
msiexec() {
    local log=$saida/msiexec-$etapa.log t=$SECONDS
    saiu=0
    "$wine" msiexec "$@" /qn /l*v "$(WINEDEBUG=-all "$wine" winepath -w "$log" 2>/dev/null)" >/dev/null 2>&1 || saiu=$?
    wineserver -w
    anota "msiexec $1 ($etapa)" "$t"
    if [ "${recusa:-0}" = 1 ]; then
        [ "$saiu" != 0 ] || falha "msiexec $* aceitou (registro em $log)"
    else
        [ "$saiu" = 0 ] || falha "msiexec $* saiu com $saiu (registro em $log)"
    fi
}

# The entries in "Programas e Recursos" named after this package: their
# DisplayName, DisplayVersion and Publisher, a line each.
entradas() {
    "$wine" reg export "$desinstalar" "$saida/desinstalar.reg" /y >/dev/null 2>&1 || return 0
    iconv -f UTF-16 -t UTF-8 "$saida/desinstalar.reg" | tr -d '\r' | awk -v nome="\"$nome\"" '
        /^\[/ { if (achou) print n "|" v "|" p; achou = 0; n = v = p = ""; next }
        /^"DisplayName"=/ { sub(/^"DisplayName"=/, ""); n = $0; achou = ($0 == nome) }
        /^"DisplayVersion"=/ { sub(/^"DisplayVersion"=/, ""); v = $0 }
        /^"Publisher"=/ { sub(/^"Publisher"=/, ""); p = $0 }
        END { if (achou) print n "|" v "|" p }'
}

# The installed tree is exactly the folder the package was made from.
confere_arquivos() {  # folder
    local f
    diff <(cd "$1" && find . -type f | LC_ALL=C sort) \
         <(cd "$instalada" && find . -type f ! -path ./InterfaceEpson.dll | LC_ALL=C sort) >"$saida/diferenca.txt" ||
        { falha "os arquivos instalados não são os de $1:"; sed 's/^/    /' "$saida/diferenca.txt" >&2; }
    while IFS= read -r f; do
        cmp -s "$1/$f" "$instalada/$f" || falha "$f instalado não é o de $1"
    done < <(cd "$1" && find . -type f)
}

confere_entrada() {  # version
    local e
    e=$(entradas)
    if [ "$(wc -l <<<"$e")" = 1 ] && [ "$e" = "\"$nome\"|\"$1\"|\"Projeto Manutenção de ECF\"" ]; then
        echo "    uma entrada em Programas e Recursos: $e"
    else
        falha "entradas em Programas e Recursos, esperada uma de $nome $1: ${e:-(nenhuma)}"
    fi
}

echo "== [$bits bits] msiexec /i $(basename "$pacote") /qn num prefixo novo"
etapa=instalacao
msiexec /i "$pacote"
confere_arquivos "$pasta"
[ -d "$instalada/treinamento" ] && echo "    em C:\\$pasta_programas\\Manutenção de ECF, o simulador em treinamento\\"
confere_entrada "$versao"
# "Programas e Recursos" says where it went, and what it takes (Windows
# reckons the size itself; Wine shows the package's own figure).
"$wine" reg export "$desinstalar" "$saida/desinstalar.reg" /y >/dev/null 2>&1
local_=$(iconv -f UTF-16 -t UTF-8 "$saida/desinstalar.reg" | tr -d '\r' | sed -n 's/^"InstallLocation"="\(.*\)"$/\1/p' | sed 's/\\\\/\\/g')
[ "${local_%\\}" = "$(WINEDEBUG=-all "$wine" winepath -w "$instalada" 2>/dev/null)" ] ||
    falha "Programas e Recursos não diz onde o programa está: InstallLocation '${local_:-(nenhum)}'"
tamanho=$(iconv -f UTF-16 -t UTF-8 "$saida/desinstalar.reg" | tr -d '\r' | sed -n 's/^"Size"="\([0-9]*\)"$/\1/p')
[ "${tamanho:-0}" -gt 0 ] || falha "Programas e Recursos não diz o tamanho: Size '${tamanho:-(nenhum)}'"
echo "    em Programas e Recursos: local $local_, $tamanho KiB"

etapa=atalhos
presentes=()
for a in "${atalhos[@]}"; do [ -f "$a" ] && presentes+=("$a"); done
[ ${#presentes[@]} = ${#nomes_atalhos[@]} ] ||
    falha "esperados os atalhos $(printf '"%s" ' "${nomes_atalhos[@]}")achados: ${presentes[*]:-nenhum}"
treinamento= pasta_trabalho=
for a in "${presentes[@]}"; do
    mapfile -t lnk < <(python3 "$raiz/tests/windows/atalho.py" "$a")
    alvo=${lnk[0]}
    # The program's two shortcuts start an .exe with its icon; the guide's
    # and the log's are opened by the shell, in the browser and the file
    # manager.
    programa=1
    case $a in
        *"/$nome_treinamento.lnk") destino=$instalada/treinamento/ManutencaoEpson.exe ;;
        *"/$nome_guia.lnk") destino=$instalada/guia/index.html programa=0 ;;
        *"/$nome_registro.lnk") destino=$pasta_registro programa=0 ;;
        *) destino=$instalada/ManutencaoEpson.exe ;;
    esac
    esperado=$(WINEDEBUG=-all "$wine" winepath -w "$destino" 2>/dev/null)
    # A folder's target may end in its backslash.
    if [ "${alvo%\\}" != "${esperado%\\}" ]; then
        falha "$(basename "$a") abre '$alvo', não '$esperado'"
    elif [ ! -e "$destino" ]; then
        falha "$(basename "$a") abre '$alvo', que não existe"
    elif [ "$destino" = "$instalada/treinamento/ManutencaoEpson.exe" ]; then
        treinamento=$instalada/treinamento
        pasta_trabalho=$(WINEDEBUG=-all "$wine" winepath -u "${lnk[2]}" 2>/dev/null)
    fi
    [ -z "${lnk[1]}" ] || falha "$(basename "$a") passa argumentos: ${lnk[1]}"
    if [ "$programa" = 1 ]; then
        icone=$(WINEDEBUG=-all "$wine" winepath -u "${lnk[3]}" 2>/dev/null)
        [ -f "$icone" ] && [[ $icone == *.ico ]] || falha "$(basename "$a"): sem o ícone (${lnk[3]})"
    fi
    echo "    $(basename "$a") -> ${lnk[0]}"
done
grep -q '<title>Guia da Manutenção de ECF</title>' "$instalada/guia/index.html" ||
    falha "o guia instalado não é o guia: $instalada/guia/index.html"

if [ -n "$wine_programa" ] && [ -n "$treinamento" ]; then
    etapa=programa
    t=$SECONDS
    echo "== [$bits bits] o programa instalado, pelo atalho de treinamento, sob o Wine"
    # The loader of the program's word size: Wine starts the prefix's other
    # processes through it, and finds the other word size's loader from it.
    WINELOADER=$wine_programa ECF_WINE=$wine_programa ECF_BITS=$bits \
    ECF_PASTA_ATUAL=$pasta_trabalho ECF_PASTA_PRINCIPAL=$instalada \
        capsh --drop=cap_sys_time -- "$raiz/tests/windows/janela-wine.sh" "$treinamento" "$saida/janela" ||
        falha "o programa instalado sob o Wine"
    anota "o programa instalado sob o Wine" "$t"
else
    echo "    (o programa de $bits bits não é executado nesta máquina)"
fi

# The printer maker's library, as a technician puts it beside the program:
# no install, upgrade or removal may touch it.
etapa=biblioteca
printf 'a biblioteca do fabricante, posta pelo técnico\n' >"$instalada/InterfaceEpson.dll"
cp "$instalada/InterfaceEpson.dll" "$saida/biblioteca-do-tecnico"

echo "== [$bits bits] o mesmo pacote outra vez"
etapa=mesmo-pacote
msiexec /i "$pacote"
confere_entrada "$versao"
confere_arquivos "$pasta"

echo "== [$bits bits] a mesma versão, num pacote feito de novo"
etapa=mesma-versao
msiexec /i "$refeito"
confere_entrada "$versao"
confere_arquivos "$pasta"

echo "== [$bits bits] a versão $nova_versao por cima"
etapa=atualizacao
msiexec /i "$novo"
confere_entrada "$nova_versao"
confere_arquivos "$nova_pasta"
cmp -s "$saida/biblioteca-do-tecnico" "$instalada/InterfaceEpson.dll" || falha "a atualização mexeu na biblioteca do técnico"

echo "== [$bits bits] a versão $versao por cima da $nova_versao: recusada, nada muda"
etapa=volta
# Refused at the launch condition (Windows exits with 1603, Wine with
# another code; Wine's log has no room for the message).
recusa=1 msiexec /i "$pacote"
confere_entrada "$nova_versao"
confere_arquivos "$nova_pasta"

echo "== [$bits bits] msiexec /x /qn"
etapa=remocao
msiexec /x "$novo"
[ -z "$(entradas)" ] || falha "a entrada ficou em Programas e Recursos: $(entradas)"
for a in "${atalhos[@]}"; do [ ! -e "$a" ] || falha "ficou o atalho $a"; done
cmp -s "$saida/biblioteca-do-tecnico" "$instalada/InterfaceEpson.dll" || falha "a remoção levou a biblioteca do técnico"
# The technician's library keeps the program's folder, and nothing else of
# the package stays with it.
restam=$(cd "$instalada" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
[ "$restam" = "./InterfaceEpson.dll " ] || falha "na pasta do programa ficou mais que a biblioteca do técnico: $restam"
rm -f "$instalada/InterfaceEpson.dll"

echo "== [$bits bits] instalado e removido sem a biblioteca do técnico: a pasta do programa vai junto"
etapa=remocao-sem-biblioteca
msiexec /i "$novo"
msiexec /x "$novo"
[ ! -e "$instalada" ] || falha "ficou a pasta $instalada: $(cd "$instalada" && find . -mindepth 1 | tr '\n' ' ')"
arquivos_do_prefixo >"$saida/arquivos-depois.txt"
chaves_do_registro >"$saida/chaves-depois.txt"
# The first package a Windows has ever installed leaves Windows Installer's
# own folder and keys behind, empty, as every Windows has them: anything of
# this package would lie below them, and still be found. Wine also lists the
# machine's network cards in the registry once a program loads its network
# DLLs. The program's own log of the printer's calls, in the machine's
# %ProgramData%, is the shop's, not the package's: it stays, as a user's data
# does when a program goes. The log's folder, which the package made, goes
# with it unless a log is in it.
sobras=$(LC_ALL=C comm -13 "$saida/arquivos-antes.txt" "$saida/arquivos-depois.txt" | grep -vx './windows/Installer' |
         grep -vE '^\./ProgramData/ManutencaoECF/[0-9]{4}-[0-9]{2}-[0-9]{2}\.log$' || true)
if ls "$pasta_registro"/*.log >/dev/null 2>&1; then
    sobras=$(grep -vx './ProgramData/ManutencaoECF' <<<"$sobras" || true)
fi
[ -z "$sobras" ] || { falha "ficaram no prefixo:"; sed 's/^/    /' <<<"$sobras" >&2; }
sobras=$(LC_ALL=C comm -13 "$saida/chaves-antes.txt" "$saida/chaves-depois.txt" |
         grep -vE '\\Installer(\\(Features|Products|UpgradeCodes|UserData(\\S-1-5-18(\\(Components|Products))?)?))?\]$' |
         grep -vE '\\Microsoft\\Windows\\CurrentVersion\\Uninstall\]$' |
         grep -vE '\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\[0-9]+\]$' || true)
[ -z "$sobras" ] || { falha "ficaram no registro:"; sed 's/^/    /' <<<"$sobras" >&2; }
[ "$falhas" -gt 0 ] || echo "    nada ficou: nem arquivo, nem atalho, nem entrada, nem chave"

echo "== [$bits bits] tempos sob o Wine"
printf '    %s\n' "${tempos[@]}"
if [ "$falhas" -gt 0 ]; then
    echo "$falhas verificação(ões) do instalador de $bits bits falharam (registros em $saida)" >&2
    exit 1
fi
