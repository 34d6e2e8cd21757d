#!/usr/bin/env bash
# tests/host/check-access.sh PATH/TO/check_brindlepost.exe
#   The access check_brindlepost.exe asks of the service manager in each
#   mode, as Wine's service channel traces every open (WINEDEBUG=
#   trace+service): named services connect only (SC_MANAGER_CONNECT, 0x1)
#   and query the status (SERVICE_QUERY_STATUS, 0x4), with --min-uptime
#   the process id too by the same right, with the start type too when
#   expected stopped (0x5); --automatic enumerates
#   (SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE, 0x5) and reads the
#   configuration (SERVICE_QUERY_CONFIG, 0x1) of what does not run, never
#   opening a running service; --include enumerates the same way (0x5),
#   and expecting stopped reads the configuration of what it took that does
#   not run.
#   Against the prefix's own services and one
#   automatic fixture that is never started. Windows traces no opens: there
#   the unit tests' fake covers the same.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
plugin=$(realpath "${1:?usage: check-access.sh PATH/TO/check_brindlepost.exe}")
source "$root/scripts/setup.sh"
source "$root/scripts/wine-env.sh"
EnsureWinePrefix
fixture=$(WindowsPath "$(dirname "$plugin")/../tests/fixture_service.exe")
key=BrindlepostE2EAccess
work=$(mktemp -d "$root/build/access.XXXXXX")
trap 'wine sc delete "$key" > /dev/null 2>&1 < /dev/null || true; rm -rf "$work"' EXIT
failures=0

wine sc delete "$key" > /dev/null 2>&1 < /dev/null || true
wine sc create "$key" binPath= "$fixture $key" DisplayName= "Brindlepost E2E Access" start= auto \
    > "$work/sc.log" 2>&1 < /dev/null \
    || { echo "cannot register $key:"; tr -d '\r' < "$work/sc.log"; exit 1; }
# RpcSs runs in every prefix: the listing must never open it.
running=RpcSs
wine sc query "$running" < /dev/null 2> /dev/null | tr -d '\r' | grep -q 'STATE.*RUNNING' \
    || { echo "$running does not run in $WINEPREFIX"; exit 1; }

# Opens NAME MANAGER SERVICE ARGS...: the plugin's opens, as traced: the
# manager, once for each of the pool's workers (a connection each), every
# time with MANAGER, and at least one service, each with SERVICE.
Opens() {
    local name=$1 manager=$2 service=$3 status=0
    shift 3
    WINEDEBUG=trace+service wine "$plugin" "$@" > "$work/$name.out" 2> "$work/$name.trace" \
        < /dev/null || status=$?
    tr -d '\r' < "$work/$name.trace" | sed -n 's/.*trace:service:OpenSCManagerW .* \(0x[0-9a-f]*\)$/\1/p' \
        > "$work/$name.managers"
    tr -d '\r' < "$work/$name.trace" \
        | sed -n 's/.*trace:service:OpenServiceW [^ ]* L"\([^"]*\)" \(0x[0-9a-f]*\)$/\1 \2/p' \
        > "$work/$name.services"
    local managers services wrong
    managers=$(sort -u "$work/$name.managers" | paste -sd' ')
    services=$(wc -l < "$work/$name.services")
    wrong=$(awk -v access="$service" '$2 != access' "$work/$name.services")
    echo "$name (status $status): manager $(wc -l < "$work/$name.managers") times with $managers; $services services opened, each with $service"
    if [ "$managers" != "$manager" ]; then
        echo "  the manager was opened with '$managers', not $manager"
        failures=$((failures + 1))
    fi
    if [ "$services" -eq 0 ] || [ -n "$wrong" ]; then
        echo "  services opened otherwise: ${wrong:-none opened}"
        failures=$((failures + 1))
    fi
    local listing=false
    case $name in automatic | included) listing=true ;; esac
    if grep -qi "^$running " "$work/$name.services" && $listing; then
        echo "  opened $running, which runs"
        failures=$((failures + 1))
    fi
    if ! $listing && tr -d '\r' < "$work/$name.trace" | grep -q EnumServicesStatus; then
        echo "  listed the services, though given names"
        failures=$((failures + 1))
    fi
}

Opens named 0x1 0x4 "" "$running" Spooler
# --min-uptime reads the process id with the state, by the same right, in
# the one call (Wine traces its QueryServiceStatus, which calls the Ex one,
# as both).
Opens min-uptime 0x1 0x4 --min-uptime 10 "" "$running" Spooler
if tr -d '\r' < "$work/min-uptime.trace" | grep -q 'trace:service:QueryServiceStatus ' \
    || ! grep -q 'trace:service:QueryServiceStatusEx ' "$work/min-uptime.trace"; then
    echo "  the process id was not read with the state, in one QueryServiceStatusEx"
    failures=$((failures + 1))
fi
Opens expected-stopped 0x1 0x5 -e stopped "" Spooler "Brindlepost E2E Access"
Opens automatic 0x5 0x1 -a ""
grep -qx "$key 0x1" "$work/automatic.services" \
    || { echo "  the stopped automatic fixture was not read"; failures=$((failures + 1)); }
Opens included 0x5 0x1 -e stopped -i "brindlepost e2e access" -i "$running" ""
grep -qx "$key 0x1" "$work/included.services" \
    || { echo "  the stopped fixture --include took was not read"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "every mode asked for no more access than it needs"
