#!/usr/bin/env bash
# tests/agents/check-nrpe.sh ARCH: check_brindlepost.exe behind a real NRPE
# daemon (nagios-nrpe-server 4.1, the protocol NSClient++ serves), asked by
# check_nrpe as a monitoring server asks. The daemon runs as the nagios
# account on 127.0.0.1 and a port held for it (ReservePort), with one
# fixed command per check:
# it refuses to run as root and, as configured here and in the README,
# takes no arguments from the network. Each answer must reach check_nrpe
# whole, with its exit status: the first line with the performance data
# after "|", and the long output's lines after it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/agent-env.sh"
arch=${1:-x64}
AgentSetUp "$arch"
work="$AGENT_DIR/nrpe"
rm -rf "$work"
mkdir -p "$work"
chown "$AGENT_USER:" "$work"
nrpe_pid=
trap '[ -z "$nrpe_pid" ] || kill "$nrpe_pid" 2> /dev/null || true; ReleasePort; AgentTearDown' EXIT

Fixture BrindlepostNrpeRunning "Brindlepost NRPE Running" 4
Fixture BrindlepostNrpeSecond "Brindlepost NRPE Second" 4
Fixture BrindlepostNrpeStopped "Brindlepost NRPE Stopped"
Fixture BrindlepostNrpePaused "Brindlepost NRPE Paused" 7
# Six stopped services of 256-character display names (not "Brindlepost
# NRPE*", which --include takes below): their summary alone would pass the
# 1,024 bytes NRPE v2 keeps of an answer.
long_tail=$(printf 'L%.0s' $(seq 234))
for i in 1 2 3 4 5 6; do
    Fixture "BrindlepostLongNrpe$i" "Brindlepost Long NRPE $i $long_tail"
done
AutomaticFixtures

# The checks: the command's name, the exit status check_nrpe must give,
# the plugin's arguments as the command line in nrpe.cfg has them, and the
# whole answer as a Perl pattern (its lines joined by \n; the CR that
# Wine's console writes before each LF is dropped first). Tab-separated.
stamp='\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:'
time='time=\d+\.\d{3}s'
running='"\.Brindlepost NRPE Running" is active\.'
second='"\.Brindlepost NRPE Second" is active\.'
stopped='"\.Brindlepost NRPE Stopped" is not active\.'
# In the long output, a display name's line names the key name it found.
never_key="$stopped \\(BrindlepostNrpeStopped: stopped, exit code 1077"
paused='"\.Brindlepost NRPE Paused" is not active\.'
no_such='GetServiceKeyName\(The specified service does not exist\(1060\)\)'
auto='"\.Brindlepost Agent Auto Stopped" is not active\. \(BrindlepostAgentAutoStopped: stopped, exit code 0\)'
skip='-x brindlepostagent*skip?ed'
checks=(
    # One name: the command's line, and the check's duration.
    $'running\t0\t"" "Brindlepost NRPE Running"\t'"OK - $stamp$running \\(BrindlepostNrpeRunning\\) \\| $time"
    $'stopped\t2\t"" "Brindlepost NRPE Stopped"\t'"CRITICAL - $stamp${never_key}\\) \\| $time"
    $'unknown\t3\t"" "Brindlepost NRPE No Such Service"\t'"UNKNOWN - $stamp$no_such for \"\\.Brindlepost NRPE No Such Service\" \\| $time"
    $'key_name\t0\t"" BrindlepostNrpeRunning\t'"OK - $stamp\"\\.BrindlepostNrpeRunning\" is active\\. \\| $time"
    $'timeout\t0\t-t 5 "" "Brindlepost NRPE Running"\t'"OK - $stamp$running \\(BrindlepostNrpeRunning\\) \\| $time"
    $'timeout_joined\t0\t-t5 "" "Brindlepost NRPE Running"\t'"OK - $stamp$running \\(BrindlepostNrpeRunning\\) \\| $time"
    # Several names: the sum, the counts, a line each, the worst first.
    $'several_running\t0\t"" "Brindlepost NRPE Running" BrindlepostNrpeSecond\t'"OK - 2 of 2 services running \\| $time running=2 not_running=0 ignored=0 excluded=0 unknown=0 missing=0\\nOK: $running \\(BrindlepostNrpeRunning\\)\\nOK: \"\\.BrindlepostNrpeSecond\" is active\\."
    $'several_stopped\t2\t"" "Brindlepost NRPE Running" "Brindlepost NRPE Stopped" "Brindlepost NRPE Second"\t'"CRITICAL - 1 of 3 services critical: \"Brindlepost NRPE Stopped\" \\| $time running=2 not_running=1 ignored=0 excluded=0 unknown=0 missing=0\\nCRITICAL: ${never_key}\\)\\nOK: $running \\(BrindlepostNrpeRunning\\)\\nOK: $second \\(BrindlepostNrpeSecond\\)"
    $'several_unknown\t3\t"" "Brindlepost NRPE Running" "Brindlepost NRPE No Such Service"\t'"UNKNOWN - 1 missing: \"Brindlepost NRPE No Such Service\" \\| $time running=1 not_running=0 ignored=0 excluded=0 unknown=0 missing=1\\nUNKNOWN: \"\\.Brindlepost NRPE No Such Service\": $no_such\\nOK: $running \\(BrindlepostNrpeRunning\\)"
    # Every automatic service: the prefix's own all run; of the two
    # fixtures one is excluded by its key name (any case, * and ?), then
    # the other by its display name.
    $'automatic\t2\t--automatic '"$skip"$' ""\t'"CRITICAL - 1 automatic service critical: \"Brindlepost Agent Auto Stopped\" \\| $time all_running=[1-9]\\d* automatic_not_running=1 ignored=0 excluded=1 unknown=0 missing=0\\nCRITICAL: $auto"
    $'automatic_excluded\t0\t-a '"$skip"$' "--exclude=*Auto Stopped" ""\t'"OK - all automatic services are running \\| $time all_running=[1-9]\\d* automatic_not_running=0 ignored=0 excluded=2 unknown=0 missing=0"
    # Services that must not run.
    $'expect_stopped\t0\t--expect stopped "" "Brindlepost NRPE Stopped"\t'"OK - $stamp${never_key}, start type manual\\) \\| $time"
    $'expect_stopped_running\t2\t-e stopped "" "Brindlepost NRPE Running" "Brindlepost NRPE Stopped"\t'"CRITICAL - 1 of 2 services critical: \"Brindlepost NRPE Running\" \\| $time running=1 not_running=1 ignored=0 excluded=0 unknown=0 missing=0\\nCRITICAL: $running \\(BrindlepostNrpeRunning: running\\)\\nOK: ${never_key}, start type manual\\)"
    # The levels teams map: a paused service is WARNING, unless --state
    # says otherwise; --missing for a name that is no service; --include
    # for every service whose name matches.
    $'paused\t1\t"" "Brindlepost NRPE Paused"\t'"WARNING - $stamp$paused \\(BrindlepostNrpePaused: paused\\) \\| $time"
    $'paused_critical\t2\t--state paused=critical "" "Brindlepost NRPE Paused"\t'"CRITICAL - $stamp$paused \\(BrindlepostNrpePaused: paused\\) \\| $time"
    $'missing_ok\t0\t--missing ok "" "Brindlepost NRPE No Such Service"\t'"OK - $stamp$no_such for \"\\.Brindlepost NRPE No Such Service\" \\| $time"
    $'include\t1\t--include "brindlepost nrpe*" -x "*Stopped" ""\t'"WARNING - 1 of 3 services warning: \"Brindlepost NRPE Paused\" \\| $time running=2 not_running=1 ignored=0 excluded=1 unknown=0 missing=0\\nWARNING: $paused \\(BrindlepostNrpePaused: paused\\)\\nOK: $running \\(BrindlepostNrpeRunning\\)\\nOK: $second \\(BrindlepostNrpeSecond\\)"
    # --problems: the OK line left out, the summary and counts whole.
    $'problems\t2\t--problems "" "Brindlepost NRPE Running" "Brindlepost NRPE Stopped" "Brindlepost NRPE Paused"\t'"CRITICAL - 1 of 3 services critical: \"Brindlepost NRPE Stopped\". 1 warning: \"Brindlepost NRPE Paused\" \\| $time running=1 not_running=2 ignored=0 excluded=0 unknown=0 missing=0\\nCRITICAL: ${never_key}\\)\\nWARNING: $paused \\(BrindlepostNrpePaused: paused\\)"
    # --per-service: a label per service after the long output, by key.
    $'per_service\t2\t--per-service "" "Brindlepost NRPE Running" "Brindlepost NRPE Stopped" "Brindlepost NRPE Paused"\t'"CRITICAL - 1 of 3 services critical: \"Brindlepost NRPE Stopped\". 1 warning: \"Brindlepost NRPE Paused\" \\| $time running=1 not_running=2 ignored=0 excluded=0 unknown=0 missing=0\\nCRITICAL: ${never_key}\\)\\nWARNING: $paused \\(BrindlepostNrpePaused: paused\\)\\nOK: $running \\(BrindlepostNrpeRunning\\)\\|'BrindlepostNrpePaused'=7 'BrindlepostNrpeRunning'=4 'BrindlepostNrpeStopped'=1"
    # --start-type: a stopped manual service is not disabled.
    $'start_type\t2\t--expect stopped --start-type disabled "" "Brindlepost NRPE Stopped"\t'"CRITICAL - $stamp${never_key}, start type manual, not one of --start-type\\) \\| $time"
    # --list: a JSON array, an object a line; compared whole below.
    $'list\t0\t--list ""\t'"\\[\\n(\\{\"key\":[^\\n]*\\},\\n)*\\{\"key\":[^\\n]*\\}\\n\\]"
    $'usage\t3\t""\tUNKNOWN - too few arguments, usage: check_brindlepost\\.exe \\[OPTIONS\\] COMPUTER NAME \\[NAME\\.\\.\\.\\], or \\[OPTIONS\\] --include PATTERN COMPUTER \\[NAME\\.\\.\\.\\], or \\[OPTIONS\\] --automatic COMPUTER, or --list COMPUTER'
)

ReservePort
port=$AGENT_PORT
{
    echo "server_address=127.0.0.1"
    echo "server_port=$port"
    echo "allowed_hosts=127.0.0.1"
    echo "pid_file=$work/nrpe.pid"
    echo "dont_blame_nrpe=0"
    echo "allow_bash_command_substitution=0"
    echo "command_timeout=60"
    echo "connection_timeout=300"
    for row in "${checks[@]}"; do
        IFS=$'\t' read -r name _ arguments _ <<< "$row"
        echo "command[brindlepost_$name]=$AGENT_DIR/check_brindlepost $arguments"
    done
    echo "command[brindlepost_long]=$AGENT_DIR/check_brindlepost -i \"Brindlepost Long NRPE*\" \"\""
} > "$work/nrpe.cfg"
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
# The one listening is this run's daemon, of this configuration.
listener=$(ss -Hltnp "sport = :$port" | grep -o 'pid=[0-9]*' | head -1)
{ tr '\0' ' ' < "/proc/${listener#pid=}/cmdline"; } 2> /dev/null | grep -qF -- "-c $work/nrpe.cfg" \
    || { echo "what listens on 127.0.0.1:$port is not this run's nrpe:"; ss -Hltnp "sport = :$port"; exit 1; }
ReleasePort

failures=0
# Expect COMMAND STATUS PATTERN: check_nrpe's status and whole output.
Expect() {
    local command=$1 status=$2 pattern=$3 code=0
    /usr/lib/nagios/plugins/check_nrpe -H 127.0.0.1 -p "$port" -t 60 -c "$command" \
        > "$work/$command.out" || code=$?
    if [ "$code" -eq "$status" ] \
        && LC_ALL=C grep -qzP "\\A$pattern\\n\\z" "$work/$command.out"; then
        echo "$command: $code, $(sed '2,$s/^/    /' "$work/$command.out")"
    else
        echo "$command: status $code (not $status), output:"
        od -c "$work/$command.out" | sed 's/^/    /'
        echo "  expected: $pattern"
        failures=$((failures + 1))
    fi
}
for row in "${checks[@]}"; do
    IFS=$'\t' read -r name status _ pattern <<< "$row"
    Expect "brindlepost_$name" "$status" "$pattern"
done
# --list whole through NRPE v4's packets (which keep 65,504 bytes of an
# answer here, the listing is some 3 KB), and cut to its first 1,023 bytes
# by v2's, check_nrpe adding the line end: each as the plugin wrote it.
AsAgent "$AGENT_DIR/check_brindlepost" --list "" < /dev/null | tr -d '\r' > "$work/list.direct"
/usr/lib/nagios/plugins/check_nrpe -2 -H 127.0.0.1 -p "$port" -t 60 -c brindlepost_list \
    > "$work/list.v2" || true
python3 - "$work/list.direct" "$work/brindlepost_list.out" "$work/list.v2" <<'PY' || failures=$((failures + 1))
import json, sys
direct, v4, v2 = (open(path, "rb").read() for path in sys.argv[1:])
json.loads(direct)
problems = []
if v4 != direct:
    problems.append(f"v4: {len(v4)} bytes, not the plugin's {len(direct)}")
if len(direct) > 1023 and v2 != direct[:1023] + b"\n":
    problems.append(f"v2: {len(v2)} bytes, not the plugin's first 1023 and a line end")
print("list: " + ("; ".join(problems) if problems else
                  f"{len(direct)} bytes of JSON whole through v4, the first 1023 through v2"))
sys.exit(1 if problems else 0)
PY
# --per-service: the labels check_nrpe passed on, read by a reader of the
# guidelines' own, are those of the plugin's answer and what it must say.
AsAgent "$AGENT_DIR/check_brindlepost" --per-service "" "Brindlepost NRPE Running" \
    "Brindlepost NRPE Stopped" "Brindlepost NRPE Paused" < /dev/null > "$work/per_service.direct" || true
python3 "$AGENT_ROOT/tests/agents/perfdata.py" "$work/brindlepost_per_service.out" | grep -v -E '^(time|running|not_running|ignored|excluded|unknown|missing)\s' > "$work/per_service.nrpe" || true
python3 "$AGENT_ROOT/tests/agents/perfdata.py" "$work/per_service.direct" | grep -v -E '^(time|running|not_running|ignored|excluded|unknown|missing)\s' > "$work/per_service.plugin" || true
printf 'BrindlepostNrpePaused\t7\nBrindlepostNrpeRunning\t4\nBrindlepostNrpeStopped\t1\n' > "$work/per_service.expected"
if cmp -s "$work/per_service.nrpe" "$work/per_service.expected" && cmp -s "$work/per_service.plugin" "$work/per_service.expected"; then
    echo "per_service: check_nrpe's labels, read: $(tr '\t\n' '= ' < "$work/per_service.nrpe")"
else
    echo "per_service: the labels read differ; check_nrpe's, the plugin's, expected:"
    cat "$work/per_service.nrpe" "$work/per_service.plugin" "$work/per_service.expected"
    failures=$((failures + 1))
fi
# Through NRPE v2, which keeps 1,023 bytes of an answer: the first line
# whole, its performance data included, however long the names.
code=0
/usr/lib/nagios/plugins/check_nrpe -2 -H 127.0.0.1 -p "$port" -t 60 -c brindlepost_long \
    > "$work/long.v2" || code=$?
first=$(head -n 1 "$work/long.v2")
bytes=$(printf '%s' "$first" | wc -c)
if [ "$code" -eq 2 ] && [ "$bytes" -le 1022 ] \
    && LC_ALL=C grep -qP '^CRITICAL - 6 of 6 services critical: .* \| time=\d+\.\d{3}s running=0 not_running=6 ignored=0 excluded=0 unknown=0 missing=0$' <<< "$first"; then
    echo "long_v2: $code, the first line whole in $bytes bytes"
else
    echo "long_v2: status $code, a first line of $bytes bytes without its performance data whole:"
    od -c "$work/long.v2" | head -40 | sed 's/^/    /'
    failures=$((failures + 1))
fi
# What the daemon must refuse: a command it was not given.
Expect brindlepost_other 3 'NRPE: Command .brindlepost_other. not defined'
[ "$failures" -eq 0 ] || { echo "$failures wrong; nrpe log:"; cat "$work/nrpe.log"; exit 1; }
[ "$(AgentRelaunches)" -le 1 ] || { echo "Wine lost $(AgentRelaunches) launches of ${#checks[@]}"; exit 1; }
echo "nrpe: every answer as expected"
