# Sourced: the environment for every Wine run of the project, and the making
# of its prefixes. Never the home folder's prefix: ours live in the build
# tree, one folder each, named by BRINDLEPOST_PREFIX (build/wine unless
# told; setup.sh's SuitePrefix and RunnerPrefix name the others). Checks
# that share a prefix never run at once: tests/CMakeLists.txt locks each by
# its name.
WINE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WINE_PREFIX_NAME=${BRINDLEPOST_PREFIX:-wine}
[[ $WINE_PREFIX_NAME =~ ^wine(-[a-z0-9]+)*$ ]] || {
    echo "BRINDLEPOST_PREFIX=$WINE_PREFIX_NAME is not a prefix of the build tree (wine, wine-NAME)" >&2
    return 1
}
export WINEPREFIX="$WINE_ROOT/build/$WINE_PREFIX_NAME"
# Quiet unless the caller asks for a channel (WINEDEBUG=err+all, say).
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer on a new prefix: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine converts 8-bit arguments through the locale; an uninstalled one
# mangles them.
export LC_ALL=C.UTF-8

# A prefix made before 32-bit Wine was installed runs no program at all
# once it is: its syswow64 is empty.
WinePrefixIsCurrent() {
    [ -f "$WINEPREFIX/system.reg" ] || return 1
    # /usr/lib/wine/wine is wine32's loader; without it there is no 32-bit
    # side to the prefix to check.
    [ -x /usr/lib/wine/wine ] || return 0
    [ -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]
}

EnsureWinePrefix() {
    WinePrefixIsCurrent && return 0
    mkdir -p "$WINE_ROOT/build"
    (
        flock 9
        if ! WinePrefixIsCurrent; then
            if [ -d "$WINEPREFIX" ]; then
                wineserver -k > /dev/null 2>&1 || true
                rm -rf "$WINEPREFIX"
            fi
            echo "Making the Wine prefix build/$WINE_PREFIX_NAME (about 20 s)" >&2
            mkdir -p "$WINE_ROOT/build/logs"
            wineboot -i > "$WINE_ROOT/build/logs/wineboot-$WINE_PREFIX_NAME.log" 2>&1 < /dev/null
            # Until the boot's wineserver has gone, the services it stopped
            # on the way out can read as stopped to the next program.
            wineserver -w
        fi
    ) 9> "$WINEPREFIX.lock"
}

# One wineserver for a whole run of many short Windows programs, so that
# services started by one program stay up for the next, with Wine's own
# background processes started here, away from the caller's pipes: started
# by the first program of a test run instead, they would inherit its
# standard handles and hold them open long after it ended. A server still
# lingering from an earlier program is ended first: the prefix is ours.
StartPersistentWine() {
    EnsureWinePrefix
    wineserver -k > /dev/null 2>&1 || true
    wineserver -w
    mkdir -p "$WINE_ROOT/build/logs"
    wineserver -p > "$WINE_ROOT/build/logs/wineserver-$WINE_PREFIX_NAME.log" 2>&1 < /dev/null
    wine cmd /c exit > /dev/null 2>&1 < /dev/null
}

# ManagerPid: the pid of this prefix's services.exe, the service manager,
# which its wineserver started; false when none runs.
ManagerPid() {
    local environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        { tr '\0' '\n' < "$environ"; } 2> /dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        { tr '\0' '\n' < "/proc/$pid/cmdline"; } 2> /dev/null | head -1 \
            | grep -qi '\\services\.exe$' && { echo "$pid"; return 0; }
    done
    return 1
}

# PrefixPrograms: "PID IMAGE STAGE" for each Windows program running in this
# prefix other than Wine's own background processes and the fixture
# services (which the suite's next run removes): what a killed test run may
# have left behind. STAGE is "started" for a program whose process Wine
# set up (its command line is the Windows one), "loader" for one still in
# Wine's loader (its command line is still the loader's, then the path).
PrefixPrograms() {
    local environ pid args image stage
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        { tr '\0' '\n' < "$environ"; } 2> /dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        args=$({ tr '\0' '\n' < "/proc/$pid/cmdline"; } 2> /dev/null | head -2) || continue
        stage=started
        if head -1 <<< "$args" | grep -q -E '(^|/)wine(64)?(-preloader)?$'; then
            stage=loader
            image=$(sed -n 2p <<< "$args")
        else
            image=$(head -1 <<< "$args")
        fi
        image=${image%% *}
        image=${image##*[\\/]}
        case ${image,,} in
            *.exe) ;;
            *) continue ;;
        esac
        case ${image,,} in
            services.exe | winedevice.exe | plugplay.exe | svchost.exe | rpcss.exe | explorer.exe \
                | conhost.exe | wineboot.exe | fixture_service.exe) continue ;;
        esac
        echo "$pid $image $stage"
    done
}

# AwaitNoPrefixPrograms SECONDS: waits until no program of the prefix runs
# that got past Wine's loader; false, having listed what still runs, if that
# takes longer. Wine 8 strands a child that a job ended while it was still
# in the loader (the child of a parent killed inside CreateProcess): such
# ones never ran a line of their own, so they are counted and ended here,
# and said.
AwaitNoPrefixPrograms() {
    local deadline=$((SECONDS + $1)) left stranded
    while left=$(PrefixPrograms | grep ' started$') && [ -n "$left" ]; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "still running in the prefix $1 s after the kill:" >&2
            echo "$left" >&2
            return 1
        fi
        sleep 0.1
    done
    stranded=$(PrefixPrograms | grep ' loader$' || true)
    if [ -n "$stranded" ]; then
        echo "ended $(wc -l <<< "$stranded") stranded in Wine's loader: $(cut -d' ' -f2 <<< "$stranded" | tr '\n' ' ')" >&2
        kill -KILL $(cut -d' ' -f1 <<< "$stranded") 2> /dev/null || true
    fi
}

# RegisteredFixtures: how many services whose key begins with BrindlepostE2E
# the prefix's registry holds.
RegisteredFixtures() {
    wine reg query 'HKLM\System\CurrentControlSet\Services' < /dev/null 2> /dev/null \
        | tr -d '\r' | grep -c 'Services\\BrindlepostE2E' || true
}
