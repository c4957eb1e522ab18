#!/usr/bin/env bash
# The Debian package on this machine, as a user meets it (root: dpkg and the system's
# ODBC configuration):
#   - installed with dpkg -i, the driver is registered (odbcinst -q -d) once;
#   - installed again over itself (an upgrade), still one registration, counted once;
#   - a system data source added with vl40-odbc --system add on a generated company
#     answers isql and pyodbc by its name, and vl40-odbc --system remove takes it away;
#   - purged, the driver is no longer registered and no file of the package is left.
#
#   tests/package/package_test.sh DEB
# Leaves the machine as it found it. Skips (exit 0, saying why) when not root, or when
# the package or a driver named VL40 is already installed: the test would take them away.
set -euo pipefail
deb="${1:?usage: package_test.sh DEB}"
deb="$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
package=vl40-odbc
dsn=VL40PackageTest
unset ODBCSYSINI ODBCINI

skip() { echo "package test: SKIPPED: $*"; exit 0; }
failures=0
check() {  # WHAT, then a command that must succeed
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

[ "$(id -u)" -eq 0 ] || skip "needs root (dpkg and the system's ODBC configuration)"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
  skip "$package is installed on this machine; purge it to run this test"
fi
if odbcinst -q -d 2>/dev/null | grep -qx '\[VL40\]'; then
  skip "a driver named VL40 is registered on this machine; remove it to run this test"
fi

work="$(mktemp -d)"
cleanup() {
  vl40-odbc --system remove "$dsn" >/dev/null 2>&1 || true
  dpkg --purge "$package" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

registrations() { odbcinst -q -d | grep -cx '\[VL40\]' || true; }
usage_count() { odbcinst -q -d -n VL40 | sed -n 's/^UsageCount=//p'; }
driver_file() { odbcinst -q -d -n VL40 | sed -n 's/^Driver=//p'; }

dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
check "installed: registered once" test "$(registrations)" = 1
check "installed: usage count 1" test "$(usage_count)" = 1
check "the registered driver is the installed library" test -f "$(driver_file)"
check "the driver lies in the multiarch ODBC folder" \
  test "$(driver_file)" = "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/odbc/libvl40odbc.so"
for tool in vl40-odbc vl40-mkcompany vl40-check vl40-logctl; do
  check "$tool on the PATH with its manual page" \
    test -x "/usr/bin/$tool" -a -f "/usr/share/man/man1/$tool.1.gz"
done

check "the installed vl40-odbc registers the installed driver by default" \
  grep -q "registered by default: $(driver_file)\$" <(vl40-odbc --help)
check "the installed tools tell the package's version" \
  test "$(vl40-check --version)" = "vl40-check $(dpkg-query -W -f='${Version}' "$package")"

dpkg -i "$deb" >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log"; exit 1; }
check "installed again: still registered once" test "$(registrations)" = 1
check "installed again: usage count still 1" test "$(usage_count)" = 1

export VL40_ROOT="$work/root"
vl40-mkcompany "$work/company" >/dev/null
vl40-odbc --system add "$dsn" "$work/company" >/dev/null
check "the data source is a system one" grep -qx "\[$dsn\]" /etc/odbc.ini

isql_out="$(printf 'SELECT ACCOUNT_REF, NAME FROM SALES_LEDGER WHERE ACCOUNT_REF = %s\n' "'CAFE001'" |
  isql -b -d'|' "$dsn" 2>&1 || true)"
check "isql by the data source's name" grep -q '^CAFE001|' <<<"$isql_out"
py_out="$(/usr/bin/python3 - "$dsn" 2>&1 <<'PY' || true
import sys, pyodbc
c = pyodbc.connect("DSN=" + sys.argv[1])
print(c.execute("SELECT COUNT(*) FROM SALES_LEDGER").fetchone()[0],
      c.execute("SELECT NAME FROM SALES_LEDGER WHERE ACCOUNT_REF = ?", "CAFE001").fetchone()[0])
PY
)"
check "pyodbc by the data source's name" test "$py_out" = "$(printf '6 Caf\u00e9 \u00c9toile')"
[ "$failures" -eq 0 ] || { echo "isql: $isql_out"; echo "pyodbc: $py_out"; }

vl40-odbc --system remove "$dsn" >/dev/null
check "the data source is gone" bash -c "! grep -q '^\[$dsn\]' /etc/odbc.ini"

files="$(dpkg -L "$package")"
dpkg --purge "$package" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; exit 1; }
check "purged: the driver is no longer registered" test "$(registrations)" = 0
left=()
while IFS= read -r path; do
  # Folders other packages share (/usr, /usr/bin, ...) stay; the package's own go.
  [ "$path" = "/." ] && continue
  if [ -e "$path" ] && { [ ! -d "$path" ] || [ -z "$(dpkg -S "$path" 2>/dev/null)" ]; }; then
    left+=("$path")
  fi
done <<<"$files"
check "purged: no file of the package is left (${left[*]:-none})" test ${#left[@]} -eq 0

[ "$failures" -eq 0 ] || { echo "package test: $failures failed"; exit 1; }
echo "package test: passed"
