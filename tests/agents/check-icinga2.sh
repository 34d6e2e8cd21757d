#!/usr/bin/env bash
# tests/agents/check-icinga2.sh ARCH: check_brindlepost.exe scheduled by a
# real Icinga 2, as the nagios account, through the shipped CheckCommand, 5
# services of each kind of icinga2-env.sh's ICINGA_KINDS forced at the same
# moment: one name running, stopped, paused (WARNING, and CRITICAL by
# --state), unknown (and OK by --missing), holding "|", outside every
# Western code page, a key name, a key holding "$" (written "$$" in the
# config), one that begins with "-"; an array of
# names; every automatic service with exclusions; names expected stopped;
# --problems, --per-service (its labels read by Icinga 2, by perfdata.py and
# as the row says, all three alike), --start-type and --min-uptime;
# --include patterns.
# Every result Icinga records must carry the right state, the plugin's text
# (no CR, no empty line, the long output's lines in order, nothing split off
# at a "|" in a name) and its performance data, both in its check results
# and in the state file of a clean stop.
#
# 105 checks at once is the heaviest load of the suite, and it stays below
# what Wine's services.exe takes (tests/e2e/LoadTest.cpp says how clients
# cut off mid-call jam it): each check has the CheckCommand's 30 s, and
# takes well under 2 s here, so none is cut off.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/agent-env.sh"
source "$here/icinga2-env.sh"
arch=${1:-x64}
each=5
AgentSetUp "$arch"
trap 'IcingaStop; AgentTearDown' EXIT
# Long enough that Icinga schedules none of them by itself during the run.
IcingaConfigure "$each" 86400
IcingaStart
total=$((each * ${#ICINGA_KINDS[@]}))
since=$(date +%s)
IcingaCommand "SCHEDULE_FORCED_HOST_SVC_CHECKS;wine;$since"
for _ in $(seq 600); do
    [ "$(IcingaResults "$since" | cut -f1 | sort -u | wc -l)" -ge "$total" ] && break
    sleep 0.1
done
IcingaResults "$since" > "$ICINGA_DIR/forced"
IcingaStop
echo "$total checks forced at once; their results, as Icinga wrote them:"
IcingaVerify "$ICINGA_DIR/forced"
echo "the non-Western name's output, byte for byte, as Icinga recorded it:"
awk -F '\t' '$1 == "nonwestern-1" { print $5 }' "$ICINGA_DIR/forced" | od -An -c | head -8
[ "$(cut -f1 "$ICINGA_DIR/forced" | sort -u | wc -l)" -eq "$total" ] \
    || { echo "not every service has a result"; exit 1; }

# The state file: netstrings, each a JSON object per config object.
python3 - "$ICINGA_DIR/lib/icinga2.state" "$since" > "$ICINGA_DIR/state-results" <<'PY'
import json, sys
data = open(sys.argv[1], "rb").read()
at = 0
while at < len(data):
    colon = data.index(b":", at)
    length = int(data[at:colon])
    entry = json.loads(data[colon + 1:colon + 1 + length])
    at = colon + 1 + length + 1
    if entry.get("type") != "Service":
        continue
    result = entry["update"].get("last_check_result") or {}
    if result.get("execution_start", 0) < float(sys.argv[2]):
        continue
    perfdata = result.get("performance_data") or []
    print("\t".join([entry["name"].split("!", 1)[1], str(result.get("execution_start")),
                     str(int(result.get("exit_status", -1))), " ".join(map(str, perfdata)),
                     json.dumps(result.get("output", ""), ensure_ascii=False)]))
PY
relaunched=$(AgentRelaunches)
echo "launches Wine lost and the plugin script made again: $relaunched"
[ "$relaunched" -le 2 ] || { echo "more than 2: a fault of its own"; exit 1; }
echo "the state file of the clean stop:"
IcingaVerify "$ICINGA_DIR/state-results"
[ "$(wc -l < "$ICINGA_DIR/state-results")" -eq "$total" ] \
    || { echo "the state file lacks results"; exit 1; }

# --per-service, read three ways: Icinga 2's own parser
# (parse_performance_data) over the performance_data array its state file
# keeps, a reader of the guidelines' own (perfdata.py) over the plugin's
# answer, and what the answer must say: the same labels and values.
PerServiceLabels() { # KIND LABEL=VALUE...: fails, saying so, where a reading differs
    local kind=$1 icinga plugin expected
    shift

    icinga=$(python3 - "$ICINGA_DIR/lib/icinga2.state" "$kind-1" <<'PY'
import json, subprocess, sys
data, at = open(sys.argv[1], "rb").read(), 0
while at < len(data):
    colon = data.index(b":", at)
    length = int(data[at:colon])
    entry = json.loads(data[colon + 1:colon + 1 + length])
    at = colon + 1 + length + 1
    if entry.get("type") == "Service" and entry["name"].split("!", 1)[1] == sys.argv[2]:
        items = entry["update"]["last_check_result"]["performance_data"]
        script = ("Json.encode(" + json.dumps(items, ensure_ascii=False) +
                  ".map(function(x) { var p = parse_performance_data(x); return [p.label, p.value] }))")
        out = subprocess.run(["icinga2", "console", "--eval", script], capture_output=True, text=True,
                             stdin=subprocess.DEVNULL).stdout
        for label, value in json.loads(json.loads(out)):
            print(f"{label}={value:g}")
PY
)

    plugin=$(AsAgent "$AGENT_DIR/check_brindlepost" "$@" < /dev/null | python3 "$here/perfdata.py" | tr '\t' '=')
    icinga=$(grep -v -E '^(time|running|not_running|ignored|excluded|unknown|missing)=' <<< "$icinga" || true)
    plugin=$(grep -v -E '^(time|running|not_running|ignored|excluded|unknown|missing)=' <<< "$plugin" || true)
    expected=$(printf '%s\n' "${PER_SERVICE_EXPECTED[@]}")
    if [ "$icinga" = "$expected" ] && [ "$plugin" = "$expected" ]; then
        echo "$kind: Icinga 2, the guidelines' reader and the row read: $(tr '\n' ' ' <<< "$expected")"
        return 0
    fi
    echo "$kind: the readings differ. Icinga 2's parser:"
    echo "$icinga"
    echo "the guidelines' reader, on the plugin's answer:"
    echo "$plugin"
    echo "expected:"
    echo "$expected"
    return 1
}
status=0
PER_SERVICE_EXPECTED=(BrindlepostIcingaPaused=7 BrindlepostIcingaRunning=4 BrindlepostIcingaStopped=1)
PerServiceLabels per_service --per-service -- "" "Brindlepost Icinga Running" "Brindlepost Icinga Stopped" \
    "Brindlepost Icinga Paused" || status=1
PER_SERVICE_EXPECTED=("BrindlepostIcinga"$'\xe2\x80\x99'"Eq"$'\xef\xbc\x9d'"1=1")
PerServiceLabels per_service_quote --per-service -- "" "Brindlepost Icinga Quote Key" || status=1
exit "$status"
