#!/usr/bin/env bash
# Builds the static Qt 5 that the Windows program links, from Debian's own
# source of Qt (qtbase-opensource-src) with Debian's MinGW, for one word size,
# and prints its install folder as the last line of standard output
# (everything else goes to standard error). Debian ships no MinGW build of Qt.
#
#     scripts/qt-windows.sh [i686|x86_64]        (i686 if not given)
#
# Qt 5.15, not Qt 6: Qt 6 needs Windows 10 1809 or later, and its libraries
# import functions that Windows 7 and 8.1 lack, so the loader refuses the
# program there before it starts. Qt 5.15's Windows plugin looks the newer
# functions up at run time.
#
# The build lives outside the work tree, in
#     ${ECF_CACHE:-~/.cache/manutencao-ecf}/qt5-windows-<arch>-<version>-<key>
# where <key> sums up everything that shapes the result: the Debian source
# version, the options below, the compiler. A later run with the same key
# reuses it at once; an interrupted build resumes. The source, unpacked once,
# serves both word sizes.
#
# Only Core, Gui and Widgets, with the Windows platform plugin, the Windows
# styles and the gif and jpeg readers (the window's images): the program needs
# nothing else of Qt on Windows. moc, rcc and uic are built for this machine
# from the same source, as every Qt 5 cross build does.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)

# Progress to standard error; standard output carries only the result.
exec 3>&1 1>&2

arq=${1:-i686}
case $arq in
    i686) pacote_arq=i686 ;;
    x86_64) pacote_arq=x86-64 ;;
    *) echo "uso: $0 [i686|x86_64]" >&2; exit 2 ;;
esac
alvo=$arq-w64-mingw32
bits=32; [ "$arq" = x86_64 ] && bits=64

# The win32 thread flavour of the compiler, as for the rest of the Windows
# build: no libwinpthread-1.dll beside the program. qtbase5-dev-tools only
# names the Debian source version to fetch; nothing of it is used.
"$raiz/scripts/dependencias.sh" make perl python3 dpkg-dev xz-utils \
    "g++-mingw-w64-$pacote_arq-win32" "binutils-mingw-w64-$pacote_arq" qtbase5-dev-tools

fonte_versao=$(dpkg-query -W -f='${source:Version}' qtbase5-dev-tools)
versao=${fonte_versao%%+*}
versao=${versao#*:}

# Every option below is checked by configure: an unknown option or feature
# stops it ("Unknown command line option", "Enabling/Disabling unknown
# feature"), so none is ignored in silence; and a configuration that warns
# fails below.
opcoes=(
    -opensource -confirm-license
    -release -static
    -xplatform win32-g++
    -nomake examples -nomake tests -nomake tools
    # Never the build machine's libraries.
    -no-pkg-config -no-fontconfig -no-icu -no-glib -no-dbus -no-openssl
    # Bundled third-party code: the MinGW sysroot has none of these.
    -qt-zlib -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-pcre -no-zstd
    # The window paints with the raster engine and GDI fonts.
    -no-opengl -no-direct2d -no-feature-directwrite -no-feature-vulkan -no-freetype
    -no-sql-sqlite -no-sql-odbc -no-sql-mysql -no-sql-psql
    # Modules the program does not use on Windows.
    -no-feature-sql -no-feature-network -no-feature-xml -no-feature-testlib
    -no-feature-printer -no-feature-concurrent
    -no-feature-ico
    # Widgets and classes the window has no use for: less to build.
    -no-feature-graphicsview -no-feature-mdiarea -no-feature-dockwidget
    -no-feature-undocommand -no-feature-undostack -no-feature-undogroup -no-feature-undoview
    -no-feature-wizard -no-feature-fontdialog -no-feature-colordialog -no-feature-systemtrayicon
    -no-feature-lcdnumber -no-feature-dial -no-feature-keysequenceedit -no-feature-fontcombobox
    -no-feature-textodfwriter -no-feature-statemachine -no-feature-pdf -no-feature-movie
    # A maintenance window has no use for pen tablets, and Debian's source
    # lacks the tablet API header.
    -no-feature-tabletevent
)

cache=${ECF_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/manutencao-ecf}
chave=$({
    echo "$fonte_versao"
    printf '%s\n' "${opcoes[@]}"
    "$alvo-g++-win32" --version | head -n 1
} | sha256sum | cut -c1-12)
destino=$cache/qt5-windows-$arq-$versao-$chave
obra=$destino.obra
fonte=$cache/qtbase-$fonte_versao
marca=$destino/.completo

mkdir -p "$cache"
# One build at a time per word size and key: a second run waits, then finds it
# done. The two word sizes may build side by side, and share one source.
exec 9>"$destino.lock"
flock 9

if [ -f "$marca" ]; then
    echo "Qt $versao para Windows ($bits bits) já construído: $destino"
    echo "$destino" >&3
    exit 0
fi

echo "== Qt $versao para Windows ($bits bits): $destino"
inicio=$SECONDS
mkdir -p "$obra"

# The source comes through a source list of our own, in the work folder:
# the machine's apt configuration, lists and caches are left as they are.
# It names the same Debian mirrors the machine already uses for its
# distribution (deb822 .sources files and one-line sources.list alike).
exec 8>"$fonte.lock"
flock 8
if [ ! -f "$fonte/.pronta" ]; then
    apt_dir=$fonte.obra/apt
    rm -rf "$apt_dir" "$fonte"
    mkdir -p "$apt_dir/partes" "$apt_dir/listas/partial" "$apt_dir/cache/archives/partial" "$fonte.obra/baixado"
    distribuicao=$(. /etc/os-release && echo "$VERSION_CODENAME")
    {
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] && { cat "$f"; echo; }
        done
        true
    } | awk -v suite="$distribuicao" '
        function fecha() {
            if (uris != "" && (" " tipos " ") ~ / deb / && (" " suites " ") ~ (" " suite " ") && ativo != "no")
                printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n%s\n",
                    uris, suite, (chave != "" ? "Signed-By: " chave "\n" : "")
            tipos = uris = suites = chave = ativo = ""
        }
        /^[ \t]*$/ { fecha(); next }
        /^[ \t]*#/ { next }
        { c = $1; v = $0; sub(/^[^:]*:[ \t]*/, "", v) }
        c == "Types:" { tipos = v }
        c == "URIs:" { uris = v }
        c == "Suites:" { suites = v }
        c == "Signed-By:" { chave = v }
        c == "Enabled:" { ativo = v }
        END { fecha() }' >"$apt_dir/partes/qt.sources"
    { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
        awk -v suite="$distribuicao" '
            $1 == "deb" {
                opcoes = ""; i = 2
                if ($2 ~ /^\[/) { while ($i !~ /\]$/) opcoes = opcoes $(i++) " "; opcoes = opcoes $(i++) " " }
                if ($(i + 1) == suite) print "deb-src " opcoes $i " " suite " main"
            }' >"$apt_dir/fontes.list"
    if [ ! -s "$apt_dir/partes/qt.sources" ] && [ ! -s "$apt_dir/fontes.list" ]; then
        echo "FALHA: nenhuma fonte do apt para '$distribuicao' em /etc/apt" >&2
        exit 1
    fi
    apt_priv=(-o "Dir::Etc::sourcelist=$apt_dir/fontes.list" -o "Dir::Etc::sourceparts=$apt_dir/partes"
              -o "Dir::State::Lists=$apt_dir/listas" -o "Dir::Cache=$apt_dir/cache")
    apt-get -qq "${apt_priv[@]}" update
    # apt checks the files against the signed index; dpkg-source unpacks them
    # and applies Debian's own patches (security fixes among them).
    (cd "$fonte.obra/baixado" && apt-get -q "${apt_priv[@]}" source --download-only "qtbase-opensource-src=$fonte_versao")
    dpkg-source --no-copy -x "$fonte.obra/baixado/qtbase-opensource-src_${fonte_versao#*:}.dsc" "$fonte" >/dev/null
    rm -rf "$fonte.obra"
    touch "$fonte/.pronta"
fi
flock -u 8
echo "   fonte obtida ($((SECONDS - inicio)) s)"

# Qt 5 finds the compilers as <prefix>g++, <prefix>gcc and so on; these names
# pin the win32 thread flavour whatever update-alternatives says. They live in
# the install, so that the path Qt records stays valid whatever work tree
# built it.
ferramentas=$destino/mingw
mkdir -p "$ferramentas"
for f in gcc g++ ar ranlib strip windres objcopy nm ld as dlltool; do
    origem=/usr/bin/$alvo-$f
    case $f in gcc|g++) origem=/usr/bin/$alvo-$f-win32 ;; esac
    [ -x "$origem" ] || { echo "FALHA: $origem não existe"; exit 1; }
    ln -sfn "$origem" "$ferramentas/$alvo-$f"
done

paralelo=$(nproc)
if [ ! -f "$obra/build/.configurado" ]; then
    # Qt 5 asks for a clean folder to configure again in.
    rm -rf "$obra/build"
    mkdir -p "$obra/build"
    (cd "$obra/build" && nice -n 10 "$fonte/configure" -prefix "$destino" \
        -device-option "CROSS_COMPILE=$ferramentas/$alvo-" \
        "${opcoes[@]}" >"$obra/configuracao.log" 2>&1) ||
        { tail -n 40 "$obra/configuracao.log"; exit 1; }
    # configure warns, and goes on, about options that do not apply here;
    # none of ours may be among them.
    if grep -E '^(WARNING|ERROR)' "$obra/configuracao.log"; then
        echo "FALHA: a configuração do Qt avisou (registro: $obra/configuracao.log)"
        exit 1
    fi
    touch "$obra/build/.configurado"
fi
nice -n 10 make -C "$obra/build" -s -j"$paralelo" >"$obra/compilacao.log" 2>&1 ||
    { tail -n 40 "$obra/compilacao.log"; exit 1; }
nice -n 10 make -C "$obra/build" -s install >>"$obra/compilacao.log" 2>&1 ||
    { tail -n 40 "$obra/compilacao.log"; exit 1; }
cp "$obra/build/config.summary" "$destino/" 2>/dev/null || true

touch "$marca"
rm -rf "$obra"
echo "   Qt $versao ($bits bits) construído em $(((SECONDS - inicio) / 60)) min $(((SECONDS - inicio) % 60)) s ($(du -sh "$destino" | cut -f1))"
echo "$destino" >&3
