# Sourced by the agent checks: Brindlepost's plugin run as monitoring
# agents run it here, as the packages' unprivileged nagios account, under a
# Wine prefix of that account's own (Wine refuses a prefix another user
# owns), in build/agents/ARCH.
#   AgentSetUp ARCH      the prefix, its persistent wineserver, the command
#                        script and the fixture services
#   AsAgent COMMAND...   runs a command as that account, in its prefix
#   Fixture, AutomaticFixtures
#                        fixture services started on demand, or
#                        automatically
#   AgentTearDown        removes the automatic fixtures, ends the account's
#                        wineserver and everything in it
#   AgentRelaunches      how many launches Wine lost (and the script made
#                        again) since AgentSetUp
AGENT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=scripts/setup.sh
source "$AGENT_ROOT/scripts/setup.sh"
AGENT_USER=nagios

# setpriv, not runuser: it execs the command itself, so $! of a daemon
# started in the background is that daemon, and a signal reaches it.
AsAgent() {
    setpriv --reuid="$AGENT_USER" --regid="$AGENT_USER" --init-groups -- \
        env -i PATH=/usr/bin:/bin HOME="$AGENT_DIR/home" \
        WINEPREFIX="$AGENT_DIR/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        LC_ALL=C.UTF-8 "$@"
}

# ReservePort: sets AGENT_PORT to a TCP port of 127.0.0.1 that the kernel
# picked and that stays this run's until ReleasePort: a socket bound to it
# (with SO_REUSEADDR, never listening) is held open meanwhile, so that no
# other program, another clone's run of this check among them, is given
# it, while a daemon binding it with SO_REUSEADDR (as NRPE does) still can.
# Call ReleasePort once the daemon listens on it.
ReservePort() {
    coproc AGENT_PORT_HOLDER {
        exec python3 -c '
import socket, sys
held = socket.socket()
held.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
held.bind(("127.0.0.1", 0))
print(held.getsockname()[1], flush=True)
sys.stdin.read()'
    }
    read -r AGENT_PORT <&"${AGENT_PORT_HOLDER[0]}"
}
ReleasePort() {
    [ -n "${AGENT_PORT_HOLDER_PID:-}" ] || return 0
    local pid=$AGENT_PORT_HOLDER_PID
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
}

# The account has to reach the build tree: a folder on the way that others
# may not enter (a clone in a mktemp -d folder) is opened for entry only.
OpenPathForAgent() {
    local dir=$1
    while [ "$dir" != / ]; do
        if ! runuser -u "$AGENT_USER" -- test -x "$dir"; then
            echo "letting $AGENT_USER enter $dir (o+x)" >&2
            chmod o+x "$dir"
        fi
        dir=$(dirname "$dir")
    done
}

# Unregister KEY: deletes the service if the prefix has it, and waits
# until the manager has let it go: a service deleted while it runs or starts
# goes only when it stops, and a new one of that key cannot be made before.
Unregister() {
    local key=$1
    AsAgent wine sc delete "$key" > /dev/null 2>&1 < /dev/null || true
    for _ in $(seq 100); do
        AsAgent wine reg query "HKLM\\SYSTEM\\CurrentControlSet\\Services\\$key" \
            > /dev/null 2>&1 < /dev/null || return 0
        sleep 0.1
    done
    echo "$key is still registered 10 s after its delete" >&2
    return 1
}

# Fixture KEY "DISPLAY NAME" [STATE] [START]: registers tests/service's
# fixture in the account's prefix, anew if an earlier run left it, started
# on demand or as START says (auto), and, with a state other than "-",
# starts it in that state.
Fixture() {
    local key=$1 display=$2 state=${3--} start=${4-demand}
    Unregister "$key"
    # Wine's sc says why it failed only on its err channel.
    AsAgent env WINEDEBUG=err+sc wine sc create "$key" binPath= "$(WindowsPath "$AGENT_FIXTURE") $key" \
        DisplayName= "$display" start= "$start" > "$AGENT_DIR/sc.log" 2>&1 < /dev/null \
        || { echo "cannot register $key:"; tr -d '\r' < "$AGENT_DIR/sc.log"; return 1; }
    [ "$state" != - ] || return 0
    Tell "$key" "$state 1"
    AsAgent env WINEDEBUG=err+sc wine sc start "$key" > "$AGENT_DIR/sc.log" 2>&1 < /dev/null \
        || { echo "cannot start $key:"; tr -d '\r' < "$AGENT_DIR/sc.log"; return 1; }
}

# Tell KEY "COMMAND SERIAL": the fixture's next command (tests/service).
Tell() {
    AsAgent wine reg add "HKLM\\SYSTEM\\CurrentControlSet\\Services\\$1" /v BrindlepostCommand \
        /t REG_SZ /d "$2" /f > /dev/null 2>&1 < /dev/null
}

# AwaitStopped KEY: waits up to 20 s for the service to report it stopped.
AwaitStopped() {
    for _ in $(seq 200); do
        AsAgent wine sc query "$1" 2> /dev/null < /dev/null | tr -d '\r' \
            | grep -qE '^ +STATE +: 1 ' && return 0
        sleep 0.1
    done
    echo "$1 did not stop within 20 s" >&2
    return 1
}

# What an --automatic check of the agents finds set to start automatically
# and not running, besides the prefix's own services (which all run): one to
# report and one to exclude by a pattern. Both agent checks share them,
# under the same keys, so that neither finds one the other left. Each was
# started and stopped itself, exit code 0, as an administrator's "net stop"
# leaves a service; its command stays "stop", so it stops again whenever a
# boot of the prefix starts it. Each is started running and told to stop
# only once its start has returned: Wine's StartService reads the state
# when it wakes after the service's first report, and calls the start
# failed (1053) if the service has stopped by then, which a fixture told
# "stop" before its start does 2 ms after that report, and a busy machine
# now and then lets pass before services.exe wakes.
AGENT_AUTOMATIC_STOPPED=(BrindlepostAgentAutoStopped "Brindlepost Agent Auto Stopped")
AGENT_AUTOMATIC_SKIPPED=(BrindlepostAgentAutoSkipped "Brindlepost Agent Auto Skipped")
AutomaticFixtures() {
    local key
    Fixture "${AGENT_AUTOMATIC_STOPPED[@]}" 4 auto
    Fixture "${AGENT_AUTOMATIC_SKIPPED[@]}" 4 auto
    for key in "${AGENT_AUTOMATIC_STOPPED[0]}" "${AGENT_AUTOMATIC_SKIPPED[0]}"; do
        Tell "$key" "stop 2"
        AwaitStopped "$key"
    done
}

AgentSetUp() {
    local arch=$1
    [ "$(id -u)" -eq 0 ] || { echo "the agent checks run the agents as $AGENT_USER: run them as root" >&2; return 1; }
    id "$AGENT_USER" > /dev/null 2>&1 \
        || { echo "no $AGENT_USER account: install nagios-nrpe-server" >&2; return 1; }
    AGENT_DIR="$AGENT_ROOT/build/agents/$arch"
    AGENT_PLUGIN="$AGENT_ROOT/build/windows-$arch/app/check_brindlepost.exe"
    AGENT_FIXTURE="$AGENT_ROOT/build/windows-$arch/tests/fixture_service.exe"
    mkdir -p "$AGENT_DIR/home"
    chown "$AGENT_USER:" "$AGENT_DIR" "$AGENT_DIR/home"
    OpenPathForAgent "$AGENT_DIR"
    if [ ! -f "$AGENT_DIR/wine/system.reg" ]; then
        echo "Making $AGENT_USER's Wine prefix build/agents/$arch/wine (about 20 s)" >&2
        rm -rf "$AGENT_DIR/wine"
        AsAgent wineboot -i > "$AGENT_DIR/wineboot.log" 2>&1 < /dev/null
        AsAgent wineserver -w
    fi
    AsAgent wineserver -k > /dev/null 2>&1 || true
    AsAgent wineserver -w
    AsAgent wineserver -p > /dev/null 2>&1
    AsAgent wine cmd /c exit > /dev/null 2>&1 < /dev/null
    # What an agent's configuration names as the plugin:
    # check_brindlepost.exe under Wine, in the account's prefix. Under load Wine's launcher now and then
    # loses the start before the plugin runs, and says so in start.exe's
    # words with status 1; that launch is made again, and counted in
    # relaunches, so a check can tell how often.
    : > "$AGENT_DIR/relaunches"
    chown "$AGENT_USER:" "$AGENT_DIR/relaunches"
    cat > "$AGENT_DIR/check_brindlepost" <<SCRIPT
#!/bin/sh
export WINEPREFIX="$AGENT_DIR/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8 HOME="$AGENT_DIR/home"
lost='Application could not be started, or no application associated with the specified file.'
for attempt in 1 2 3; do
    out=\$(wine "$AGENT_PLUGIN" "\$@" 2>&1)
    status=\$?
    if [ "\$status" -eq 1 ] && [ "\$(printf '%s' "\$out" | tr -d '\r')" = "\$lost" ]; then
        echo "\$*" >> "$AGENT_DIR/relaunches"
        continue
    fi
    break
done
printf '%s\n' "\$out"
exit "\$status"
SCRIPT
    chmod 0755 "$AGENT_DIR/check_brindlepost"
}

# AgentTearDown: ends the account's programs that this run started (they
# name its folder), removes the automatic fixtures, then ends its wineserver
# and all that runs in the prefix.
AgentTearDown() {
    [ -n "${AGENT_DIR:-}" ] || return 0
    pkill -KILL -u "$AGENT_USER" -f "$AGENT_DIR/(nrpe|icinga2)" 2> /dev/null || true
    # Or the prefix's next boot starts them.
    Unregister "${AGENT_AUTOMATIC_STOPPED[0]}" || true
    Unregister "${AGENT_AUTOMATIC_SKIPPED[0]}" || true
    AsAgent wineserver -k > /dev/null 2>&1 || true
}

AgentRelaunches() {
    wc -l < "$AGENT_DIR/relaunches"
}
