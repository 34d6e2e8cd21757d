#!/usr/bin/env bash
# tests/agents/check-icinga2.sh ARCH: check_brindlepost.exe scheduled by a
# real Icinga 2, as the nagios account, through the shipped CheckCommand, 5
# services of each kind of icinga2-env.sh's ICINGA_KINDS forced at the same
# moment: one name running, stopped, paused (WARNING, and CRITICAL by
# --state), unknown (and OK by --missing), holding "|", outside every
# Western code page, a key name, one that begins with "-"; an array of
# names; every automatic service with exclusions; names expected stopped;
# --include patterns.
# Every result Icinga records must carry the right state, the plugin's text
# (no CR, no empty line, the long output's lines in order, nothing split off
# at a "|" in a name) and its performance data, both in its check results
# and in the state file of a clean stop.
#
# 75 checks at once is the heaviest load of the suite, and it stays below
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
