#!/usr/bin/env bash
# Builds the static Qt that the 32-bit Windows program links, from Debian's
# own source of Qt (qt6-base) with Debian's MinGW, and prints its install
# folder as the last line of standard output (everything else goes to standard
# error). Debian ships no MinGW build of Qt.
#
# The build lives outside the work tree, in
#     ${ECF_CACHE:-~/.cache/manutencao-ecf}/qt-windows-<version>-<key>
# where <key> sums up everything that shapes the result: the Debian source
# version, the options below, the compiler and the toolchain file. A later run
# with the same key reuses it at once; an interrupted build resumes.
#
# Only Core, Gui and Widgets, with the Windows platform plugin, the Windows
# style and the gif and jpeg readers (the window's images): the program needs
# nothing else of Qt on Windows. The tools that run during builds (moc, rcc,
# uic) are the host's, from Debian's own Qt of the same version.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)

# Progress to standard error; standard output carries only the result.
exec 3>&1 1>&2

"$raiz/scripts/dependencias.sh" cmake ninja-build perl dpkg-dev xz-utils \
    g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 \
    qt6-base-dev qt6-base-dev-tools

# Host tools and target libraries must be the same Qt: take the source of the
# very version installed on this machine.
fonte_versao=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)
versao=${fonte_versao%%+*}
versao=${versao#*:}

opcoes=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=OFF
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_BENCHMARKS=OFF
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    # Never the build machine's libraries through pkg-config.
    -DFEATURE_pkg_config=OFF
    # Modules the program does not use on Windows.
    -DFEATURE_dbus=OFF
    -DFEATURE_network=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_testlib=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_androiddeployqt=OFF
    # FEATURE_opengl=OFF alone still leaves dynamic OpenGL on.
    -DINPUT_opengl=no
    -DFEATURE_opengl=OFF
    -DFEATURE_vulkan=OFF
    -DFEATURE_ico=OFF
    -DFEATURE_zstd=OFF
    # Debian's repacked source lacks the tablet API header (3rdparty/wintab),
    # and a maintenance window has no use for pen tablets.
    -DFEATURE_tabletevent=OFF
    # Qt builds its DirectWrite sources only together with Direct2D, yet refers
    # to them with Direct2D off; the GDI font engine serves the window well.
    -DFEATURE_direct2d=OFF
    -DFEATURE_directwrite=OFF
    -DFEATURE_directwrite3=OFF
    # Bundled third-party code: the MinGW sysroot has none of these.
    -DFEATURE_system_zlib=OFF
    -DFEATURE_system_png=OFF
    -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_system_md4c=OFF
)

cache=${ECF_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/manutencao-ecf}
toolchain=$raiz/cmake/mingw-i686.cmake
chave=$({
    echo "$fonte_versao"
    printf '%s\n' "${opcoes[@]}"
    i686-w64-mingw32-g++-win32 --version | head -n 1
    # Comments do not change the build.
    grep -v '^[[:space:]]*#' "$toolchain"
} | sha256sum | cut -c1-12)
destino=$cache/qt-windows-$versao-$chave
obra=$cache/qt-windows-$versao-$chave.obra
marca=$destino/.completo

mkdir -p "$cache"
# One build at a time per cache: a second run waits, then finds it done.
exec 9>"$cache/qt-windows.lock"
flock 9

if [ -f "$marca" ]; then
    echo "Qt $versao para Windows (32 bits) já construído: $destino"
    echo "$destino" >&3
    exit 0
fi

echo "== Qt $versao para Windows (32 bits): $destino"
inicio=$SECONDS
mkdir -p "$obra"

# The source comes through a source list of our own, in the work folder:
# the machine's apt configuration, lists and caches are left as they are.
# It names the same Debian mirrors the machine already uses for its
# distribution (deb822 .sources files and one-line sources.list alike).
if [ ! -f "$obra/fonte/.pronta" ]; then
    apt_dir=$obra/apt
    rm -rf "$apt_dir" "$obra/fonte"
    mkdir -p "$apt_dir/partes" "$apt_dir/listas/partial" "$apt_dir/cache/archives/partial" "$obra/baixado"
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
    (cd "$obra/baixado" && apt-get -q "${apt_priv[@]}" source --download-only "qt6-base=$fonte_versao")
    dpkg-source -x "$obra/baixado/qt6-base_${fonte_versao#*:}.dsc" "$obra/fonte" >/dev/null
    rm -rf "$obra/baixado" "$apt_dir"
    touch "$obra/fonte/.pronta"
fi
echo "   fonte obtida ($((SECONDS - inicio)) s)"

# The toolchain goes into the install, so that the path Qt records for it
# stays valid whatever work tree built it.
mkdir -p "$destino"
cp "$toolchain" "$destino/mingw-i686.cmake"
if [ ! -f "$obra/build/build.ninja" ]; then
    nice -n 10 cmake -S "$obra/fonte" -B "$obra/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$destino/mingw-i686.cmake" \
        -DCMAKE_INSTALL_PREFIX="$destino" \
        "${opcoes[@]}" >"$obra/configuracao.log" ||
        { tail -n 40 "$obra/configuracao.log"; exit 1; }
fi
nice -n 10 cmake --build "$obra/build" --parallel 2
nice -n 10 cmake --install "$obra/build" >/dev/null
cp "$obra/build/config.summary" "$destino/" 2>/dev/null || true

touch "$marca"
rm -rf "$obra"
echo "   Qt $versao construído em $(((SECONDS - inicio) / 60)) min $(((SECONDS - inicio) % 60)) s ($(du -sh "$destino" | cut -f1))"
echo "$destino" >&3
