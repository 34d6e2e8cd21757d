#!/usr/bin/env bash
# tests/agents/check-nrpe.sh ARCH: check_brindlepost.exe behind a real NRPE
# daemon (nagios-nrpe-server 4.1, the protocol NSClient++ serves), asked by
# check_nrpe as a monitoring server asks. The daemon runs as the nagios
# account on 127.0.0.1 and a free port, with one fixed command per check:
# it refuses to run as root and, as configured here and in the README,
# takes no arguments from the network.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/agent-env.sh"
arch=${1:-x64}
AgentSetUp "$arch"
work="$AGENT_DIR/nrpe"
rm -rf "$work"
mkdir -p "$work"
chown "$AGENT_USER:" "$work"
nrpe_pid=
trap '[ -z "$nrpe_pid" ] || kill "$nrpe_pid" 2> /dev/null || true; AgentTearDown' EXIT

Fixture BrindlepostNrpeRunning "Brindlepost NRPE Running" 4
Fixture BrindlepostNrpeStopped "Brindlepost NRPE Stopped"

port=$(FreePort)
cat > "$work/nrpe.cfg" <<CFG
server_address=127.0.0.1
server_port=$port
allowed_hosts=127.0.0.1
pid_file=$work/nrpe.pid
dont_blame_nrpe=0
allow_bash_command_substitution=0
command_timeout=60
connection_timeout=300
command[brindlepost_running]=$AGENT_DIR/check_brindlepost "" "Brindlepost NRPE Running"
command[brindlepost_stopped]=$AGENT_DIR/check_brindlepost "" "Brindlepost NRPE Stopped"
command[brindlepost_unknown]=$AGENT_DIR/check_brindlepost "" "Brindlepost NRPE No Such Service"
command[brindlepost_timeout]=$AGENT_DIR/check_brindlepost -t 5 "" "Brindlepost NRPE Running"
command[brindlepost_usage]=$AGENT_DIR/check_brindlepost ""
CFG
AsAgent /usr/sbin/nrpe -c "$work/nrpe.cfg" -f > "$work/nrpe.log" 2>&1 &
nrpe_pid=$!
ready=false
for _ in $(seq 300); do
    if /usr/lib/nagios/plugins/check_nrpe -H 127.0.0.1 -p "$port" > /dev/null 2>&1; then
        ready=true
        break
    fi
    sleep 0.1
done
$ready || { echo "nrpe never answered on 127.0.0.1:$port:"; cat "$work/nrpe.log"; exit 1; }

stamp='[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:'
failures=0
Expect() {
    local command=$1 status=$2 pattern=$3 out code=0
    out=$(/usr/lib/nagios/plugins/check_nrpe -H 127.0.0.1 -p "$port" -t 60 -c "$command") || code=$?
    if [ "$code" -eq "$status" ] && printf '%s' "$out" | tr -d '\r' | grep -qxE "$pattern"; then
        echo "$command: $code, $out" | tr -d '\r'
    else
        echo "$command: status $code (not $status), output: $out" | tr -d '\r'
        failures=$((failures + 1))
    fi
}
Expect brindlepost_running 0 "OK - ${stamp}\"\\.Brindlepost NRPE Running\" is active\\."
Expect brindlepost_stopped 2 "CRITICAL - ${stamp}\"\\.Brindlepost NRPE Stopped\" is not active\\."
Expect brindlepost_unknown 3 "UNKNOWN - ${stamp}GetServiceKeyName\\(The specified service does not exist\\(1060\\)\\)"
Expect brindlepost_timeout 0 "OK - ${stamp}\"\\.Brindlepost NRPE Running\" is active\\."
Expect brindlepost_usage 3 'UNKNOWN - too few arguments; usage: check_brindlepost\.exe \[-t SECONDS\] COMPUTER "SERVICE DISPLAY NAME"'
# What the daemon must refuse: a command it was not given.
Expect brindlepost_other 3 'NRPE: Command .brindlepost_other. not defined'
[ "$failures" -eq 0 ] || { echo "nrpe log:"; cat "$work/nrpe.log"; exit 1; }
[ "$(AgentRelaunches)" -le 1 ] || { echo "Wine lost $(AgentRelaunches) launches of 5"; exit 1; }
echo "nrpe: every answer as expected"
