# Sourced after agent-env.sh by the Icinga 2 check and its benchmark: a real
# Icinga 2 (icinga2-bin 2.13) run as the nagios account in a folder of its
# own, every path set by its -D constants, loading the project's own
# CheckCommand (monitoring/icinga2/brindlepost.conf) with only the command
# path set for the run. Icinga's own records are read back: each check
# result as its PerfdataWriter writes it, and the state file it writes when
# it stops. A result counts once the writer has rotated its file.

# The fixtures, one per row of ICINGA_FIXTURES (key, display name, the state
# to start it in or "-" for none; tab-separated, as a display name may hold
# "|"), and the automatic ones the agent checks share (agent-env.sh).
ICINGA_FIXTURES=(
    $'BrindlepostIcingaRunning\tBrindlepost Icinga Running\t4'
    $'BrindlepostIcingaStopped\tBrindlepost Icinga Stopped\t-'
    $'BrindlepostIcingaPaused\tBrindlepost Icinga Paused\t7'
    $'BrindlepostIcingaPipe\tBars | Pipe=1;2;3\t-'
    # Outside every Western code page: the plugin must pass it to the
    # manager and write it back as UTF-8, which is what Icinga keeps.
    # Written as UTF-8 bytes: \u escapes would follow the caller's locale.
    $'BrindlepostIcingaNonWestern\tBrindle \xce\xa9 \xe2\x80\x99Check\xe2\x80\x99\t-'
    # A name that begins like an option: the CheckCommand's "--" keeps it
    # a name.
    $'BrindlepostIcingaDash\t-e Brindlepost Icinga Dash\t-'
    # A key a performance-data label must escape: a quote doubled, "=" as
    # U+FF1D.
    $'BrindlepostIcinga\'Eq=1\tBrindlepost Icinga Quote Key\t-'
    # A key with a "$", as SQL Server's named instances have
    # (MSSQL$SQLEXPRESS): Icinga reads "$" as a macro, so the config says
    # "$$", and the plugin must get the key as it is.
    $'BrindlepostIcinga$Inst\tBrindlepost Icinga Dollar\t-'
)

# The Icinga services, COUNT of each row of ICINGA_KINDS: the kind; its
# vars for the shipped CheckCommand, in Icinga's own syntax; the state Icinga
# must record; the output it must keep (the plugin's text less the
# performance data: the first line up to "|", the space before it too,
# then each line of the long output); and the performance data it must
# keep. Tab-separated. In the last two @STAMP@ stands for the timestamp,
# @TIME@ for the check's duration, @COUNT@ for a count above 0, @QUOTED@
# for the quote key's label and @STARTED@ for a process and its age ("212
# started 0 min 41 s"); all else must be there byte for byte.
no_such='GetServiceKeyName(The specified service does not exist(1060))'
# In the long output, a display name's line names the key name it found.
stopped_key='is not active. (BrindlepostIcingaStopped: stopped, exit code 1077'
ICINGA_KINDS=(
    $'running\tvars.brindlepost_service = "Brindlepost Icinga Running"\t0\tOK - @STAMP@".Brindlepost Icinga Running" is active. (BrindlepostIcingaRunning) \ttime=@TIME@'
    $'stopped\tvars.brindlepost_service = "Brindlepost Icinga Stopped"\t2\tCRITICAL - @STAMP@".Brindlepost Icinga Stopped" '"$stopped_key"$') \ttime=@TIME@'
    $'paused\tvars.brindlepost_service = "Brindlepost Icinga Paused"\t1\tWARNING - @STAMP@".Brindlepost Icinga Paused" is not active. (BrindlepostIcingaPaused: paused) \ttime=@TIME@'
    $'paused_critical\tvars.brindlepost_service = "Brindlepost Icinga Paused"; vars.brindlepost_state = [ "paused=critical" ]\t2\tCRITICAL - @STAMP@".Brindlepost Icinga Paused" is not active. (BrindlepostIcingaPaused: paused) \ttime=@TIME@'
    $'missing_ok\tvars.brindlepost_service = "Brindlepost Icinga No Such Service"; vars.brindlepost_missing = "ok"\t0\tOK - @STAMP@'"$no_such"$' for ".Brindlepost Icinga No Such Service" \ttime=@TIME@'
    $'unknown\tvars.brindlepost_service = "Brindlepost Icinga No Such Service"\t3\tUNKNOWN - @STAMP@'"$no_such"$' for ".Brindlepost Icinga No Such Service" \ttime=@TIME@'
    $'pipe\tvars.brindlepost_service = "Bars | Pipe=1;2;3"\t2\tCRITICAL - @STAMP@".Bars / Pipe=1\xef\xbc\x9b2\xef\xbc\x9b3" is not active. (BrindlepostIcingaPipe: stopped, exit code 1077) \ttime=@TIME@'
    $'nonwestern\tvars.brindlepost_service = "Brindle \xce\xa9 \xe2\x80\x99Check\xe2\x80\x99"\t2\tCRITICAL - @STAMP@".Brindle \xce\xa9 \xe2\x80\x99Check\xe2\x80\x99" is not active. (BrindlepostIcingaNonWestern: stopped, exit code 1077) \ttime=@TIME@'
    $'key_name\tvars.brindlepost_service = "BrindlepostIcingaRunning"\t0\tOK - @STAMP@".BrindlepostIcingaRunning" is active. \ttime=@TIME@'
    $'dollar\tvars.brindlepost_service = "BrindlepostIcinga$$Inst"\t2\tCRITICAL - @STAMP@".BrindlepostIcinga$Inst" is not active. (stopped, exit code 1077) \ttime=@TIME@'
    $'dash\tvars.brindlepost_service = "-e Brindlepost Icinga Dash"\t2\tCRITICAL - @STAMP@".-e Brindlepost Icinga Dash" is not active. (BrindlepostIcingaDash: stopped, exit code 1077) \ttime=@TIME@'
    # An array of names, one argument each: a display name running, one
    # stopped, one unknown, a key name paused.
    $'several\tvars.brindlepost_service = [ "Brindlepost Icinga Running", "Brindlepost Icinga Stopped", "Brindlepost Icinga No Such Service", "BrindlepostIcingaPaused" ]\t2\tCRITICAL - 1 of 3 services critical: "Brindlepost Icinga Stopped". 1 warning: "BrindlepostIcingaPaused". 1 missing: "Brindlepost Icinga No Such Service" \nCRITICAL: ".Brindlepost Icinga Stopped" '"$stopped_key"$')\nWARNING: ".BrindlepostIcingaPaused" is not active. (paused)\nUNKNOWN: ".Brindlepost Icinga No Such Service": '"$no_such"$'\nOK: ".Brindlepost Icinga Running" is active. (BrindlepostIcingaRunning)\ttime=@TIME@ running=1 not_running=2 ignored=0 excluded=0 unknown=0 missing=1'
    # Every automatic service: the prefix's own all run; one exclusion
    # for the key name of one fixture, then a second for the other's
    # display name, so -x comes twice.
    $'automatic\tvars.brindlepost_automatic = true; vars.brindlepost_exclude = [ "brindlepostagent*skip?ed" ]; vars.brindlepost_boot_grace = 30\t2\tCRITICAL - 1 automatic service critical: "Brindlepost Agent Auto Stopped" \nCRITICAL: ".Brindlepost Agent Auto Stopped" is not active. (BrindlepostAgentAutoStopped: stopped, exit code 0)\ttime=@TIME@ all_running=@COUNT@ automatic_not_running=1 ignored=0 excluded=1 unknown=0 missing=0'
    $'automatic_excluded\tvars.brindlepost_automatic = true; vars.brindlepost_exclude = [ "brindlepostagent*skip?ed", "*Auto Stopped" ]\t0\tOK - all automatic services are running \ttime=@TIME@ all_running=@COUNT@ automatic_not_running=0 ignored=0 excluded=2 unknown=0 missing=0'
    # Services that must not run.
    $'expect_stopped\tvars.brindlepost_expect = "stopped"; vars.brindlepost_service = [ "Brindlepost Icinga Stopped", "Brindlepost Icinga Running" ]\t2\tCRITICAL - 1 of 2 services critical: "Brindlepost Icinga Running" \nCRITICAL: ".Brindlepost Icinga Running" is active. (BrindlepostIcingaRunning: running)\nOK: ".Brindlepost Icinga Stopped" '"$stopped_key"$', start type manual)\ttime=@TIME@ running=1 not_running=1 ignored=0 excluded=0 unknown=0 missing=0'
    # --include: every service whose name matches, as if named.
    $'include\tvars.brindlepost_include = [ "brindlepost icinga r*", "BrindlepostIcingaPaused" ]\t1\tWARNING - 1 of 2 services warning: "Brindlepost Icinga Paused" \nWARNING: ".Brindlepost Icinga Paused" is not active. (BrindlepostIcingaPaused: paused)\nOK: ".Brindlepost Icinga Running" is active. (BrindlepostIcingaRunning)\ttime=@TIME@ running=1 not_running=1 ignored=0 excluded=0 unknown=0 missing=0'
    # --problems: the OK line left out, the summary and counts whole.
    $'problems\tvars.brindlepost_service = [ "Brindlepost Icinga Running", "Brindlepost Icinga Stopped", "Brindlepost Icinga Paused" ]; vars.brindlepost_problems = true\t2\tCRITICAL - 1 of 3 services critical: "Brindlepost Icinga Stopped". 1 warning: "Brindlepost Icinga Paused" \nCRITICAL: ".Brindlepost Icinga Stopped" '"$stopped_key"$')\nWARNING: ".Brindlepost Icinga Paused" is not active. (BrindlepostIcingaPaused: paused)\ttime=@TIME@ running=1 not_running=2 ignored=0 excluded=0 unknown=0 missing=0'
    # --per-service: a label per service after the long output, in the
    # order of the keys, each valued by its state.
    $'per_service\tvars.brindlepost_service = [ "Brindlepost Icinga Running", "Brindlepost Icinga Stopped", "Brindlepost Icinga Paused" ]; vars.brindlepost_per_service = true\t2\tCRITICAL - 1 of 3 services critical: "Brindlepost Icinga Stopped". 1 warning: "Brindlepost Icinga Paused" \nCRITICAL: ".Brindlepost Icinga Stopped" '"$stopped_key"$')\nWARNING: ".Brindlepost Icinga Paused" is not active. (BrindlepostIcingaPaused: paused)\nOK: ".Brindlepost Icinga Running" is active. (BrindlepostIcingaRunning)\ttime=@TIME@ running=1 not_running=2 ignored=0 excluded=0 unknown=0 missing=0 BrindlepostIcingaPaused=7 BrindlepostIcingaRunning=4 BrindlepostIcingaStopped=1'
    # A key with a quote, doubled in its label as the guidelines say: one
    # item of Icinga's performance data, whatever stands in for the quote.
    $'per_service_quote\tvars.brindlepost_service = "Brindlepost Icinga Quote Key"; vars.brindlepost_per_service = true\t2\tCRITICAL - @STAMP@".Brindlepost Icinga Quote Key" is not active. (BrindlepostIcinga\'Eq=1: stopped, exit code 1077) \ttime=@TIME@ @QUOTED@=1'
    # --start-type, twice through the array: a stopped manual service is
    # none of them.
    $'start_type\tvars.brindlepost_expect = "stopped"; vars.brindlepost_start_type = [ "disabled", "automatic" ]; vars.brindlepost_service = "Brindlepost Icinga Stopped"\t2\tCRITICAL - @STAMP@".Brindlepost Icinga Stopped" '"$stopped_key"$', start type manual, not one of --start-type) \ttime=@TIME@'
    # --min-uptime: the running fixture was started for this run, a day
    # is more than its process's age.
    $'min_uptime\tvars.brindlepost_service = "Brindlepost Icinga Running"; vars.brindlepost_min_uptime = 1440\t1\tWARNING - @STAMP@".Brindlepost Icinga Running" is active. (BrindlepostIcingaRunning: running, its process @STARTED@ ago, under --min-uptime 1440) \ttime=@TIME@'
)

# IcingaConfigure COUNT INTERVAL: the fixture services, and an Icinga config
# of COUNT services per kind, each checked every INTERVAL seconds.
IcingaConfigure() {
    local count=$1 interval=$2 row key display state kind vars i
    ICINGA_DIR="$AGENT_DIR/icinga2"
    rm -rf "$ICINGA_DIR"
    mkdir -p "$ICINGA_DIR"/{etc,lib,log,cache,spool,run/icinga2}
    chown -R "$AGENT_USER:" "$ICINGA_DIR"
    for row in "${ICINGA_FIXTURES[@]}"; do
        IFS=$'\t' read -r key display state <<< "$row"
        Fixture "$key" "$display" "$state"
    done
    AutomaticFixtures
    {
        echo 'include <itl>'
        echo "include \"$AGENT_ROOT/monitoring/icinga2/brindlepost.conf\""
        echo 'object IcingaApplication "app" { }'
        echo 'object CheckerComponent "checker" { }'
        echo "object ExternalCommandListener \"command\" { command_path = \"$ICINGA_DIR/run/icinga2.cmd\" }"
        # One record per check result, as Icinga recorded it. The output
        # goes last, as its long output holds line ends: a record runs from
        # its marker at the start of a line to the next one.
        echo 'object PerfdataWriter "results" {'
        echo "  service_temp_path = \"$ICINGA_DIR/spool/results\""
        echo "  host_temp_path = \"$ICINGA_DIR/spool/host-results\""
        echo "  service_perfdata_path = \"$ICINGA_DIR/spool/rotated\""
        echo "  host_perfdata_path = \"$ICINGA_DIR/spool/host-rotated\""
        echo '  service_format_template = "brindlepost-result\t$service.name$\t$service.last_check$\t$service.state_id$\t$service.perfdata$\t$service.output$"'
        # Each rotation closes the file: what it wrote is then complete.
        echo '  rotation_interval = 1s'
        echo '}'
        echo 'object Host "wine" { check_command = "dummy"; enable_active_checks = false }'
        for row in "${ICINGA_KINDS[@]}"; do
            IFS=$'\t' read -r kind vars _ <<< "$row"
            for i in $(seq "$count"); do
                echo "object Service \"$kind-$i\" {"
                echo '  host_name = "wine"'
                echo '  check_command = "brindlepost"'
                echo "  vars.brindlepost_command = \"${ICINGA_PLUGIN:-$AGENT_DIR/check_brindlepost}\""
                echo "  $vars"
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

# IcingaResults SINCE: the results of the checks that ran at or after SINCE,
# one line each, "SERVICE\tTIME\tSTATE\tPERFDATA\tOUTPUT", the output as a
# JSON string (its line ends written \n).
IcingaResults() {
    cat "$ICINGA_DIR"/spool/rotated.* 2> /dev/null | python3 -c '
import json, re, sys
text = sys.stdin.buffer.read().decode("utf-8", "replace")
for record in re.split(r"^brindlepost-result\t", text, flags=re.M)[1:]:
    service, when, state, perfdata, output = record.split("\t", 4)
    if float(when) >= float(sys.argv[1]):
        # Less the line end the writer puts after each record.
        print("\t".join([service, when, state, perfdata,
                         json.dumps(output[:-1], ensure_ascii=False)]))
' "$1"
}

# IcingaVerify FILE: each line of FILE, as IcingaResults writes them,
# against its kind's row; prints each wrong one and how many were wrong.
IcingaVerify() {
    python3 - "$1" "${ICINGA_KINDS[@]}" <<'PY'
import json, re, sys
places = {"@STAMP@": r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:", "@TIME@": r"\d+\.\d{3}s",
          "@COUNT@": r"[1-9]\d*",
          # The quote key's label as the plugin writes it: the quote and the
          # "=" a label may not hold as look-alikes (U+2019, U+FF1D).
          "@QUOTED@": re.escape("BrindlepostIcinga\u2019Eq\uff1d1"),
          "@STARTED@": r"[1-9]\d* started \d+ min \d+ s"}
def pattern(template):
    parts = re.split("(" + "|".join(places) + ")", template)
    return re.compile("".join(places.get(part, re.escape(part)) for part in parts))
kinds = {}
for row in sys.argv[2:]:
    kind, _, state_id, output, perfdata = row.split("\t")
    kinds[kind] = (int(state_id), pattern(output), pattern(perfdata))
wrong = total = 0
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    service, _, state, perfdata, output = line.rstrip("\n").split("\t", 4)
    # As Icinga 2 recorded it: a CR in the plugin's line ends would show
    # here as an empty line after each line of long output.
    output = json.loads(output)
    state_id, text, data = kinds[service.rsplit("-", 1)[0]]
    total += 1
    if int(float(state)) != state_id or not text.fullmatch(output) or not data.fullmatch(perfdata):
        wrong += 1
        print(f"wrong: {service}: state {state}, output {output!r}, perfdata {perfdata!r}")
print(f"{total} results, {wrong} wrong")
sys.exit(1 if wrong or not total else 0)
PY
}
