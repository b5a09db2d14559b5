#!/usr/bin/env bash
# CI: installs the Debian package, with --no-install-recommends, on a clean
# Debian of the machine's own release and architecture (a minimal system made
# by debootstrap, in a chroot), starts the training launcher there against a
# virtual X server and checks that the window comes up. So a dependency that
# only a recommendation brought in, or one this machine happens to have,
# shows here.
#
#   scripts/pacote-limpo.sh PACOTE.deb
#
# The minimal system is made once and kept as a tarball outside the work
# tree, in ${ECF_CACHE:-~/.cache/manutencao-ecf}/chroot-<release>-<arch>-<key>.tar,
# where <key> sums up what it is made from (release, architecture, mirror,
# debootstrap's version); it is made again after 30 days. The packages apt
# downloads are kept beside it. Every run unpacks a fresh copy, works in a
# mount namespace of its own (so no mount outlives it) and removes the copy,
# also when a step fails.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
deb=$(readlink -f "${1:?uso: scripts/pacote-limpo.sh PACOTE.deb}")
espera=30   # seconds for the window to come up
janela='^Manuten.{1,4}o Epson'
caixa_erro='^Manutencaoepson$'

falha() { echo "pacote-limpo.sh: FALHOU: $*" >&2; exit 1; }
passo() { echo "pacote-limpo.sh: $*"; }
[ "$(id -u)" -eq 0 ] || exec sudo -E "$0" "$@"
[ -f "$deb" ] || falha "$deb não existe"

faltando=()
for p in debootstrap xvfb xdotool; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltando+=("$p")
done
if [ ${#faltando[@]} -gt 0 ]; then
    passo "instalando ${faltando[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 update -qq
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends \
        "${faltando[@]}"
fi

. /etc/os-release
versao=${VERSION_CODENAME:?o /etc/os-release não diz a versão do Debian}
arquitetura=$(dpkg --print-architecture)
# The machine's own mirror for its release, from deb822 .sources files or a
# one-line sources.list.
espelho=$(awk -v v="$versao" '
    $1 == "URIs:" { u = $2 } $1 == "Suites:" { for (i = 2; i <= NF; i++) if ($i == v) achou = u }
    /^$/ { u = "" } END { print achou }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$espelho" ] || espelho=$(awk -v v="$versao" '$1 == "deb" && $3 == v { print $2; exit }' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true)
[ -n "$espelho" ] || falha "nenhum espelho do Debian $versao nas fontes do apt desta máquina"

cache=${ECF_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/manutencao-ecf}
chave=$(printf '%s\n' "$versao" "$arquitetura" minbase "$espelho" "$(dpkg-query -W -f='${Version}' debootstrap)" |
        sha256sum | cut -c1-12)
base=$cache/chroot-$versao-$arquitetura-$chave.tar
pacotes=$cache/chroot-$versao-$arquitetura-apt
mkdir -p "$cache" "$pacotes/partial"
# One run at a time per cache.
exec 9>"$cache/chroot.lock"
flock 9

temp=$(mktemp -d /var/tmp/ecf-limpo.XXXXXX)
pid_x=
limpar() {
    local estado=$?
    trap - EXIT
    if [ -n "$pid_x" ]; then kill "$pid_x" 2>/dev/null || true; wait "$pid_x" 2>/dev/null || true; fi
    # The mounts were made in a namespace that is gone by now; nothing of the
    # host's can be below the copy.
    if findmnt -rn -o TARGET | grep -F "$temp/" >/dev/null; then
        echo "pacote-limpo.sh: algo continua montado em $temp; não foi removido" >&2
        exit 1
    fi
    rm -rf "$temp"
    exit "$estado"
}
trap limpar EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -f "$base" ] && [ -z "$(find "$base" -mtime +30)" ]; then
    passo "sistema mínimo em cache: $base"
else
    passo "criando o sistema mínimo $versao/$arquitetura com o debootstrap ($espelho)"
    debootstrap --variant=minbase --arch="$arquitetura" "$versao" "$temp/novo" "$espelho" \
        >"$temp/debootstrap.log" 2>&1 || { tail -n 30 "$temp/debootstrap.log" >&2; falha "debootstrap"; }
    rm -rf "$temp/novo/var/cache/apt/archives/"*.deb
    tar -C "$temp/novo" -cf "$base.novo" . && mv "$base.novo" "$base"
    rm -rf "$temp/novo"
fi

raiz_limpa=$temp/raiz
mkdir "$raiz_limpa"
tar -C "$raiz_limpa" -xf "$base"
# The machine's own sources in place of debootstrap's, security updates
# included.
rm -f "$raiz_limpa/etc/apt/sources.list" "$raiz_limpa/etc/apt/sources.list.d/"*
cp /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list "$raiz_limpa/etc/apt/sources.list.d/" \
    2>/dev/null || true
[ ! -f /etc/apt/sources.list ] || cp /etc/apt/sources.list "$raiz_limpa/etc/apt/sources.list"
cp /etc/resolv.conf "$raiz_limpa/etc/resolv.conf"
cp "$deb" "$raiz_limpa/tmp/"
nome_deb=$(basename "$deb")

# A virtual X server on the host; the chroot shares its network namespace, so
# the program reaches it through its abstract socket.
. "$raiz/scripts/xvfb.sh"
inicia_xvfb "$temp" || falha "o Xvfb não iniciou"

passo "instalando $nome_deb com --no-install-recommends no sistema mínimo"
# Everything inside runs in a mount namespace of its own: when it ends, for
# whatever reason, its mounts go with it.
ECF_RAIZ=$raiz_limpa ECF_PACOTES=$pacotes ECF_DEB=$nome_deb ECF_DISPLAY=$display ECF_ESPERA=$espera \
ECF_JANELA=$janela ECF_CAIXA=$caixa_erro \
unshare --mount --propagation private --fork -- bash -euo pipefail -c '
    r=$ECF_RAIZ
    mount -t proc proc "$r/proc"
    mount --bind /dev "$r/dev"
    mount --bind "$ECF_PACOTES" "$r/var/cache/apt/archives"
    na_raiz() { chroot "$r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
                DEBIAN_FRONTEND=noninteractive "$@"; }
    na_raiz apt-get update -qq
    na_raiz apt-get install -y -qq --no-install-recommends "/tmp/$ECF_DEB" >/tmp/ecf-limpo-apt.log 2>&1 \
        || { tail -n 30 /tmp/ecf-limpo-apt.log >&2; rm -f /tmp/ecf-limpo-apt.log; exit 1; }
    rm -f /tmp/ecf-limpo-apt.log
    # None of the recommendations may have come along.
    for p in $(na_raiz dpkg-query -W "-f=\${Recommends}" manutencao-ecf | tr -d ","); do
        if na_raiz dpkg-query -W "-f=\${Status}" "$p" 2>/dev/null | grep -q "install ok installed"; then
            echo "pacote-limpo.sh: a recomendação $p foi instalada" >&2; exit 1
        fi
        echo "pacote-limpo.sh: sem a recomendação $p"
    done
    mkdir -p "$r/tmp/casa" "$r/tmp/run"
    chmod 700 "$r/tmp/run"
    chroot "$r" env -i PATH=/usr/bin:/bin DISPLAY="$ECF_DISPLAY" LANG=C.UTF-8 HOME=/tmp/casa \
        XDG_RUNTIME_DIR=/tmp/run manutencao-ecf-treinamento >"$r/tmp/programa.log" 2>&1 &
    programa=$!
    limite=$((SECONDS + ECF_ESPERA))
    estado=1
    while [ $SECONDS -lt $limite ]; do
        if DISPLAY=$ECF_DISPLAY xdotool search --onlyvisible --name "$ECF_JANELA" >/dev/null 2>&1; then
            estado=0; break
        fi
        if DISPLAY=$ECF_DISPLAY xdotool search --onlyvisible --name "$ECF_CAIXA" >/dev/null 2>&1; then
            echo "pacote-limpo.sh: apareceu a caixa de erro em vez da janela" >&2; break
        fi
        kill -0 "$programa" 2>/dev/null || { echo "pacote-limpo.sh: o programa terminou antes da janela" >&2; break; }
        sleep 0.5
    done
    [ $estado = 0 ] || { echo "pacote-limpo.sh: a janela não apareceu" >&2; cat "$r/tmp/programa.log" >&2; }
    kill "$programa" 2>/dev/null || true
    wait "$programa" 2>/dev/null || true
    exit $estado
' || falha "o pacote instalado sem recomendações não abriu a janela"
passo "ok: instalado sem recomendações num $versao mínimo, e a janela do treinamento apareceu"
