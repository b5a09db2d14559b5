#!/usr/bin/env bash
# The 32-bit Windows side, cross-built with Debian's MinGW and run under Wine.
#
# First the stand-in printer library alone, in build-win32/ (or
# $ECF_BUILD_WIN32), checked against the printer maker's library: the thirteen
# plain export names, the stdcall convention and the argument sizes. A
# mismatch in any of these still links and loads on Windows, and then fails at
# the first call (missing entry point, or a corrupted stack).
#
# Then the program's own way of loading that library (src/CargaConfiavel.cpp):
# only from the program's folder and the system folder, never from the
# current folder or PATH, and without importing what Windows 7 SP1 lacks.
#
# Then the whole program, ManutencaoEpson.exe, static against the Qt that
# scripts/qt-windows.sh builds (once, in a cache outside the work tree), in
# build-win32-programa/ (or $ECF_BUILD_WIN32_PROGRAMA), with what a technician
# copies gathered in its entrega/: the .exe, the stand-in's InterfaceEpson.dll
# and its tool. Then that program under Wine, in Xvfb
# (tests/windows/janela-wine.sh). ECF_SEM_PROGRAMA=1 stops after the library.
#
# Wine runs a 32-bit Windows program only through its own i386 half, and some
# machines run no 32-bit x86 program at all (scripts/roda-32-bits.sh asks).
# There the runs under Wine are skipped, said so in the log, and every
# other check runs as anywhere else.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${ECF_BUILD_WIN32:-$raiz/build-win32}
programa=${ECF_BUILD_WIN32_PROGRAMA:-$raiz/build-win32-programa}

# The win32 thread flavour of the compiler: see cmake/mingw-i686.cmake.
"$raiz/scripts/dependencias.sh" cmake make g++-mingw-w64-i686-win32 binutils-mingw-w64-i686

roda_32=1
status=0
motivo_32=$("$raiz/scripts/roda-32-bits.sh") || status=$?
case $status in
    0) ;;
    1) roda_32=0
       echo "AVISO: sem programas de 32 bits nesta máquina ($motivo_32): as execuções sob o Wine" \
            "(carga.exe, carga-confiavel.exe e tests/windows/janela-wine.sh) são puladas; as demais verificações rodam" ;;
    *) exit "$status" ;;
esac

if [ "${ECF_SEM_PROGRAMA:-0}" != 1 ]; then
    "$raiz/scripts/dependencias.sh" ninja-build qt6-translations-l10n
fi
if [ "${ECF_SEM_PROGRAMA:-0}" != 1 ] && [ "$roda_32" = 1 ]; then
    # Debian's Wine runs 32-bit programs only with its i386 half.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "Acrescentando a arquitetura i386 (para o wine32)"
        sudo_=()
        [ "$(id -u)" -eq 0 ] || sudo_=(sudo)
        "${sudo_[@]}" dpkg --add-architecture i386
    fi
    "$raiz/scripts/dependencias.sh" wine wine32:i386 fonts-wine \
        libxrender1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386 \
        libxinerama1:i386 libxcomposite1:i386 libxfixes3:i386 \
        xvfb xdotool xclip libcap2-bin x11-apps netpbm
fi

objdump=i686-w64-mingw32-objdump

# Name and bytes of arguments on the stack (4 per pointer or int32_t), as the
# printer maker's library declares them; written out here rather than taken
# from our own header, which is one of the things under check.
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

echo "== compilação cruzada (i686-w64-mingw32) em $build"
dll=$build/simulador/InterfaceEpson.dll
def=$build/simulador/InterfaceEpson.def
# The .def comes out of the same link as the DLL; removing both means neither
# can be left over from an earlier build.
rm -f "$dll" "$def"
cmake -S "$raiz" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-i686.cmake" \
    -DECF_SOMENTE_SIMULADOR=ON \
    -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_SHARED_LINKER_FLAGS=-Wl,--output-def,$def" >/dev/null
cmake --build "$build" -j2
compilador=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")

cabecalho=$("$objdump" -p "$dll")

echo "== a. tabela de exportações"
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

if diferenca=$(diff <(printf '%s\n' "${esperadas[@]%%:*}" | sort) <(awk '{ print $1 }' <<<"$exportadas" | sort)); then
    echo "    as 13 exportações, só elas, sem decoração"
else
    falha "exportações diferentes das 13 esperadas (< esperada, > na DLL):"
    sed 's/^/    /' <<<"$diferenca" >&2
fi
awk '$3 != "Export" { exit 1 }' <<<"$exportadas" || falha "exportação reencaminhada a outra DLL"

# The stand-in ships as one file: nothing of the MinGW runtime may be needed
# beside it.
importadas=$(sed -n 's/^\tDLL Name: //p' <<<"$cabecalho")
echo "    importa: $(tr '\n' ' ' <<<"$importadas")"
if grep -qiE '^lib' <<<"$importadas"; then
    falha "a DLL precisa do runtime do MinGW ao lado: $(grep -iE '^lib' <<<"$importadas" | tr '\n' ' ')"
fi

echo "== b1. convenção e argumentos pelos nomes decorados (.def do ligador)"
# The compiler decorates a stdcall function as name@N, N being the bytes of
# arguments it pops; cdecl gets no @N and fastcall a leading @. --kill-at takes
# the decoration off the export only, and --output-def still records it:
#     EPSON_Obter_GT = EPSON_Obter_GT@4 @5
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

echo "== b2. o código de cada exportação devolve com ret \$N"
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

echo "== c. os tipos do programa (src/EpsonFuncoes.h) com o compilador do MinGW"
mkdir -p "$build/verificacao"
if "$compilador" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$raiz/src" "$raiz/tests/windows/convencao.cpp"; then
    echo "    tests/windows/convencao.cpp: os 13 PFN_ são int32_t(__stdcall *)(...), EPSON_STDCALL é __stdcall"
else
    falha "tests/windows/convencao.cpp não compila"
fi
carga=$build/verificacao/carga.exe
if "$compilador" -std=c++17 -O2 -Wall -Wextra -Werror -I"$raiz/src" "$raiz/tests/windows/carga.cpp" \
        -o "$carga" -static-libgcc -static-libstdc++; then
    echo "    tests/windows/carga.cpp compilado: $carga"
else
    falha "tests/windows/carga.cpp não compila"
fi
# The program's own loading (src/CargaConfiavel.cpp), in a folder of its own:
# the test puts DLLs beside itself. Two small DLLs, one needing the other,
# stand for the printer library's own dependencies.
confiavel=$build/verificacao/confiavel
carga_confiavel=$confiavel/programa/carga-confiavel.exe
rm -rf "$confiavel"
mkdir -p "$confiavel/programa" "$confiavel/dlls"
opcoes_windows=(-std=c++17 -O2 -Wall -Wextra -Werror -static-libgcc -static-libstdc++)
if "$compilador" "${opcoes_windows[@]}" -municode -I"$raiz/src" "$raiz/tests/windows/carga-confiavel.cpp" \
        "$raiz/src/CargaConfiavel.cpp" -o "$carga_confiavel" &&
   "$compilador" "${opcoes_windows[@]}" -shared "$raiz/tests/windows/dependencia.cpp" \
        -o "$confiavel/dlls/ecf-dependencia.dll" &&
   "$compilador" "${opcoes_windows[@]}" -shared "$raiz/tests/windows/dependente.cpp" \
        "$confiavel/dlls/ecf-dependencia.dll" -o "$confiavel/dlls/ecf-dependente.dll"; then
    echo "    tests/windows/carga-confiavel.cpp compilado: $carga_confiavel"
else
    falha "tests/windows/carga-confiavel.cpp não compila"
fi
# Windows 7 SP1 as shipped lacks SetDefaultDllDirectories and its kin: an
# .exe importing any of them is refused there before main(). The unit looks
# them up instead; LoadLibraryExW itself is there since XP, and its presence
# shows the import table was read at all.
if [ -f "$carga_confiavel" ]; then
    importacoes=$("$objdump" -p "$carga_confiavel" | awk '
        /^\tDLL Name: / { dll = $3; next }
        dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print dll, $3 }')
    novas=$(grep -Ei ' (SetDefaultDllDirectories|AddDllDirectory|RemoveDllDirectory|LoadPackagedLibrary)$|^api-ms-win-core-libraryloader-l1-2' \
            <<<"$importacoes" || true)
    if ! grep -qix 'kernel32.dll LoadLibraryExW' <<<"$importacoes"; then
        falha "carga-confiavel.exe: LoadLibraryExW fora das importações lidas do objdump"
    elif [ -n "$novas" ]; then
        falha "carga-confiavel.exe importa o que o Windows 7 SP1 não tem: $(tr '\n' ' ' <<<"$novas")"
    else
        echo "    carga-confiavel.exe importa LoadLibraryExW, e nem SetDefaultDllDirectories, AddDllDirectory," \
             "RemoveDllDirectory ou LoadPackagedLibrary"
    fi
fi
if [ "$roda_32" = 0 ]; then
    echo "    (sem programas de 32 bits: carga.exe e carga-confiavel.exe não são executados)"
elif [ -f "$carga" ] && command -v wine >/dev/null && command -v winepath >/dev/null; then
    echo "== c2. LoadLibrary e GetProcAddress sob wine"
    # No offer to install Mono or Gecko: nothing here needs them.
    export WINEPREFIX=${WINEPREFIX:-$build/wine} WINEDEBUG=${WINEDEBUG:--all} \
        WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
    rascunho=$(mktemp -d)
    trap 'rm -rf "$rascunho"' EXIT
    if ECF_SIMULADOR_DIR=$(winepath -w "$rascunho") wine "$carga" "$(winepath -w "$build/simulador")"; then
        :
    else
        falha "carga.exe sob wine"
    fi
    echo "== c3. InterfaceEpson.dll só da pasta do programa e da do sistema, sob wine"
    # Once as this Wine is (SetDefaultDllDirectories there), once as a
    # Windows 7 without KB2533623.
    for modo in "" --sem-kb2533623; do
        echo "    -- carga-confiavel.exe $modo"
        mkdir -p "$rascunho/confiavel$modo"
        if [ -f "$carga_confiavel" ] &&
           ECF_SIMULADOR_DIR=$(winepath -w "$rascunho") wine "$carga_confiavel" "$(winepath -w "$build/simulador")" \
               "$(winepath -w "$confiavel/dlls")" "$(winepath -w "$rascunho/confiavel$modo")" ${modo:+"$modo"}; then
            :
        else
            falha "carga-confiavel.exe $modo sob wine"
        fi
    done
else
    echo "    (sem wine nesta máquina: carga.exe e carga-confiavel.exe não são executados)"
fi

if [ "$falhas" -gt 0 ]; then
    echo "$falhas verificação(ões) falharam" >&2
    exit 1
fi
if [ "$roda_32" = 1 ]; then
    echo "OK: InterfaceEpson.dll de 32 bits confere com os tipos do programa"
else
    echo "OK: InterfaceEpson.dll de 32 bits confere com os tipos do programa (não carregada sob o Wine)"
fi
[ "${ECF_SEM_PROGRAMA:-0}" = 1 ] && exit 0

echo "== d. o programa inteiro, estático, em $programa"
inicio=$SECONDS
qt=$("$raiz/scripts/qt-windows.sh" | tail -n 1)
echo "    Qt: $qt ($((SECONDS - inicio)) s)"
inicio=$SECONDS
exe=$programa/src/ManutencaoEpson.exe
rm -f "$exe"
# Qt's toolchain file finds that Qt and hands the compilers over to ours.
cmake -S "$raiz" -B "$programa" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$raiz/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DECF_TRADUCOES_QT=/usr/share/qt6/translations >/dev/null
# The linker finds a few of Qt's own template statics sized differently in
# two of Qt's static libraries (Gui and the Windows plugin); those notes are
# counted, not repeated.
nice -n 10 cmake --build "$programa" --parallel 2 2>&1 | awk -v qt="$qt/" '
    index($0, qt) == 1 && /: duplicate section .* has different size$/ { n++; next }
    { print }
    END { if (n) printf "    (%d avisos do ligador \"duplicate section ... has different size\" dentro do próprio Qt)\n", n }'
echo "    compilado em $((SECONDS - inicio)) s"

cabecalho_exe=$("$objdump" -p "$exe")
if grep -q 'file format pei-i386' <<<"$cabecalho_exe"; then
    echo "    ManutencaoEpson.exe: PE de 32 bits (x86), $(du -h "$exe" | cut -f1)"
else
    falha "ManutencaoEpson.exe não é um PE de 32 bits: $(sed -n 's/.*file format //p' <<<"$cabecalho_exe")"
fi
# Static: nothing of Qt or of the MinGW runtime may be needed beside it.
importadas=$(sed -n 's/^\tDLL Name: //p' <<<"$cabecalho_exe")
echo "    importa: $(tr '\n' ' ' <<<"$importadas")"
if grep -qiE '^(qt|lib)' <<<"$importadas"; then
    falha "o .exe precisa de DLLs ao lado: $(grep -iE '^(qt|lib)' <<<"$importadas" | tr '\n' ' ')"
fi
grep -qa 'requireAdministrator' "$exe" || falha "o .exe não traz o manifesto de res/"

entrega=$programa/entrega
rm -rf "$entrega"
mkdir -p "$entrega"
cp "$exe" "$programa/simulador/InterfaceEpson.dll" "$programa/simulador/simulador-ecf.exe" "$entrega/"
# The build keeps its symbols, for debugging; the copies go without them.
i686-w64-mingw32-strip "$entrega/ManutencaoEpson.exe" "$entrega/simulador-ecf.exe"
echo "    para copiar: $entrega ($(du -sh "$entrega" | cut -f1))"

echo "== e. o programa sob o Wine"
if [ "$roda_32" = 0 ]; then
    echo "    (sem programas de 32 bits: tests/windows/janela-wine.sh não é executado)"
# The program is asked to set the computer's clock, and must be refused.
elif capsh --drop=cap_sys_time -- "$raiz/tests/windows/janela-wine.sh" "$entrega" "$programa/wine"; then
    :
else
    falha "o programa sob o Wine"
fi

if [ "$falhas" -gt 0 ]; then
    echo "$falhas verificação(ões) falharam" >&2
    exit 1
fi
if [ "$roda_32" = 1 ]; then
    echo "OK: ManutencaoEpson.exe de 32 bits roda sob o Wine com o simulador"
else
    echo "OK: ManutencaoEpson.exe de 32 bits compilado e conferido; não executado (sem programas de 32 bits)"
fi
