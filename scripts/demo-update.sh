#!/usr/bin/env bash
# The updater at work: builds mendor, makes a fake installation of the accounts program
# under a temporary machine root (registry, Vorn.exe 18.2.0.5, two companies, the
# configuration file, an old report, a running service, an old assembly in the assembly
# cache), applies a package that brings Vorn.exe 18.3.0.0, a layout for every company, a
# help file, a library to register, an assembly for the cache and a post-copy script;
# it retires the old report and takes the old assembly out of the cache. Prints what the
# updater said, its transcript, the files it changed and the configuration file's diff.
# Exit status: that of the update.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVL40_TESTS=OFF -DVL40_WERROR=ON \
  >/dev/null
cmake --build "$build" -j "$(nproc)" --target mendor vl40-mkpe

work="$(mktemp -d "${TMPDIR:-/tmp}/vl40-update-demo-XXXXXX")"
machine="$work/root"
package="$work/package"
mkpe="$build/tools/mkpe/vl40-mkpe"
install_dir="$machine/drive_c/Program Files/Vorn"
data="$machine/drive_c/ProgramData/Vorn/Accounts/2008"
mkdir -p "$install_dir" "$data/COMPANY.001" "$data/COMPANY.002" "$data/company.000/Reports" \
  "$machine/windows" "$package"

# The installation, as its installer left it.
cat >"$machine/registry.ini" <<'INI'
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Vorn.exe]
InstallLocation=C:\Program Files\Vorn\

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\VornSync]
State=dword:00000004
INI
"$mkpe" 18.2.0.5 "$install_dir/Vorn.exe"
printf 'C:\\ProgramData\\Vorn\\Accounts\\2008\\COMPANY.001\r\nC:\\ProgramData\\Vorn\\Accounts\\2008\\COMPANY.002\r\n' \
  >"$data/company"
cat >"$data/Application.config" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<VORNCONFIGSETTINGS>
  <GENERAL>
    <FULLVERSION>18.2.0.5</FULLVERSION>
  </GENERAL>
  <UPDATES/>
</VORNCONFIGSETTINGS>
XML
echo "old invoice layout" >"$data/company.000/Reports/Old Invoice.report"
# An assembly an earlier update put into the cache.
"$mkpe" --assembly Vorn.Legacy 1.0.0.0 "$work/Vorn.Legacy.dll"
gac="$machine/windows/assembly/GAC_MSIL/Vorn.Legacy/1.0.0.0__c963adb9a6d6844b"
mkdir -p "$gac" && mv "$work/Vorn.Legacy.dll" "$gac/"

# The package: its manifest, its files and the updater beside them.
"$mkpe" 18.3.0.0 "$package/Vorn.exe"
echo "new statement layout" >"$package/Statement.layout"
echo "what is new in 18.3" >"$package/ReadMe.txt"
"$mkpe" --assembly Vorn.Reports 18.3.0.0 "$package/Vorn.Reports.dll"
"$mkpe" --library 18.3.0.0 "$package/VornMail.dll"
cat >"$package/after-copy.sh" <<'SH'
#!/bin/sh
# A post-copy script: it is given itself, the package folder, the file's name and where it went.
printf 'post-copy script: %s | %s | %s | %s\n' "$0" "$1" "$2" "$3"
SH
chmod +x "$package/after-copy.sh"
cp "$build/src/updater/mendor/mendor" "$package/"
cat >"$package/INSTALL.INI" <<'INI'
[Program]
Update=Vorn Accounts 18.3 update
Version=18.3.0.0
FileCount=6
Minimum=18.0.0.0
Maximum=18.3.0.0
RunOnCompletion=Z:\bin\echo "The update has been applied."

[File1]
FileName=Vorn.exe
DestinationDir=0
CopyPolicy=versionGt

[File2]
FileName=Statement.layout
DestinationDir=12

[File3]
FileName=ReadMe.txt
DestinationDir=0
FullPath=Help

[File4]
FileName=Vorn.Reports.dll
DestinationDir=0
AddToGAC=1

[File5]
FileName=VornMail.dll
DestinationDir=0
DLLRegister=1
PostCopyScript=after-copy.sh

[Service1]
Name=VornSync

[Directory1]
Path=CSIDL_WINDOWS\Vorn\Fonts

[Remove1]
LocationDir=11
Name=\Old Invoice.report

[Remove2]
LocationDir=17
Name=Vorn.Legacy
INI

export LC_ALL=C
# "path<TAB>sha1" of every file under the machine root, sorted by path.
listing() {
  (cd "$machine" && find . -type f | sort | while IFS= read -r f; do
    printf '%s\t%s\n' "$f" "$(sha1sum <"$f" | cut -c1-40)"
  done)
}
listing >"$work/before"
cp "$data/Application.config" "$work/Application.config.before"

echo "yes" >"$work/answers"   # "This program will update your application files in ...?"
echo "== mendor (package folder $package, machine root $machine)"
status=0
VL40_ROOT="$machine" VL40_ANSWERS="$work/answers" VL40_TRANSCRIPT="$work/transcript" \
  "$package/mendor" || status=$?
sleep 0.2   # the command run on completion is not waited for
echo "== exit status $status"
echo "== transcript (box / browse / run, tab-separated)"
cat "$work/transcript"
echo "== files changed under the machine root"
listing >"$work/after"
join -t $'\t' -a 1 -a 2 -e - -o 0,1.2,2.2 "$work/before" "$work/after" |
  awk -F'\t' '$2 == "-" {print "added   " $1} $3 == "-" {print "removed " $1}
               $2 != "-" && $3 != "-" && $2 != $3 {print "changed " $1}'
echo "== Application.config"
diff -u "$work/Application.config.before" "$data/Application.config" || true
echo "== registry.ini"
cat "$machine/registry.ini"
echo "== everything is in $work"
exit "$status"
