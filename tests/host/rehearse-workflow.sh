#!/usr/bin/env bash
# tests/host/rehearse-workflow.sh ARCH [WORKFLOW]: the workflow's Windows job
# for one architecture rehearsed here. Gathers the Windows programs as its
# build job does (scripts/gather-windows-programs.sh, into
# build/rehearsal/ARCH), checks that they are every program the build made,
# then runs each "run:" step of the job "windows" under Wine, with
# ${{ matrix.arch }} set to ARCH, in the folder the step names
# (working-directory, below the artifact's download path; the artifact is
# the gathered folder), with the job's shell as the runner starts it. A step
# that fails fails the rehearsal, named. A step whose script names an IPv4
# address outside 127.0.0.0/8 is left out, and the rehearsal says so: here
# such an address may be a real host or gateway (192.0.2.1, the
# hung-manager step's black hole on a Windows runner, is one on some
# networks), and nothing run here may reach outside this machine.
#
# A step that is one plain command line (.\PROGRAM.exe and arguments with
# nothing in them that cmd.exe reads otherwise) is not run again when a
# check of the suite ran that program with those same arguments and
# recorded it passing, in build/windows-ARCH/runs/PROGRAM.run
# (e2e_standalone: the end-to-end suite): every program the record names,
# the one run and those in its folders, must be byte for byte the one in
# the step's folder. The record is removed once read, so each is taken
# once; a step without one, or whose record does not match, runs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
arch=${1:?usage: rehearse-workflow.sh ARCH [WORKFLOW]}
workflow=${2:-$root/.github/workflows/windows.yml}
source "$root/scripts/setup.sh"
WineArchitectures | grep -qx "$arch" || { echo "Wine does not run $arch here"; exit 1; }
out="$root/build/rehearsal/$arch"
rm -rf "$out"
mkdir -p "$out"
"$root/scripts/gather-windows-programs.sh" "$out" > "$out/gather.log" 2>&1 \
    || { echo "gathering the Windows programs failed:"; cat "$out/gather.log"; exit 1; }
# The artifact holds every program the build made, as CONTRIBUTING says:
# the shipped exes and every test and benchmark program.
for built_arch in $(Architectures); do
    built=$(cd "$root/build/windows-$built_arch" && ls app/*.exe tests/*.exe bench/*.exe | xargs -n1 basename | sort)
    gathered=$(cd "$out/windows-$built_arch" && ls ./*.exe | xargs -n1 basename | sort)
    [ "$built" = "$gathered" ] || {
        echo "$built_arch: the artifact holds $(echo $gathered), not every program built: $(echo $built)"
        exit 1
    }
    echo "$built_arch: the artifact holds every program built: $(echo $gathered)"
done

Sha() {
    sha256sum < "$1" | cut -c1-64
}

# Recorded STEP FOLDER PROGRAM ARGUMENTS: true, having said so, if a check of
# the suite recorded a passing run of PROGRAM with ARGUMENTS, on the bytes of
# every program FOLDER holds under the names the record gives; its record is
# then removed. False otherwise, saying why where a record was found.
Recorded() {
    local step=$1 dir=$2 program=$3 arguments=$4
    local record="$root/build/windows-$arch/runs/$program.run" fields
    [ -f "$record" ] || return 1
    fields=$(cat "$record")
    rm -f "$record"
    local differs= name sha
    [ "$(RecordField program <<< "$fields" | cut -f1)" = "$program" ] || differs="it is another program's"
    [ "$(RecordField argument <<< "$fields" | paste -sd' ')" = "$arguments" ] \
        || differs="its arguments were $(RecordField argument <<< "$fields" | paste -sd' ')"
    [ "$(RecordField status <<< "$fields")" = 0 ] || differs="it ended with $(RecordField status <<< "$fields")"
    while IFS=$'\t' read -r name sha; do
        if [ -z "$differs" ] && ! { [ -f "$dir/$name" ] && [ "$(Sha "$dir/$name")" = "$sha" ]; }; then
            differs="the folder of the step holds another $name than it ran"
        fi
    done < <(RecordField program <<< "$fields"; RecordField file <<< "$fields")
    if [ -n "$differs" ]; then
        echo "$arch: step \"$step\": the record of $(RecordField check <<< "$fields")'s run does not stand for it" \
             "($differs); running it"
        return 1
    fi
    echo "$arch: step \"$step\": passed, as $(RecordField check <<< "$fields") ran it, the same command on the" \
         "same bytes ($(RecordField summary <<< "$fields")); not run again"
}

# RecordField KEY: the rest of each line of a record (on standard input)
# whose first field is KEY.
RecordField() {
    awk -F'\t' -v key="$1" '$1 == key { sub(/^[^\t]*\t/, ""); print }'
}

# Steps ARCH: one line per run step, "NAME<TAB>FOLDER<TAB>SCRIPT (base64)
# <TAB>COMMAND", COMMAND the script's one line when it is a plain command (a
# program of the folder and arguments cmd.exe passes on as they are),
# "-" otherwise.
Steps() {
    python3 - "$workflow" "$1" <<'PY'
import base64, ipaddress, re, sys
import yaml
with open(sys.argv[1], encoding="utf-8") as file:
    workflow = yaml.safe_load(file)
job = workflow["jobs"]["windows"]
shell = job.get("defaults", {}).get("run", {}).get("shell", "pwsh")
download = next(step for step in job["steps"] if "download-artifact" in step.get("uses", ""))
path = download.get("with", {}).get("path", ".")
for step in job["steps"]:
    if "run" not in step:
        continue
    name = step.get("name", step["run"])
    if step.get("shell", shell) != "cmd":
        sys.exit(f"step {name!r} runs in {step.get('shell', shell)}; only cmd runs under Wine")
    fill = lambda text: re.sub(r"\$\{\{\s*matrix\.arch\s*\}\}", sys.argv[2], text)
    folder = fill(step.get("working-directory", "."))
    if folder != path and not folder.startswith(path + "/"):
        sys.exit(f"step {name!r} runs outside the artifact's folder {path}")
    script = "\r\n".join(fill(step["run"]).splitlines()) + "\r\n"
    outside = []
    for found in re.findall(r"(?<![\w.])\d{1,3}(?:\.\d{1,3}){3}(?![\w.])", script):
        try:
            address = ipaddress.IPv4Address(found)
        except ValueError:
            continue
        if address not in ipaddress.IPv4Network("127.0.0.0/8"):
            outside.append(found)
    if outside:
        print(f"step {name!r} left out: it names {', '.join(outside)}, outside 127.0.0.0/8", file=sys.stderr)
        continue
    lines = script.splitlines()
    plain = len(lines) == 1 and re.fullmatch(r"\.\\[\w.-]+\.exe( [\w.\\-]+)*", lines[0])
    print("\t".join([name, folder[len(path):].lstrip("/") or ".",
                     base64.b64encode(script.encode()).decode(), lines[0] if plain else "-"]))
PY
}

status=0
Steps "$arch" > "$out/steps" 2> "$out/left-out" \
    || { echo "cannot read the steps of $workflow:"; cat "$out/left-out"; exit 1; }
while read -r line; do
    echo "$arch: $line (it runs on the Windows runners only)"
done < "$out/left-out"
while IFS=$'\t' read -r name folder script command; do
    printf '%s' "$script" | base64 -d > "$out/step.cmd"
    dir="$out/$folder"
    if [ ! -d "$dir" ]; then
        echo "$arch: step \"$name\": its folder $folder is not in the artifact"
        status=1
        continue
    fi
    if [ "$command" != - ]; then
        program=${command%% *}
        arguments=
        [[ $command != *" "* ]] || arguments=${command#* }
        ! Recorded "$name" "$dir" "${program#.\\}" "$arguments" || continue
    fi
    # As the runner runs a cmd step: the script as a batch file, through
    # %ComSpec% /D /E:ON /V:OFF /S /C "CALL "FILE"", its status the last
    # command's. Wine's launcher would escape inner quotes, which cmd.exe
    # keeps: the file's path goes unquoted (it holds no space).
    step=$(WindowsPath "$out/step.cmd")
    [[ $step != *" "* ]] || { echo "the build tree's path holds a space: $step"; exit 1; }
    if (cd "$dir" && "$root/scripts/wine.sh" cmd /D /E:ON /V:OFF /S /C "CALL $step" \
            > "$out/step.log" 2>&1 < /dev/null); then
        echo "$arch: step \"$name\": passed"
    else
        echo "$arch: step \"$name\" failed:"
        tail -20 "$out/step.log" | tr -d '\r'
        status=1
    fi
done < "$out/steps"
[ "$status" -ne 0 ] || echo "rehearsal: every step of the windows job passed for $arch"
exit "$status"
