#!/usr/bin/env bash
# Installs every package the build, the demo and the tests need, from Debian's
# archive. Safe to run again: it only calls apt-get when something is missing.
#   scripts/install-deps.sh [PACKAGE ...]   also the packages named (e.g. for packaging)
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  googletest libgtest-dev libgmock-dev
  unixodbc unixodbc-dev odbcinst
  python3 python3-pyodbc
  # The manual pages' check (man --warnings).
  man-db
  libssl-dev
  # The updater reads and writes the accounts program's XML configuration file.
  libxml2-dev
  # The client tests: Perl DBI with DBD::ODBC, R with RODBC (pulls in r-base-core).
  libdbd-odbc-perl r-cran-rodbc
  # The LibreOffice Base client test: the ODBC connector (pulls in the office without
  # its desktop front end), Base's data sources and UNO for Debian's python3.
  libreoffice-base-drivers libreoffice-base-core python3-uno
  # vl40-host's HTTP server; its browser test drives Chromium (about 120 MB to download,
  # 410 MB installed) through the DevTools protocol from Python.
  libcpp-httplib-dev chromium python3-websocket
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
