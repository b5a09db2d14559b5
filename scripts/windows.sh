#!/usr/bin/env bash
# The Windows side, 32 and 64 bits, cross-built with Debian's MinGW and run
# under Wine.
#
# For each word size, first the stand-in printer library alone, in
# build-win32/ or build-win64/ ($ECF_BUILD_WIN32, $ECF_BUILD_WIN64), checked
# against the printer maker's library: the thirteen plain export names and, on
# 32 bits, the stdcall convention and the argument sizes. A mismatch in any of
# these still links and loads on Windows, and then fails at the first call
# (missing entry point, or a corrupted stack).
#
# Then the whole program, ManutencaoEpson.exe, static against the Qt 5 that
# scripts/qt-windows.sh builds (once per word size, in a cache outside the
# work tree), in build-win32-programa/ or build-win64-programa/
# ($ECF_BUILD_WIN32_PROGRAMA, $ECF_BUILD_WIN64_PROGRAMA), with what ships
# gathered in its entrega/, laid out as installed: the .exe, and in
# treinamento/ a copy of it with the stand-in's InterfaceEpson.dll and its
# tool. Before that, the program's own way of loading that library
# (src/CargaConfiavel.cpp): only from the program's folder and the system
# folder, never from the current folder or PATH. Every .exe and .dll in
# entrega/ has its import table checked against Windows 7 SP1
# (scripts/importacoes-windows7.sh), and its PE header for ASLR and DEP. From
# entrega/, the installer (scripts/msi.sh) and a portable .zip; then the
# installer under Wine (tests/windows/msi-wine.sh), with the installed program
# run in Xvfb (tests/windows/janela-wine.sh), also given the other word size's
# library. ECF_SEM_PROGRAMA=1 stops after the libraries; ECF_PALAVRAS="32" or
# "64" does one word size only.
#
# The technician's guide goes into entrega/guia/, made by the build for this
# machine (scripts/guia.sh), whose tool takes the window's pictures.
#
# Signing, when ECF_CERTIFICADO names the publisher's certificate (a .pfx,
# with its key): every .exe and .dll of entrega/, then each .msi, is signed
# with Debian's osslsigncode and verified, against ECF_CERTIFICADO_AC (a PEM
# file of the certificates to trust) or the system's ones. The .pfx's
# password is read from the file ECF_CERTIFICADO_SENHA names, never from the
# command line; ECF_CARIMBO_TEMPO names an RFC 3161 timestamp server. Without
# ECF_CERTIFICADO nothing is signed.
#
# The 64-bit runs use Wine's 64-bit half, which every machine of this kind
# runs; so does the install of either installer. Wine runs a 32-bit Windows
# program only through its own i386 half, and some machines run no 32-bit x86
# program at all (scripts/roda-32-bits.sh asks): there the 32-bit programs'
# runs under Wine are skipped, said so in the log, and every other check runs
# as anywhere else.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
palavras=${ECF_PALAVRAS:-32 64}
inicio_total=$SECONDS

# The win32 thread flavour of the compilers: see cmake/mingw-comum.cmake.
"$raiz/scripts/dependencias.sh" cmake make \
    g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 \
    g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64

roda_32=1
status=0
motivo_32=$("$raiz/scripts/roda-32-bits.sh") || status=$?
case $status in
    0) ;;
    1) roda_32=0
       echo "AVISO: sem programas de 32 bits nesta máquina ($motivo_32): as execuções de 32 bits sob o Wine" \
            "(carga.exe, carga-confiavel.exe e tests/windows/janela-wine.sh) são puladas; as de 64 bits, os dois instaladores e as demais verificações rodam" ;;
    *) exit "$status" ;;
esac

if [ -n "${ECF_CERTIFICADO:-}" ] && [ "${ECF_SEM_PROGRAMA:-0}" != 1 ]; then
    for f in "$ECF_CERTIFICADO" ${ECF_CERTIFICADO_SENHA:+"$ECF_CERTIFICADO_SENHA"} ${ECF_CERTIFICADO_AC:+"$ECF_CERTIFICADO_AC"}; do
        [ -r "$f" ] || { echo "windows.sh: não consigo ler $f (ECF_CERTIFICADO, ECF_CERTIFICADO_SENHA ou ECF_CERTIFICADO_AC)" >&2; exit 2; }
    done
    "$raiz/scripts/dependencias.sh" osslsigncode
fi
if [ "${ECF_SEM_PROGRAMA:-0}" != 1 ]; then
    # wixl makes the installer, msitools reads it back; python3 makes the .zip
    # and reads the shortcuts.
    "$raiz/scripts/dependencias.sh" ninja-build qttranslations5-l10n \
        xvfb xdotool xclip libcap2-bin x11-apps netpbm wixl msitools python3
fi
# Wine's 64-bit half everywhere; its 32-bit half only where it can run.
"$raiz/scripts/dependencias.sh" wine wine64 fonts-wine
if [ "$roda_32" = 1 ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "Acrescentando a arquitetura i386 (para o wine32)"
        sudo_=()
        [ "$(id -u)" -eq 0 ] || sudo_=(sudo)
        "${sudo_[@]}" dpkg --add-architecture i386
    fi
    pacotes_i386=(wine32:i386)
    if [ "${ECF_SEM_PROGRAMA:-0}" != 1 ]; then
        pacotes_i386+=(libxrender1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386
                       libxinerama1:i386 libxcomposite1:i386 libxfixes3:i386)
    fi
    "$raiz/scripts/dependencias.sh" "${pacotes_i386[@]}"
fi

# Name and bytes of arguments on the stack (4 per pointer or int32_t), as the
# printer maker's library declares them; written out here rather than taken
# from our own header, which is one of the things under check. On 64 bits
# there is one calling convention and no decoration: only the names count.
esperadas=(
    EPSON_Serial_Abrir_PortaAD:8
    EPSON_Serial_Fechar_Porta:0
    EPSON_Obter_Dados_Impressora:4
    EPSON_Obter_GT:4
    EPSON_Obter_Hora_Relogio:4
    EPSON_Obter_Dados_Jornada:4
    EPSON_RelatorioFiscal_LeituraX:0
    EPSON_Fiscal_Cancelar_CupomEX:0
    EPSON_NaoFiscal_Cancelar_ComprovanteEX:0
    EPSON_RelatorioFiscal_Abrir_Jornada:0
    EPSON_RelatorioFiscal_Leitura_MF:28
    EPSON_RelatorioFiscal_RZ:16
    EPSON_RelatorioFiscal_RZEX:4
)

falhas=0
falha() {
    echo "FALHA: $*" >&2
    falhas=$((falhas + 1))
}
tempos=()
anota_tempo() {  # what, since
    tempos+=("$(printf '%3d min %02d s  %s' $(((SECONDS - $2) / 60)) $(((SECONDS - $2) % 60)) "$1")")
}

# The word size's names: arq, alvo, objdump, formato_pe, build, programa, and
# wine (empty where this word size cannot run here).
palavra() {
    bits=$1
    case $bits in
        32) arq=i686 formato_pe=pei-i386
            build=${ECF_BUILD_WIN32:-$raiz/build-win32}
            programa=${ECF_BUILD_WIN32_PROGRAMA:-$raiz/build-win32-programa}
            wine=; [ "$roda_32" = 1 ] && wine=/usr/lib/wine/wine ;;
        64) arq=x86_64 formato_pe=pei-x86-64
            build=${ECF_BUILD_WIN64:-$raiz/build-win64}
            programa=${ECF_BUILD_WIN64_PROGRAMA:-$raiz/build-win64-programa}
            wine=/usr/lib/wine/wine64 ;;
        *) echo "ECF_PALAVRAS: '$bits' não é 32 nem 64" >&2; exit 2 ;;
    esac
    alvo=$arq-w64-mingw32
    objdump=$alvo-objdump
}

# Wine for this word size, with a prefix of its own: a 64-bit prefix runs both
# kinds of program, a 32-bit one only 32-bit ones.
usa_wine() {  # prefix folder
    export WINEPREFIX=$1 WINELOADER=$wine WINEDEBUG=${WINEDEBUG:--all}
    # No offer to install Mono or Gecko: nothing here needs them.
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
    if [ "$bits" = 64 ]; then export WINEARCH=win64; else export WINEARCH=win32; fi
}

biblioteca() {
    echo "== [$bits bits] compilação cruzada ($alvo) em $build"
    local inicio=$SECONDS
    dll=$build/simulador/InterfaceEpson.dll
    local def=$build/simulador/InterfaceEpson.def
    # The .def comes out of the same link as the DLL; removing both means
    # neither can be left over from an earlier build.
    rm -f "$dll" "$def"
    cmake -S "$raiz" -B "$build" \
        -DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-$arq.cmake" \
        -DECF_SOMENTE_SIMULADOR=ON \
        -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_SHARED_LINKER_FLAGS=-Wl,--output-def,$def" >/dev/null
    cmake --build "$build" -j"$(nproc)"
    local compilador
    compilador=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")

    cabecalho=$("$objdump" -p "$dll")
    grep -q "file format $formato_pe" <<<"$cabecalho" ||
        falha "InterfaceEpson.dll não é um PE de $bits bits: $(sed -n 's/.*file format //p' <<<"$cabecalho")"

    echo "== [$bits bits] a. tabela de exportações"
    # objdump -p lists every slot of the export address table ("[ i] +base[ o]
    # RVA Export RVA", or "Forwarder RVA"), then the names with the slot each
    # names. A slot without a name is an export by ordinal only.
    exportadas=$(awk '
        /^Export Address Table -- Ordinal Base/ { secao = "enderecos"; next }
        /^\[Ordinal\/Name Pointer\] Table/      { secao = "nomes"; next }
        /^$/                                      { secao = ""; next }
        secao == "enderecos" && /^\t\[ *[0-9]+\]/ {
            i = $0; sub(/^\t\[ */, "", i); sub(/\].*/, "", i)
            rva[i] = $(NF - 2); tipo[i] = $(NF - 1); n++
        }
        secao == "nomes" && /^\t\[ *[0-9]+\]/ {
            i = $0; sub(/^\t\[ */, "", i); sub(/\].*/, "", i)
            nome[i] = $NF
        }
        END {
            for (i = 0; i < n; i++)
                printf "%s %s %s\n", (i in nome) ? nome[i] : "(sem-nome)", rva[i], tipo[i]
        }' <<<"$cabecalho")
    sed 's/^/    /' <<<"$exportadas"

    local diferenca
    if diferenca=$(diff <(printf '%s\n' "${esperadas[@]%%:*}" | sort) <(awk '{ print $1 }' <<<"$exportadas" | sort)); then
        echo "    as 13 exportações, só elas, sem decoração"
    else
        falha "exportações diferentes das 13 esperadas (< esperada, > na DLL):"
        sed 's/^/    /' <<<"$diferenca" >&2
    fi
    awk '$3 != "Export" { exit 1 }' <<<"$exportadas" || falha "exportação reencaminhada a outra DLL"

    # The stand-in ships as one file: nothing of the MinGW runtime may be
    # needed beside it.
    local importadas
    importadas=$(sed -n 's/^\tDLL Name: //p' <<<"$cabecalho")
    echo "    importa: $(tr '\n' ' ' <<<"$importadas")"
    if grep -qiE '^lib' <<<"$importadas"; then
        falha "a DLL precisa do runtime do MinGW ao lado: $(grep -iE '^lib' <<<"$importadas" | tr '\n' ' ')"
    fi

    if [ "$bits" = 32 ]; then
        echo "== [32 bits] b1. convenção e argumentos pelos nomes decorados (.def do ligador)"
        # The compiler decorates a stdcall function as name@N, N being the
        # bytes of arguments it pops; cdecl gets no @N and fastcall a leading
        # @. --kill-at takes the decoration off the export only, and
        # --output-def still records it:
        #     EPSON_Obter_GT = EPSON_Obter_GT@4 @5
        local e nome n decorado
        for e in "${esperadas[@]}"; do
            nome=${e%%:*} n=${e##*:}
            decorado=$(awk -v nome="$nome" '
                $1 == nome { print $2 == "=" ? $3 : $1 }      # with --kill-at, or undecorated
                index($1, nome "@") == 1 { print $1 }         # without --kill-at
            ' "$def")
            if [ "$decorado" = "$nome@$n" ]; then
                printf '    %-40s %s\n' "$nome" "$decorado"
            else
                falha "$nome: decorado '${decorado:-(ausente no .def)}', esperado '$nome@$n'"
            fi
        done

        echo "== [32 bits] b2. o código de cada exportação devolve com ret \$N"
        # The .def says what the compiler meant; this looks at the code in the DLL.
        # From each export's address (export table RVA + ImageBase) to the next symbol
        # of the disassembly is that function's body; every ret in it must pop the
        # argument bytes (a bare ret for none). Optimised code often ends in a tail
        # jump instead (jmp to the start of another function, e.g. the member function
        # doing the work), and that function then returns straight to our caller, so
        # its rets must pop the same N: such jumps are followed, a few levels deep.
        # Jumps into the middle of a function are its own branches, and indirect jumps
        # cannot be followed; an export must reach at least one ret.
        # With no arguments the rets cannot tell stdcall from cdecl (they are the same
        # then); b1 covers those.
        base=$(awk '$1 == "ImageBase" { print $2 }' <<<"$cabecalho")
        while IFS=' ' read -r nome rva _; do
            for e in "${esperadas[@]}"; do
                [ "${e%%:*}" = "$nome" ] && echo "$nome $rva ${e##*:}"
            done
        done <<<"$exportadas" >"$build/exportacoes.txt"
        "$objdump" -d --no-show-raw-insn "$dll" >"$build/InterfaceEpson.dis"
        if [ ! -s "$build/exportacoes.txt" ]; then
            falha "nenhuma das 13 exportações na DLL: nada a desmontar"
        elif ! awk -v base="$base" '
            function hex(s,   i, n, c) {
                n = 0; s = tolower(s); sub(/^0x/, "", s)
                for (i = 1; i <= length(s); i++) {
                    c = index("0123456789abcdef", substr(s, i, 1))
                    if (c == 0) return -1
                    n = n * 16 + c - 1
                }
                return n
            }
            FILENAME == ARGV[1] { nome[++ne] = $1; endereco[ne] = hex(base) + hex($2); esperado[ne] = $3; next }
            /^[0-9a-f]+ <.*>:$/ {
                atual = hex($1); r = $2; sub(/^</, "", r); sub(/>:$/, "", r); rotulo[atual] = r
                next
            }
            /^ *[0-9a-f]+:\t/ {
                instr = $0; sub(/^[^\t]*\t/, "", instr)
                if (instr ~ /^((repz|rep|bnd) )?retl?( |$)/) {
                    v = 0
                    if (match(instr, /\$0x[0-9a-f]+/)) v = hex(substr(instr, RSTART + 1, RLENGTH - 1))
                    rets[atual] = rets[atual] " " v
                } else if (instr ~ /^j[a-z]+ +[0-9a-f]+ <[^+>]+>$/) {
                    split(instr, p, / +/); alvo = hex(p[2])
                    if (alvo != atual) saltos[atual] = saltos[atual] " " alvo
                }
            }
            END {
                erros = 0
                for (i = 1; i <= ne; i++) {
                    if (!(endereco[i] in rotulo)) {
                        printf "FALHA: %s: nenhum símbolo no endereço da exportação (DLL sem tabela de símbolos?)\n", nome[i]
                        erros++; continue
                    }
                    delete visto; fila[1] = endereco[i]; prof[1] = 0; nf = 1; visto[endereco[i]] = 1
                    vistos = ""; valores = ""; total = 0; ruins = 0
                    for (k = 1; k <= nf; k++) {
                        f = fila[k]
                        if (k > 1) vistos = vistos " -> " rotulo[f]
                        nr = split(rets[f], vs, " ")
                        for (j = 1; j <= nr; j++) {
                            total++
                            if (vs[j] != esperado[i]) ruins++
                            if (index(" " valores " ", " " vs[j] " ") == 0) valores = valores " " vs[j]
                        }
                        if (prof[k] >= 4) continue
                        ns = split(saltos[f], ss, " ")
                        for (j = 1; j <= ns; j++)
                            if ((ss[j] in rotulo) && !(ss[j] in visto)) {
                                visto[ss[j]] = 1; fila[++nf] = ss[j]; prof[nf] = prof[k] + 1
                            }
                    }
                    if (total == 0 || ruins > 0) {
                        printf "FALHA: %s: %d ret, popando%s bytes; esperado %d  [%s%s]\n", nome[i], total, valores == "" ? " (nenhum)" : valores, esperado[i], rotulo[endereco[i]], vistos
                        erros++
                    } else {
                        printf "    %-40s %d ret, todos %s  [%s%s]\n", nome[i], total, esperado[i] ? "ret $" esperado[i] : "ret", rotulo[endereco[i]], vistos
                    }
                }
                exit erros > 0
            }' "$build/exportacoes.txt" "$build/InterfaceEpson.dis"; then
            falhas=$((falhas + 1))
        fi
    fi

    echo "== [$bits bits] c. os tipos do programa (src/EpsonFuncoes.h) com o compilador do MinGW"
    mkdir -p "$build/verificacao"
    if [ "$bits" = 32 ]; then
        if "$compilador" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$raiz/src" "$raiz/tests/windows/convencao.cpp"; then
            echo "    tests/windows/convencao.cpp: os 13 PFN_ são int32_t(__stdcall *)(...), EPSON_STDCALL é __stdcall"
        else
            falha "tests/windows/convencao.cpp não compila"
        fi
    fi
    carga=$build/verificacao/carga.exe
    rm -f "$carga"
    if "$compilador" -std=c++17 -O2 -Wall -Wextra -Werror -I"$raiz/src" "$raiz/tests/windows/carga.cpp" \
            -o "$carga" -static-libgcc -static-libstdc++; then
        echo "    tests/windows/carga.cpp compilado: $carga"
    else
        falha "tests/windows/carga.cpp não compila"
    fi
    # The program's own loading (src/CargaConfiavel.cpp), in a folder of its
    # own: the test puts DLLs beside itself. Two small DLLs, one needing the
    # other, stand for the printer library's own dependencies.
    local confiavel=$build/verificacao/confiavel
    local carga_confiavel=$confiavel/programa/carga-confiavel.exe
    rm -rf "$confiavel"
    mkdir -p "$confiavel/programa" "$confiavel/dlls"
    local opcoes_windows=(-std=c++17 -O2 -Wall -Wextra -Werror -static-libgcc -static-libstdc++)
    if "$compilador" "${opcoes_windows[@]}" -municode -I"$raiz/src" "$raiz/tests/windows/carga-confiavel.cpp" \
            "$raiz/src/CargaConfiavel.cpp" -o "$carga_confiavel" &&
       "$compilador" "${opcoes_windows[@]}" -shared "$raiz/tests/windows/dependencia.cpp" \
            -o "$confiavel/dlls/ecf-dependencia.dll" &&
       "$compilador" "${opcoes_windows[@]}" -shared "$raiz/tests/windows/dependente.cpp" \
            "$confiavel/dlls/ecf-dependencia.dll" -o "$confiavel/dlls/ecf-dependente.dll"; then
        echo "    tests/windows/carga-confiavel.cpp compilado: $carga_confiavel"
        # SetDefaultDllDirectories and its kin are looked up at run time, never
        # imported; LoadLibraryExW (there since XP) shows the table was read.
        "$raiz/scripts/importacoes-windows7.sh" "$carga_confiavel" ||
            falha "carga-confiavel.exe importa o que o Windows 7 SP1 não tem"
        # (Read whole first: grep -q would end the pipe early, and pipefail
        # would take objdump's broken pipe for a failure.)
        local tabela
        tabela=$("$objdump" -p "$carga_confiavel")
        grep -qE '^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+LoadLibraryExW$' <<<"$tabela" ||
            falha "carga-confiavel.exe: LoadLibraryExW fora das importações lidas do objdump"
    else
        falha "tests/windows/carga-confiavel.cpp não compila"
    fi
    if [ -z "$wine" ]; then
        echo "    (sem programas de 32 bits: carga.exe e carga-confiavel.exe não são executados)"
    elif [ -f "$carga" ]; then
        echo "== [$bits bits] c2. LoadLibrary e GetProcAddress sob o Wine"
        local t=$SECONDS
        (
            usa_wine "$build/wine"
            rascunho=$(mktemp -d)
            trap 'rm -rf "$rascunho"' EXIT
            caminho_w() { "$wine" winepath -w "$1" 2>/dev/null; }
            ECF_SIMULADOR_DIR=$(caminho_w "$rascunho") "$wine" "$carga" "$(caminho_w "$build/simulador")" ||
                { echo "FALHA: carga.exe de $bits bits sob o Wine" >&2; exit 1; }
            echo "== [$bits bits] c3. InterfaceEpson.dll só da pasta do programa e da do sistema, sob o Wine"
            # Once as this Wine is (SetDefaultDllDirectories there), once as a
            # Windows 7 without KB2533623.
            ruins=0
            for modo in "" --sem-kb2533623; do
                echo "    -- carga-confiavel.exe $modo"
                mkdir -p "$rascunho/confiavel$modo"
                [ -f "$carga_confiavel" ] &&
                    ECF_SIMULADOR_DIR=$(caminho_w "$rascunho") "$wine" "$carga_confiavel" \
                        "$(caminho_w "$build/simulador")" "$(caminho_w "$confiavel/dlls")" \
                        "$(caminho_w "$rascunho/confiavel$modo")" ${modo:+"$modo"} ||
                    { echo "FALHA: carga-confiavel.exe $modo de $bits bits sob o Wine" >&2; ruins=$((ruins + 1)); }
            done
            exit $((ruins > 0))
        ) || falha "as cargas de $bits bits sob o Wine"
        anota_tempo "carga.exe e carga-confiavel.exe de $bits bits sob o Wine" "$t"
    fi
    anota_tempo "biblioteca de $bits bits e suas verificações" "$inicio"
}

# The import check must itself be able to fail: a small program that calls
# a Windows 10 function, bound by MinGW's libsynchronization to a Windows 8
# DLL, must be caught, with both named.
confere_verificador() {
    echo "== a verificação de importações pega o que o Windows 7 não tem"
    local pasta=$raiz/build-win64/verificacao relatorio
    mkdir -p "$pasta"
    printf '%s\n' '#include <windows.h>' \
        'int main(void) { Sleep(0); return (int)GetDpiForWindow(GetDesktopWindow()); }' >"$pasta/dpi.c"
    x86_64-w64-mingw32-gcc-win32 -D_WIN32_WINNT=0x0A00 "$pasta/dpi.c" -o "$pasta/dpi.exe" -lsynchronization
    if relatorio=$("$raiz/scripts/importacoes-windows7.sh" "$pasta/dpi.exe" 2>&1); then
        falha "scripts/importacoes-windows7.sh aceitou um programa que chama GetDpiForWindow"
    elif grep -q 'USER32.dll!GetDpiForWindow' <<<"$relatorio" &&
         grep -q 'api-ms-win-core-synch-l1-2-0.dll (a DLL inteira)' <<<"$relatorio"; then
        sed 's/^/    | /' <<<"$relatorio"
    else
        falha "scripts/importacoes-windows7.sh não nomeou GetDpiForWindow e a DLL do Windows 8:"
        sed 's/^/    | /' <<<"$relatorio" >&2
    fi
    echo "== a verificação de ASLR e DEP pega um .exe sem elas"
    x86_64-w64-mingw32-gcc-win32 "$pasta/dpi.c" -o "$pasta/sem-aslr.exe" -D_WIN32_WINNT=0x0A00 -lsynchronization \
        -Wl,--disable-dynamicbase,--disable-nxcompat,--disable-high-entropy-va
    if relatorio=$(protecoes "$pasta/sem-aslr.exe" 2>&1); then
        falha "a verificação de ASLR e DEP aceitou um .exe ligado sem elas"
    elif grep -qF "$pasta/sem-aslr.exe sem DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA" <<<"$relatorio"; then
        sed 's/^/    | /' <<<"$relatorio"
    else
        falha "a verificação de ASLR e DEP não nomeou o .exe e as três marcas:"
        sed 's/^/    | /' <<<"$relatorio" >&2
    fi
}

# ASLR (DYNAMIC_BASE) and DEP (NX_COMPAT) on every .exe and .dll named, and
# on 64 bits ASLR over the whole address space (HIGH_ENTROPY_VA): the program
# runs as administrator, and without them a flaw in it is much easier to turn
# into running code. objdump lists the flags of the PE header's
# DllCharacteristics, one a line below it.
protecoes() {
    local f cabecalho presentes p falta ruins=0
    for f in "$@"; do
        cabecalho=$(x86_64-w64-mingw32-objdump -p "$f")
        presentes=$(awk '/^DllCharacteristics/ { dentro = 1; next }
                         dentro && /^\t\t/ { print $1; next }
                         { dentro = 0 }' <<<"$cabecalho")
        falta=()
        for p in DYNAMIC_BASE NX_COMPAT; do
            grep -qx "$p" <<<"$presentes" || falta+=("$p")
        done
        if grep -q 'file format pei-x86-64' <<<"$cabecalho"; then
            grep -qx HIGH_ENTROPY_VA <<<"$presentes" || falta+=(HIGH_ENTROPY_VA)
        fi
        if [ ${#falta[@]} -gt 0 ]; then
            echo "FALHA: $f sem ${falta[*]}" >&2
            ruins=$((ruins + 1))
        else
            echo "    ${f#"$raiz/"}: $(tr '\n' ' ' <<<"$presentes")"
        fi
    done
    return $((ruins > 0))
}

# Signs each file named in place, then verifies it; nothing without
# ECF_CERTIFICADO.
assina() {
    [ -n "${ECF_CERTIFICADO:-}" ] || return 0
    local f opcoes=(-pkcs12 "$ECF_CERTIFICADO" -n "Manutenção de ECF" -h sha256)
    [ -n "${ECF_CERTIFICADO_SENHA:-}" ] && opcoes+=(-readpass "$ECF_CERTIFICADO_SENHA")
    [ -n "${ECF_CARIMBO_TEMPO:-}" ] && opcoes+=(-ts "$ECF_CARIMBO_TEMPO")
    for f in "$@"; do
        rm -f "$f.assinado"
        if ! osslsigncode sign "${opcoes[@]}" -in "$f" -out "$f.assinado" >"$f.assinatura.log" 2>&1; then
            sed 's/^/    | /' "$f.assinatura.log" >&2
            falha "$f não foi assinado"
            rm -f "$f.assinado"
            continue
        fi
        mv "$f.assinado" "$f"
        confere_assinatura "$f" && echo "    assinado e verificado: ${f#"$raiz/"}"
        rm -f "$f.assinatura.log"
    done
}

confere_assinatura() {
    local ac=${ECF_CERTIFICADO_AC:-/etc/ssl/certs/ca-certificates.crt}
    # A timestamp server's certificate comes from a public authority, whoever
    # the publisher's is.
    if ! osslsigncode verify -CAfile "$ac" ${ECF_CARIMBO_TEMPO:+-TSA-CAfile /etc/ssl/certs/ca-certificates.crt} \
            -in "$1" >"$1.verificacao.log" 2>&1; then
        sed 's/^/    | /' "$1.verificacao.log" >&2
        falha "a assinatura de $1 não confere com $ac"
        rm -f "$1.verificacao.log"
        return 1
    fi
    rm -f "$1.verificacao.log"
}

programa_inteiro() {
    echo "== [$bits bits] d. o programa inteiro, estático, em $programa"
    local inicio=$SECONDS
    qt=$("$raiz/scripts/qt-windows.sh" "$arq" | tail -n 1)
    echo "    Qt: $qt ($((SECONDS - inicio)) s)"
    anota_tempo "Qt para Windows de $bits bits" "$inicio"
    inicio=$SECONDS
    local exe=$programa/src/ManutencaoEpson.exe
    rm -f "$exe"
    cmake -S "$raiz" -B "$programa" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-$arq.cmake" \
        -DECF_QT_WINDOWS="$qt" -DCMAKE_PREFIX_PATH="$qt" -DECF_QT=5 \
        -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DECF_TRADUCOES_QT=/usr/share/qt5/translations >/dev/null
    nice -n 10 cmake --build "$programa" --parallel "$(nproc)"
    echo "    compilado em $((SECONDS - inicio)) s"

    local cabecalho_exe importadas
    cabecalho_exe=$("$objdump" -p "$exe")
    if grep -q "file format $formato_pe" <<<"$cabecalho_exe"; then
        echo "    ManutencaoEpson.exe: PE de $bits bits ($formato_pe), $(du -h "$exe" | cut -f1)"
    else
        falha "ManutencaoEpson.exe não é um PE de $bits bits: $(sed -n 's/.*file format //p' <<<"$cabecalho_exe")"
    fi
    # Static: nothing of Qt or of the MinGW runtime may be needed beside it.
    importadas=$(sed -n 's/^\tDLL Name: //p' <<<"$cabecalho_exe")
    echo "    importa: $(tr '\n' ' ' <<<"$importadas")"
    if grep -qiE '^(qt|lib)' <<<"$importadas"; then
        falha "o .exe precisa de DLLs ao lado: $(grep -iE '^(qt|lib)' <<<"$importadas" | tr '\n' ' ')"
    fi
    grep -qa 'requireAdministrator' "$exe" || falha "o .exe não traz o manifesto de res/"
    # Vista and 7, then 8, 8.1 and 10 (which covers 11).
    local so
    for so in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
              4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
              8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
        grep -qa "supportedOS Id=\"{$so}\"" "$exe" || falha "o manifesto do .exe não declara o sistema {$so}"
    done

    # The program's folder as installed, and the one list of what ships: the
    # .msi and the .zip are made from it. The stand-in lives in a folder of
    # its own with a second copy of the program, which loads the library from
    # its own folder: the training shortcut starts that copy, and the program
    # in the main folder never finds the stand-in.
    entrega=$programa/entrega
    rm -rf "$entrega"
    mkdir -p "$entrega/treinamento"
    cp "$exe" "$entrega/"
    cp "$raiz/COPYING" "$entrega/COPYING.txt"
    "$raiz/scripts/guia.sh" "$entrega/guia" || falha "o guia (scripts/guia.sh)"
    cp "$exe" "$programa/simulador/InterfaceEpson.dll" "$programa/simulador/simulador-ecf.exe" "$entrega/treinamento/"
    # The build keeps its symbols, for debugging; the copies go without them.
    "$alvo-strip" "$entrega/ManutencaoEpson.exe" "$entrega/treinamento/ManutencaoEpson.exe" \
        "$entrega/treinamento/simulador-ecf.exe"
    mapfile -t binarios < <(find "$entrega" -type f \( -name '*.exe' -o -name '*.dll' \) | LC_ALL=C sort)
    echo "    para copiar: $entrega ($(du -sh "$entrega" | cut -f1))"

    echo "== [$bits bits] importações contra o Windows 7 SP1"
    "$raiz/scripts/importacoes-windows7.sh" "${binarios[@]}" ||
        falha "o que se copia de $bits bits importa o que o Windows 7 SP1 não tem"
    echo "== [$bits bits] ASLR e DEP em cada .exe e .dll"
    protecoes "${binarios[@]}" || falha "o que se copia de $bits bits vai sem ASLR ou DEP"
    if [ -n "${ECF_CERTIFICADO:-}" ]; then
        echo "== [$bits bits] assinatura de cada .exe e .dll"
        assina "${binarios[@]}"
        # The check must be able to fail: the build's own .exe is not signed.
        if osslsigncode verify -CAfile "${ECF_CERTIFICADO_AC:-/etc/ssl/certs/ca-certificates.crt}" -in "$exe" >/dev/null 2>&1; then
            falha "osslsigncode verify aceitou $exe, que não foi assinado"
        fi
    fi
    anota_tempo "programa de $bits bits" "$inicio"

    inicio=$SECONDS
    versao=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$programa/CMakeCache.txt")
    local nome_arq=x86
    [ "$bits" = 64 ] && nome_arq=x64
    base=manutencao-ecf-$versao-$nome_arq
    echo "== [$bits bits] $base.msi e $base.zip"
    rm -f "$programa"/manutencao-ecf-*.msi "$programa"/manutencao-ecf-*.zip
    msi=$programa/$base.msi
    "$raiz/scripts/msi.sh" "$entrega" "$bits" "$versao" "$msi" || falha "scripts/msi.sh de $bits bits"
    assina "$msi"
    # The .zip unpacks into a folder named in ASCII: Windows 7's own
    # unpacker reads names in the OEM code page.
    rm -rf "$programa/zip"
    mkdir -p "$programa/zip"
    cp -r "$entrega" "$programa/zip/$base"
    (cd "$programa/zip" && python3 -m zipfile -c "$programa/$base.zip" "$base")
    rm -rf "$programa/zip"
    diff <(python3 -c 'import sys, zipfile; print("\n".join(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if n[-1] != "/"))' \
               "$programa/$base.zip" | LC_ALL=C sort) \
         <(cd "$entrega" && find . -type f | sed "s|^\./|$base/|" | LC_ALL=C sort) >/dev/null ||
        falha "$base.zip não tem os arquivos de $entrega"
    ls -l "$msi" "$programa/$base.zip" | awk '{ printf "    %s  %5.1f MB\n", $NF, $5 / 1048576 }'
    anota_tempo "instalador e .zip de $bits bits" "$inicio"
}

# The installer in a fresh Wine prefix (tests/windows/msi-wine.sh): install,
# the installed program on the stand-in, the same version again, a higher
# one, removal. Wine's 64-bit msiexec installs either package; the installed
# program runs only where its word size can.
instalador_sob_wine() {
    echo "== [$bits bits] e. o instalador e o programa instalado sob o Wine"
    local inicio=$SECONDS outra=32 dll_outra
    [ "$bits" = 32 ] && outra=64
    # The other word size's stand-in, built above, for the box that names both.
    dll_outra=$(palavra "$outra"; echo "$build/simulador/InterfaceEpson.dll")
    [ -f "$dll_outra" ] || dll_outra=
    [ -n "$wine" ] || echo "    (sem programas de 32 bits: o programa instalado não é executado; o instalador é)"
    ECF_BITS=$bits ECF_WINE_PROGRAMA=$wine ECF_DLL_OUTRA_PALAVRA=$dll_outra \
        "$raiz/tests/windows/msi-wine.sh" "$msi" "$entrega" "$versao" "$programa/wine" ||
        falha "o instalador de $bits bits sob o Wine"
    anota_tempo "instalador de $bits bits sob o Wine" "$inicio"
}

for b in $palavras; do
    palavra "$b"
    biblioteca
done
if [ "$falhas" -gt 0 ]; then
    echo "$falhas verificação(ões) falharam" >&2
    exit 1
fi
echo "OK: InterfaceEpson.dll de $(sed 's/ / e /' <<<"$palavras") bits confere com os tipos do programa"
if [ "${ECF_SEM_PROGRAMA:-0}" != 1 ]; then
    confere_verificador
    for b in $palavras; do
        palavra "$b"
        programa_inteiro
        instalador_sob_wine
    done
fi

echo "== tempos"
printf '    %s\n' "${tempos[@]}"
printf '    %3d min %02d s  %s\n' $(((SECONDS - inicio_total) / 60)) $(((SECONDS - inicio_total) % 60)) "total"
if [ "$falhas" -gt 0 ]; then
    echo "$falhas verificação(ões) falharam" >&2
    exit 1
fi
executados=()
for b in $palavras; do
    palavra "$b"
    [ -n "$wine" ] && executados+=("$b bits")
done
if [ "${ECF_SEM_PROGRAMA:-0}" = 1 ]; then
    echo "OK: as bibliotecas de $(sed 's/ / e /' <<<"$palavras") bits conferem; executadas sob o Wine: $(printf "%s\n" "${executados[@]:-nenhuma}" | paste -sd,)"
else
    echo "OK: ManutencaoEpson.exe de $(sed 's/ / e /' <<<"$palavras") bits compilado e conferido; executado sob o Wine: $(printf "%s\n" "${executados[@]:-nenhum}" | paste -sd, | sed "s/,/, /g")"
fi
