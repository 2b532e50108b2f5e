#!/usr/bin/env bash
# Packs the built tree as a Debian package, unpacks it into a scratch root and
# checks it: the files where they belong, the dependencies, and the installed
# panel started offscreen by a user who cannot write its folder: it finds its
# form, reads its settings from the XDG folder (they point it to the
# simulator), and writes them back there when it is told to end.
#   check_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
sim=""
panel=""
cleanup() {
    [ -n "$panel" ] && kill -9 "$panel" 2>/dev/null || true
    [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "check_install: $*" >&2; exit 1; }
chmod 755 "$scratch"

(cd "$build" && cpack -G DEB -B "$scratch/pkg" > "$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$scratch"/pkg/durax-tb-ridad_*_*.deb)
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for f in usr/lib/durax-tb-ridad/durax-tb-ridad usr/lib/durax-tb-ridad/DURAX-TB-RidadV40.uir \
         usr/lib/durax-tb-ridad/logo_kto.bmp usr/lib/durax-tb-ridad/logo_hd.bmp usr/lib/durax-tb-ridad/logo_vessa.bmp \
         usr/bin/durax-tb-sim usr/bin/durax-tb-cli usr/share/applications/durax-tb-ridad.desktop \
         usr/share/icons/hicolor/scalable/apps/durax-tb-ridad.svg; do
    [ -f "$root/$f" ] || fail "missing $f"
done
[ "$(readlink "$root/usr/bin/durax-tb-ridad")" = "../lib/durax-tb-ridad/durax-tb-ridad" ] || fail "bin/durax-tb-ridad is no link to the program"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6uitools6 libqcustomplot qt6-qpa-plugins; do
    [[ "$depends" == *"$d"* ]] || fail "Depends lacks $d: $depends"
done
grep -q '^Exec=durax-tb-ridad$' "$root/usr/share/applications/durax-tb-ridad.desktop" || fail "desktop entry Exec"
"$root/usr/bin/durax-tb-cli" --help | grep -q '^Exit codes:$' || fail "durax-tb-cli --help"
# The gateway, its service unit and example configuration, when the build has it.
if [ -x "$build/durax-tb-gateway" ]; then
    for f in usr/bin/durax-tb-gateway usr/lib/systemd/system/durax-tb-gateway.service \
             usr/share/doc/durax-tb-gateway/gateway.example.ini; do
        [ -f "$root/$f" ] || fail "missing $f"
    done
    [[ "$(dpkg-deb -f "$deb" Depends)" == *libmosquitto1* ]] || fail "Depends lacks libmosquitto1"
    grep -q '^ExecStart=/usr/bin/durax-tb-gateway --config ' "$root/usr/lib/systemd/system/durax-tb-gateway.service" ||
        fail "service unit ExecStart"
    "$root/usr/bin/durax-tb-gateway" --help | grep -q '^Exit status:$' || fail "durax-tb-gateway --help"
fi

# A user who may not write the program's folder: root becomes nobody.
home="$scratch/home"
xdg="$home/config"
mkdir -p "$xdg/durax-tb-ridad"
run=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R 65534:65534 "$home"
    run=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    chmod a-w "$root/usr/lib/durax-tb-ridad"
fi

"$root/usr/bin/durax-tb-sim" --tcp 0 > "$scratch/sim.out" 2>&1 &
sim=$!
for _ in $(seq 50); do grep -q '^READY' "$scratch/sim.out" && break; sleep 0.1; done
port=$(awk '/^TCP/ {print $3}' "$scratch/sim.out")
[ -n "$port" ] || fail "simulator did not start"
printf '[CONNECTION]\r\nCOMM TYPE = 1\r\nIP ADDRESS = "127.0.0.1"\r\nPORT NUMBER = "%s"\r\n\r\n' "$port" \
    > "$xdg/durax-tb-ridad/TB-Ridad.ini"
[ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$home"

env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$xdg" QT_QPA_PLATFORM=offscreen \
    "${run[@]}" "$root/usr/bin/durax-tb-ridad" > "$scratch/panel.out" 2>&1 &
panel=$!
for _ in $(seq 100); do grep -q '^REQ 5 ' "$scratch/sim.out" && break; sleep 0.1; done
grep -q '^REQ 5 ' "$scratch/sim.out" || { cat "$scratch/panel.out"; fail "the installed panel did not reach the simulator"; }
sleep 0.5
kill -TERM "$panel"
status=0
wait "$panel" || status=$?
panel=""
[ "$status" -eq 0 ] || { cat "$scratch/panel.out"; fail "the panel ended with $status after SIGTERM"; }
grep -q '^\[APPLICATION\]' "$xdg/durax-tb-ridad/TB-Ridad.ini" || fail "settings not written back to the XDG folder"
[ ! -e "$root/usr/lib/durax-tb-ridad/TB-Ridad.ini" ] || fail "settings written into the program's folder"
echo "check_install: $(basename "$deb") ok ($depends)"
