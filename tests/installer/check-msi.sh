#!/usr/bin/env bash
# check-msi.sh ARCH APP-DIR: the architecture's MSI, built from the exes in
# APP-DIR as release.sh builds it, under Wine's own msiexec in a prefix of
# this check's own (build/msi/ARCH/wine), run as an administrator runs it:
# from cmd.exe, /qn, a log of each step with /l*v (shown when the step
# fails, kept in build/msi/ARCH/logs). In turn:
#   the package's tables read back (check-tables.py), for this version and
#     for an older one built here from the same exes with another README;
#   install: the files in place, the folder last on the machine's PATH, a
#     new cmd.exe finding both exes by name through PATH and both
#     answering, one Apps and Features entry with its version and the
#     exes' company name as its publisher;
#   uninstall: no file, no folder, PATH as it was, no entry;
#   the older version, then this one over it: one entry, of this version,
#     with this version's files, the folder once on PATH, last;
#   the older version again: refused (1603) at its launch condition, this
#     version still installed;
#   repair after the command was deleted: the exe back, byte for byte;
#   uninstall again, by the product code (msiexec /x {CODE}): nothing left.
# What is Wine's: its msiexec takes the appended folder out of PATH but
# leaves the ";" before it behind (the package's entry is Windows
# Installer's documented append, "[~];[INSTALLDIR]"). So each removal,
# an upgrade's included, may leave one ";" more at PATH's end, and no
# more: the check counts them and says so; anything else of PATH must be
# exactly as before.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/setup.sh"
arch=$1
app=$(realpath "$2")
version=$(sed -n 's/^project(Brindlepost VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
# The version just below this one.
IFS=. read -r major minor patch <<< "$version"
if [ "$patch" -gt 0 ]; then older=$major.$minor.$((patch - 1))
elif [ "$minor" -gt 0 ]; then older=$major.$((minor - 1)).0
else older=$((major - 1)).9.0
fi
work="$root/build/msi/$arch"
logs="$work/logs"
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
export BRINDLEPOST_URL=https://downloads.example.org/brindlepost
rm -rf "$work/stage-"* "$work"/*.msi "$logs" "$work/relaunches"
mkdir -p "$logs"
touch "$work/relaunches"

if [ "$arch" = x86 ]; then
    program_files="Program Files (x86)"
    view=32
else
    program_files="Program Files"
    view=64
fi
folder="$WINEPREFIX/drive_c/$program_files/Brindlepost"
folder_windows="C:\\$program_files\\Brindlepost\\"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
files=(brindlepost.exe check_brindlepost.exe brindlepost.conf LICENSE README.md)
# Apps and Features' publisher is the exes' own company name.
company=$(python3 "$root/installer/build-msi.py" --company-of "$app/brindlepost.exe")
# The ";" Wine's msiexec left at PATH's end so far (see above).
stray=

# Wine's launcher now and then loses a start under load, before the program
# runs, and says so in these words with status 1 (start.exe's, so also
# cmd.exe's "start"); cmd.exe itself says on standard error that it cannot
# recognise the program. Such a start is made again, and counted in
# build/msi/ARCH/relaunches: more than two fail the check.
lost='Application could not be started, or no application associated with the specified file.'
# Lost: whether the last program's output, either stream, says so.
Lost() {
    { cat "$work/wine.err"; echo "$out"; } | tr -d '\r' | grep -qF "$lost"
}

# Wine PROGRAM ARGS...: the program's standard output (CR LF as it wrote it)
# in $out, its status in $status; from C:\, so that no exe is found in the
# current folder.
Wine() {
    local attempt
    for attempt in 1 2 3; do
        status=0
        out=$(cd "$WINEPREFIX/drive_c" && wine "$@" 2> "$work/wine.err" < /dev/null) || status=$?
        if [ "$status" -eq 1 ] && Lost; then
            echo "$*" >> "$work/relaunches"
            echo "Wine lost the start of $*; made again" >&2
            continue
        fi
        return 0
    done
}

# Msiexec STEP WANTED ARGS...: msiexec ARGS /qn /l*v STEP.log, from a
# batch file in a new cmd.exe, which shows its full status (a Linux caller
# sees only its low byte); fails, showing the log, unless the status is
# WANTED.
Msiexec() {
    local step=$1 wanted=$2 log="$logs/$1.log"
    shift 2
    printf '@start "" /wait msiexec %s /qn /l*v "%s"\r\n@echo msiexec: %%ERRORLEVEL%%\r\n' \
        "$*" "$(WindowsPath "$log")" > "$work/$step.cmd"
    local ended attempt
    for attempt in 1 2 3; do
        Wine cmd /c "$(WindowsPath "$work/$step.cmd")"
        ended=$(tr -d '\r' <<< "$out" | sed -n 's/^msiexec: //p')
        # msiexec never ran: nothing changed, so the step can be made again.
        if [ "$ended" = 1 ] && Lost; then
            echo "$step" >> "$work/relaunches"
            echo "Wine lost the start of msiexec in $step; made again" >&2
            continue
        fi
        break
    done
    if [ "$ended" != "$wanted" ]; then
        echo "$step: msiexec $* ended with ${ended:-nothing} ($out), not $wanted; its log, $log:"
        cat "$log" 2> /dev/null || echo "(no log)"
        exit 1
    fi
    echo "$step: msiexec $* /qn /l*v $step.log: $ended"
}

Fail() {
    echo "$*"
    exit 1
}

# MachinePath: the machine's PATH as the registry holds it.
MachinePath() {
    Wine reg query "$environment_key" /v PATH /reg:64
    tr -d '\r' <<< "$out" | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'
}

# Entries: the product codes of the Apps and Features entries named
# Brindlepost, one a line.
Entries() {
    Wine uninstaller --list
    tr -d '\r' <<< "$out" | sed -n 's/|||Brindlepost$//p'
}

# EntryValue CODE NAME: a value of that entry, in the architecture's view
# of the registry.
EntryValue() {
    Wine reg query "$uninstall_key\\$1" /v "$2" /reg:$view
    tr -d '\r' <<< "$out" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

ProductCode() {
    msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }'
}

# ExpectInstalled VERSION STAGE MSI [removed]: the one entry, of that
# version and package, and the stage's files in the folder, the folder once
# on PATH, last; "removed" where the step also took a version out.
ExpectInstalled() {
    local wanted=$1 stage=$2 removed=${4:-} code entries name value
    code=$(ProductCode "$3")
    entries=$(Entries)
    [ "$entries" = "$code" ] || Fail "Apps and Features: $(echo $entries), not the one entry $code"
    for name in DisplayName DisplayVersion Publisher URLInfoAbout InstallLocation; do
        value=$(EntryValue "$code" "$name")
        case $name in
            DisplayName) [ "$value" = Brindlepost ] ;;
            DisplayVersion) [ "$value" = "$wanted" ] ;;
            Publisher) [ "$value" = "$company" ] ;;
            URLInfoAbout) [ "$value" = "$BRINDLEPOST_URL" ] ;;
            InstallLocation) [ "$value" = "$folder_windows" ] ;;
        esac || Fail "the entry's $name: '$value'"
    done
    [ "$(ls "$folder" | sort)" = "$(printf '%s\n' "${files[@]}" | sort)" ] \
        || Fail "$folder holds: $(ls "$folder" | tr '\n' ' ')"
    for name in "${files[@]}"; do
        cmp -s "$folder/$name" "$stage/$name" || Fail "$name in $folder is not the $wanted package's"
    done
    ExpectPath "$path_before$stray;$folder_windows" "$removed"
    echo "  installed: one entry $code, version $wanted, ${#files[@]} files, PATH '$value'"
}

# ExpectPath WANTED [removed]: the machine's PATH is WANTED, or, where
# the step took a version out ("removed"), WANTED with the one ";" Wine's
# msiexec leaves where that folder was; that one is counted in $stray.
# Sets $value.
ExpectPath() {
    local wanted=$1 removed=${2:-} left
    value=$(MachinePath)
    [ "$value" = "$wanted" ] && return 0
    [ -n "$removed" ] || Fail "PATH is '$value', not '$wanted'"
    if [ -n "$folder_windows" ] && [[ $wanted == *";$folder_windows" ]]; then
        left="${wanted%";$folder_windows"};;$folder_windows"
    else
        left="$wanted;"
    fi
    [ "$value" = "$left" ] || Fail "PATH is '$value', not '$wanted' (nor, with the ';' Wine's msiexec leaves, '$left')"
    stray+=";"
    echo "  Wine's msiexec left the removed folder's ';' on PATH (${#stray} so far)"
}

ExpectRemoved() {
    local entries value
    entries=$(Entries)
    [ -z "$entries" ] || Fail "Apps and Features still lists $(echo $entries)"
    [ ! -e "$folder" ] || Fail "$folder is still there: $(ls -A "$folder" | tr '\n' ' ')"
    ExpectPath "$path_before$stray" removed
    echo "  removed: no entry, no $folder_windows, PATH '$value' as before (but for Wine's ';')"
}

# A new cmd.exe, from C:\, finds both exes through PATH alone, and each
# answers: a real service's state (the plugin's in its own terms), and the
# report for a service that does not exist.
ExpectCmdFindsBoth() {
    local got wanted
    printf '%s\r\n' '@echo off' \
        'for %%p in (brindlepost.exe check_brindlepost.exe) do echo found %%~$PATH:p' \
        'brindlepost.exe "" "Plug and Play Service"' 'echo status %ERRORLEVEL%' \
        'check_brindlepost.exe "" "Plug and Play Service"' 'echo status %ERRORLEVEL%' \
        'brindlepost.exe "" "No Such Service"' 'echo status %ERRORLEVEL%' \
        'check_brindlepost.exe "" "No Such Service"' 'echo status %ERRORLEVEL%' > "$work/find.cmd"
    local attempt
    for attempt in 1 2 3; do
        Wine cmd /c "$(WindowsPath "$work/find.cmd")"
        got=$(tr -d '\r' <<< "$out" \
            | sed -E 's#[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}#TIME#; s# \| time=[0-9]+\.[0-9]{3}s$##')
        # Found through PATH, yet not started: a start Wine lost.
        if [ "$(head -2 <<< "$got")" = "found $folder_windows""brindlepost.exe
found $folder_windows""check_brindlepost.exe" ] && grep -q "^Can't recognize '" "$work/wine.err"; then
            echo "find.cmd" >> "$work/relaunches"
            echo "Wine lost a start in find.cmd; made again" >&2
            continue
        fi
        break
    done
    # Wine's Plug and Play service may be running or not; both exes must
    # say the same.
    local checked
    if grep -q '^status 1$' <<< "$(sed -n 4p <<< "$got")"; then
        checked='TIME:".Plug and Play Service" is active.
status 1
OK - TIME:".Plug and Play Service" is active. (PlugPlay)
status 0'
    else
        # The plugin's line also says the exit code it stopped with.
        local code
        code=$(sed -n '5s/.* (PlugPlay: stopped, exit code \([0-9]*\))$/\1/p' <<< "$got")
        checked='TIME:".Plug and Play Service" is not active.
status 0
CRITICAL - TIME:".Plug and Play Service" is not active. (PlugPlay: stopped, exit code '"$code"')
status 2'
    fi
    wanted="found $folder_windows""brindlepost.exe
found $folder_windows""check_brindlepost.exe
$checked
Brindlepost is failed.
TIME:GetServiceKeyName(The specified service does not exist(1060))
status -1
UNKNOWN - TIME:GetServiceKeyName(The specified service does not exist(1060)) for \".No Such Service\"
status 3"
    [ "$got" = "$wanted" ] || { diff <(echo "$wanted") <(echo "$got") || true; Fail "a new cmd.exe did not find and run both exes"; }
    echo "  a new cmd.exe: $(sed -n 1p <<< "$got"), $(sed -n 2p <<< "$got"); $(sed -n 3p <<< "$got"); the plugin's $(sed -n 6p <<< "$got")"
}

# The packages: this version, and an older one whose README differs, so
# that an upgrade shows whose files are in place.
for stage in "$work/stage-new" "$work/stage-old"; do
    mkdir -p "$stage"
    cp "$app/brindlepost.exe" "$app/check_brindlepost.exe" "$root/monitoring/icinga2/brindlepost.conf" \
       "$root/LICENSE" "$root/README.md" "$stage/"
done
printf '\nThe %s package, older than %s.\n' "$older" "$version" >> "$work/stage-old/README.md"
new="$work/brindlepost-$version-$arch.msi"
old="$work/brindlepost-$older-$arch.msi"
python3 "$root/installer/build-msi.py" "$arch" "$version" "$work/stage-new" "$new"
python3 "$root/installer/build-msi.py" "$arch" "$older" "$work/stage-old" "$old"
# Both carry this build's exes, of this version.
python3 "$root/tests/installer/check-tables.py" "$new" "$arch" "$version" "$version.0" "$root/cmake/architectures.txt" \
    "$company"
python3 "$root/tests/installer/check-tables.py" "$old" "$arch" "$older" "$version.0" "$root/cmake/architectures.txt" \
    "$company"
[ "$(ProductCode "$new")" != "$(ProductCode "$old")" ] || Fail "both versions have one product code"
# The same package from a wixl that takes more than a second, as on a
# loaded machine: its clock stands still, so the bytes are the same.
mkdir -p "$work/slow"
printf '#!/bin/sh\nsleep 1.5\nexec %s "$@"\n' "$(command -v wixl)" > "$work/slow/wixl"
chmod +x "$work/slow/wixl"
PATH="$work/slow:$PATH" python3 "$root/installer/build-msi.py" "$arch" "$version" "$work/stage-new" \
    "$work/slow.msi"
cmp -s "$new" "$work/slow.msi" || Fail "a slow wixl made other bytes than a quick one"

# The prefix, made anew when missing, out of date or holding what a run cut
# short left installed; one wineserver for the whole check, with Wine's
# background processes started away from this script's pipes.
source "$root/scripts/wine-env.sh"
export WINEPREFIX="$work/wine"
trap 'wineserver -k > /dev/null 2>&1 || true' EXIT
fresh=false
for attempt in 1 2; do
    if ! WinePrefixIsCurrent || [ -e "$folder" ] || [ "$fresh" = true ]; then
        wineserver -k > /dev/null 2>&1 || true
        rm -rf "$WINEPREFIX"
        echo "Making the Wine prefix build/msi/$arch/wine"
        wineboot -i > "$logs/wineboot.log" 2>&1 < /dev/null
        wineserver -w
    fi
    wineserver -p > /dev/null 2>&1 < /dev/null
    wine cmd /c exit > /dev/null 2>&1 < /dev/null
    [ -z "$(Entries)" ] && [ ! -e "$folder" ] && break
    fresh=true
done
path_before=$(MachinePath)
[ -n "$path_before" ] || Fail "the prefix has no PATH"
# The ";" Wine's msiexec left at PATH's end in an earlier run of this check
# (the prefix is kept from run to run): taken off, so that PATH does not
# grow with every run.
if [[ $path_before == *";" ]]; then
    kept=$path_before
    while [[ $path_before == *";" ]]; do path_before=${path_before%";"}; done
    Wine reg add "$environment_key" /v PATH /t REG_EXPAND_SZ /d "$path_before" /f /reg:64
    [ "$(MachinePath)" = "$path_before" ] || Fail "cannot put PATH back to '$path_before'"
    echo "PATH of the prefix kept from an earlier run ended in $(( ${#kept} - ${#path_before} )) ';' of Wine's; taken off"
fi
[[ ";$path_before;" != *";$folder_windows;"* ]] || Fail "PATH holds $folder_windows before any install"

echo "install $version:"
Msiexec install 0 /i "\"$(WindowsPath "$new")\""
ExpectInstalled "$version" "$work/stage-new" "$new"
ExpectCmdFindsBoth

echo "uninstall $version:"
Msiexec uninstall 0 /x "\"$(WindowsPath "$new")\""
ExpectRemoved

echo "install $older, then upgrade to $version:"
Msiexec install-older 0 /i "\"$(WindowsPath "$old")\""
ExpectInstalled "$older" "$work/stage-old" "$old"
Msiexec upgrade 0 /i "\"$(WindowsPath "$new")\""
grep -q "WIX_UPGRADE_DETECTED = $(ProductCode "$old")" "$logs/upgrade.log" \
    || Fail "the upgrade's log does not show the older version found"
ExpectInstalled "$version" "$work/stage-new" "$new" removed

echo "downgrade to $older:"
# 1603: the install failed, at the launch condition that holds the message.
# Wine's msiexec writes no message of a launch condition to its log; the
# message is the package's (check-tables.py).
Msiexec downgrade 1603 /i "\"$(WindowsPath "$old")\""
grep -q "WIX_DOWNGRADE_DETECTED = $(ProductCode "$new")" "$logs/downgrade.log" \
    && grep -q 'LaunchConditions. Return value 0' "$logs/downgrade.log" \
    || { cat "$logs/downgrade.log"; Fail "the downgrade was not refused at its launch condition"; }
echo "  refused at LaunchConditions: the newer $(ProductCode "$new") found"
ExpectInstalled "$version" "$work/stage-new" "$new"

echo "repair after brindlepost.exe was deleted:"
rm "$folder/brindlepost.exe"
# Wine 8's msiexec passes /f's package to Windows Installer as if it were
# a product code (1605, unknown product) and does not take a product code
# after /f at all; there the same repair is REINSTALL=ALL with
# REINSTALLMODE's "a", every file again, which is what /fa asks.
printf '@start "" /wait msiexec /fa "%s" /qn\r\n@echo msiexec: %%ERRORLEVEL%%\r\n' "$(WindowsPath "$new")" > "$work/fa.cmd"
Wine cmd /c "$(WindowsPath "$work/fa.cmd")"
fa=$(tr -d '\r' <<< "$out" | sed -n 's/^msiexec: //p')
case $fa in
    0) echo "repair: msiexec /fa: 0" ;;
    1605) echo "repair: msiexec /fa: 1605 under Wine; the same with the REINSTALL properties:"
          Msiexec repair 0 /i "\"$(WindowsPath "$new")\"" REINSTALL=ALL REINSTALLMODE=amus ;;
    *) Fail "msiexec /fa ended with ${fa:-nothing}: $out" ;;
esac
ExpectInstalled "$version" "$work/stage-new" "$new" removed

# By the installed product's code, as the deploying guide gives it for
# a product whose MSI file is not at hand (after an upgrade, the older
# file is not the installed product).
echo "uninstall $version by its product code:"
Msiexec uninstall-last 0 /x "$(ProductCode "$new")"
ExpectRemoved
relaunches=$(wc -l < "$work/relaunches")
[ "$relaunches" -le 2 ] || Fail "Wine lost $relaunches starts: $(tr '\n' ' ' < "$work/relaunches")"
echo "msi $arch: install, uninstall, upgrade, downgrade refused, repair, uninstall by product code: as expected ($relaunches starts made again; Wine's msiexec left ${#stray} ';' on PATH)"
