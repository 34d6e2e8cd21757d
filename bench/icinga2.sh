#!/usr/bin/env bash
# bench/icinga2.sh [EACH] [SECONDS] [ARCH]: Icinga 2's throughput with the
# plugin, measured, not asserted. EACH services of every kind of
# tests/agents/icinga2-env.sh (default 10, so 120 of 12 kinds: one name in
# each state, arrays of names, --automatic, --expect stopped), each checked
# every 5 s, for SECONDS (default 60), as the nagios account under Wine.
# Prints the checks per second Icinga recorded, and how many of the
# recorded states and texts were wrong (the goal is 0). Needs root and a
# tree ./test.sh built.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/tests/agents/agent-env.sh"
source "$root/tests/agents/icinga2-env.sh"
each=${1:-10}
seconds=${2:-60}
arch=${3:-x64}
AgentSetUp "$arch"
trap 'IcingaStop; AgentTearDown' EXIT
IcingaConfigure "$each" 5
IcingaStart
since=$(date +%s)
sleep "$seconds"
IcingaResults "$since" | awk -F '\t' -v until=$((since + seconds)) '$2 < until' > "$ICINGA_DIR/bench"
count=$(wc -l < "$ICINGA_DIR/bench")
services=$((each * ${#ICINGA_KINDS[@]}))
echo "Icinga 2, $services services checked every 5 s for $seconds s through check_brindlepost.exe under Wine:"
echo "  $count checks recorded, $(awk -v c="$count" -v s="$seconds" 'BEGIN { printf "%.1f", c / s }') per second" \
     "(every 5 s for each service would be $(awk -v n="$services" 'BEGIN { printf "%.1f", n / 5 }'))"
IcingaVerify "$ICINGA_DIR/bench" | tail -5 | sed 's/^/  /' || true
echo "  launches Wine lost, made again by the plugin script: $(AgentRelaunches)"
