#!/usr/bin/env bash
# Builds the Debian package from the tree as it stands (committed or not), with
# Debian's own packaging tools (debian/: debhelper over the CMake build), and leaves
# it in build-package/:
#   build-package/vl40-odbc_<version>_<arch>.deb   the driver and the tools
#   build-package/vl40-odbc-dbgsym_...deb           their debugging symbols
# Install it with: apt-get install ./build-package/vl40-odbc_<version>_<arch>.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" debhelper dpkg-dev

out="$root/build-package"
stage="$out/source"
rm -rf "$stage"
mkdir -p "$stage/vl40-odbc"
# The package is built from a copy: dpkg-buildpackage writes beside the source
# folder, and the tree's own build folders are no part of it.
tar -C "$root" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$stage/vl40-odbc" -xf -
(cd "$stage/vl40-odbc" &&
  DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -b -us -uc)
rm -f "$out"/*.deb
mv "$stage"/*.deb "$out/"
rm -rf "$stage"
ls "$out"/vl40-odbc_*.deb
