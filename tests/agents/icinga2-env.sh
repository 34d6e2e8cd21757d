# Sourced after agent-env.sh by the Icinga 2 check and its benchmark: a real
# Icinga 2 (icinga2-bin 2.13) run as the nagios account in a folder of its
# own, every path set by its -D constants, loading the project's own
# CheckCommand (monitoring/icinga2/brindlepost.conf) with only the command
# path set for the run. Icinga's own records are read back: each check
# result as its PerfdataWriter writes it, and the state file it writes when
# it stops. A result line counts once the writer has rotated its file.
#
# The services: fixtures in each state, one Icinga service per row of
# ICINGA_KINDS (kind, display name, fixture state or "-" for none, the state
# Icinga must record, the answer's text after the timestamp; tab-separated,
# as a display name may hold "|").
ICINGA_KINDS=(
    $'running\tBrindlepost Icinga Running\t4\t0\t".Brindlepost Icinga Running" is active.'
    $'stopped\tBrindlepost Icinga Stopped\t-\t2\t".Brindlepost Icinga Stopped" is not active.'
    $'paused\tBrindlepost Icinga Paused\t7\t2\t".Brindlepost Icinga Paused" is not active.'
    $'unknown\tBrindlepost Icinga No Such Service\t-\t3\tGetServiceKeyName(The specified service does not exist(1060))'
    $'pipe\tBars | Pipe=1;2;3\t-\t2\t".Bars / Pipe=1;2;3" is not active.'
    # Outside every Western code page: the plugin must pass it to the
    # manager and write it back as UTF-8, which is what Icinga keeps.
    # Written as UTF-8 bytes: \u escapes would follow the caller's locale.
    $'nonwestern\tBrindle \xce\xa9 \xe2\x80\x99Check\xe2\x80\x99\t-\t2\t".Brindle \xce\xa9 \xe2\x80\x99Check\xe2\x80\x99" is not active.'
)

# IcingaConfigure COUNT INTERVAL: the fixture services, and an Icinga config of COUNT
# services per kind, each checked every INTERVAL seconds.
IcingaConfigure() {
    local count=$1 interval=$2 row kind display state i n=0
    ICINGA_DIR="$AGENT_DIR/icinga2"
    rm -rf "$ICINGA_DIR"
    mkdir -p "$ICINGA_DIR"/{etc,lib,log,cache,spool,run/icinga2}
    chown -R "$AGENT_USER:" "$ICINGA_DIR"
    for row in "${ICINGA_KINDS[@]}"; do
        IFS=$'\t' read -r kind display state _ _ <<< "$row"
        n=$((n + 1))
        if [ "$kind" = unknown ]; then
            Unregister "BrindlepostIcinga$n"
        elif [ "$state" = - ]; then
            Fixture "BrindlepostIcinga$n" "$display"
        else
            Fixture "BrindlepostIcinga$n" "$display" "$state"
        fi
    done
    {
        echo 'include <itl>'
        echo "include \"$AGENT_ROOT/monitoring/icinga2/brindlepost.conf\""
        echo 'object IcingaApplication "app" { }'
        echo 'object CheckerComponent "checker" { }'
        echo "object ExternalCommandListener \"command\" { command_path = \"$ICINGA_DIR/run/icinga2.cmd\" }"
        # One line per check result, as Icinga recorded it.
        echo 'object PerfdataWriter "results" {'
        echo "  service_temp_path = \"$ICINGA_DIR/spool/results\""
        echo "  host_temp_path = \"$ICINGA_DIR/spool/host-results\""
        echo "  service_perfdata_path = \"$ICINGA_DIR/spool/rotated\""
        echo "  host_perfdata_path = \"$ICINGA_DIR/spool/host-rotated\""
        echo '  service_format_template = "$service.name$\t$service.last_check$\t$service.state_id$\t$service.output$\t$service.perfdata$"'
        # Each rotation closes the file: what it wrote is then complete.
        echo '  rotation_interval = 1s'
        echo '}'
        echo 'object Host "wine" { check_command = "dummy"; enable_active_checks = false }'
        for row in "${ICINGA_KINDS[@]}"; do
            IFS=$'\t' read -r kind display _ _ _ <<< "$row"
            for i in $(seq "$count"); do
                echo "object Service \"$kind-$i\" {"
                echo '  host_name = "wine"'
                echo '  check_command = "brindlepost"'
                echo "  vars.brindlepost_command = \"${ICINGA_PLUGIN:-$AGENT_DIR/check_brindlepost}\""
                echo "  vars.brindlepost_service = \"${display//\"/\\\"}\""
                echo "  check_interval = ${interval}s"
                echo "  retry_interval = ${interval}s"
                echo '  max_check_attempts = 1'
                echo '  check_timeout = 120s'
                echo '}'
            done
        done
    } > "$ICINGA_DIR/etc/icinga2.conf"
    chown "$AGENT_USER:" "$ICINGA_DIR/etc/icinga2.conf"
}

IcingaStart() {
    local d=$ICINGA_DIR
    AsAgent /usr/sbin/icinga2 daemon -c "$d/etc/icinga2.conf" \
        -DConfigDir="$d/etc" -DDataDir="$d/lib" -DLogDir="$d/log" -DCacheDir="$d/cache" \
        -DSpoolDir="$d/spool" -DInitRunDir="$d/run" \
        -DRunAsUser="$AGENT_USER" -DRunAsGroup="$AGENT_USER" -DPluginDir=/usr/lib/nagios/plugins \
        ${ICINGA_LOG_LEVEL:+-x "$ICINGA_LOG_LEVEL"} > "$d/log/console.log" 2>&1 &
    ICINGA_PID=$!
    for _ in $(seq 300); do
        [ -p "$d/run/icinga2.cmd" ] && return 0
        kill -0 "$ICINGA_PID" 2> /dev/null || break
        sleep 0.1
    done
    echo "Icinga 2 did not start; its console:" >&2
    cat "$d/log/console.log" >&2
    return 1
}

# IcingaCommand TEXT: an external command, "[TIME] TEXT".
IcingaCommand() {
    printf '[%s] %s\n' "$(date +%s)" "$1" > "$ICINGA_DIR/run/icinga2.cmd"
}

# IcingaStop: a clean stop, which writes the state file. /usr/sbin/icinga2
# is a shell script whose child is the umbrella process, which is told;
# its worker writes the state on its way out, so the stop is over once no
# process of this run's config is left.
IcingaStop() {
    [ -n "${ICINGA_PID:-}" ] || return 0
    pkill -TERM -P "$ICINGA_PID" 2> /dev/null || true
    wait "$ICINGA_PID" 2> /dev/null || true
    ICINGA_PID=
    for _ in $(seq 600); do
        pgrep -u "$AGENT_USER" -f "$ICINGA_DIR/etc/icinga2.conf" > /dev/null || return 0
        sleep 0.1
    done
    echo "Icinga 2 did not stop within 60 s" >&2
    return 1
}

# IcingaResults SINCE: the result lines of checks that ran at or after SINCE.
IcingaResults() {
    cat "$ICINGA_DIR"/spool/rotated.* 2> /dev/null | awk -F '\t' -v since="$1" '$2 >= since' || true
}

# IcingaVerify FILE: each line "SERVICE\tTIME\tSTATE\tOUTPUT\tPERFDATA" against
# its kind's row; prints each wrong one and how many were wrong.
IcingaVerify() {
    python3 - "$1" "${ICINGA_KINDS[@]}" <<'PY'
import re, sys
kinds = {}
for row in sys.argv[2:]:
    kind, _, _, state_id, text = row.split("\t")
    kinds[kind] = (int(state_id), text)
names = {0: "OK", 2: "CRITICAL", 3: "UNKNOWN"}
stamp = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:"
wrong = total = 0
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    service, _, state, output, perfdata = (line.rstrip("\n").split("\t") + [""] * 5)[:5]
    state_id, text = kinds[service.rsplit("-", 1)[0]]
    total += 1
    pattern = re.escape(names[state_id] + " - ") + stamp + re.escape(text)
    if int(float(state)) != state_id or not re.fullmatch(pattern, output) or perfdata:
        wrong += 1
        print(f"wrong: {service}: state {state}, output {output!r}, perfdata {perfdata!r}")
print(f"{total} results, {wrong} wrong")
sys.exit(1 if wrong or not total else 0)
PY
}
