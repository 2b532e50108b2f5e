#!/usr/bin/env bash
# Builds the panel and the simulator, starts the simulator on 127.0.0.1:5000
# and opens the panel connected to it.
source "$(dirname "$0")/setup.sh"
install_missing
build "$ROOT/build"
cd "$ROOT/build"
if [ ! -f TB-Ridad.ini ]; then
    printf '[CONNECTION]\r\nCOMM TYPE = 1\r\nRS232 PORT = 1\r\nRS232 BAUDRATE = 4\r\nIP ADDRESS = "127.0.0.1"\r\nPORT NUMBER = "5000"\r\n\r\n' > TB-Ridad.ini
fi
# Two calibration objects, so a two-point calibration can be tried at once.
./durax-tb-sim --tcp 5000 --objects 250,690 --quiet > sim.log 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null' EXIT
sleep 0.3
kill -0 $sim 2>/dev/null || { cat sim.log; exit 1; }
./durax-tb-ridad
