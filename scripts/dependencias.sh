#!/usr/bin/env bash
# Installs, from Debian's own packages, whatever the build and the tests need
# and this machine lacks; with package names as arguments, those instead. Safe
# to run again: it installs only what is missing. Qt 6, or Qt 5.15 with
# ECF_QT=5.
set -euo pipefail

if [ "${ECF_QT:-6}" = 5 ]; then
    # Qt 5's platform plugins and image readers come with libqt5gui5, its D-Bus
    # and Test modules with qtbase5-dev.
    qt=(qtbase5-dev qtbase5-dev-tools
        qtbase5-private-dev    # the tests close the window as the desktop does
        qttranslations5-l10n)  # Qt's own texts (box buttons) in Portuguese
else
    qt=(qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
        qt6-base-private-dev   # the tests close the window as the desktop does
        qt6-translations-l10n)  # Qt's own texts (box buttons) in Portuguese
fi
pacotes=(
    cmake g++ make pkgconf
    "${qt[@]}"
    fonts-wine      # a Tahoma compatible with the window's design
    dbus-daemon     # the tests' private system bus
    systemd polkitd # the real clock service and polkit, for the clock tests; they are
                    # started by the tests alone, on a private bus. No time daemon.
    libcap2-bin     # capsh: what the clock tests start can never set the clock
    tzdata          # the time zones the stand-in's clock is tested in
    dpkg-dev file   # cpack's .deb: dpkg-shlibdeps works out its dependencies
    libxcb-damage0-dev xvfb  # the start-up benchmark watches an X server draw the window
)
# On 64-bit x86, the stand-in is also built for 32-bit x86, for the start-up
# test with a library of the other word size.
[ "$(dpkg --print-architecture)" = amd64 ] && pacotes+=(g++-i686-linux-gnu)

[ $# -gt 0 ] && pacotes=("$@")

faltando=()
for p in "${pacotes[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltando+=("$p")
done
[ ${#faltando[@]} -eq 0 ] && exit 0

echo "Instalando: ${faltando[*]}"
sudo_=()
[ "$(id -u)" -eq 0 ] || sudo_=(sudo)
# Another apt-get may hold the package locks (an unattended upgrade on a
# freshly booted machine does): wait for it rather than fail. apt-get waits for
# dpkg's lock by itself when given a timeout, but not for the package lists'
# lock that "update" takes, so that one is tried again.
espera=300
apt_get() { "${sudo_[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$espera "$@"; }
limite=$((SECONDS + espera))
avisou=0
until erros=$(apt_get update -qq 2>&1); do
    if [ $SECONDS -ge $limite ] || ! grep -q 'apt/lists/lock' <<<"$erros"; then
        echo "$erros" >&2
        exit 1
    fi
    [ $avisou = 1 ] || echo "Outra instalação de pacotes em andamento; esperando que termine (até $espera s)..." >&2
    avisou=1
    sleep 5
done
[ -z "$erros" ] || echo "$erros" >&2
apt_get install -y -qq --no-install-recommends "${faltando[@]}"
