"""check-readme-icinga2.py

The monitoring guide's Icinga 2 configuration (docs/monitoring.md) is a
real one: its zones.conf, the shipped CheckCommand in
zones.d/global-templates/ and its hosts and services in zones.d/master/,
each taken from the guide's text, laid out as a master has them and
validated by `icinga2 daemon -C`. The validation must pass and give each
applied service exactly once, on the host with an agent, run by that
agent's Endpoint, every one with the shipped CheckCommand; the host without
one gets none. The pattern the guide warns about (command_endpoint =
host.name, applied to every Windows host) must fail the same validation,
for want of that host's Endpoint.

Its services from --list: the host with its list in the place of that
host's first definition, with one more row whose key holds two "$" and a
"!", must validate and give a service for each automatic row without
triggers and none else, named by its key with "/" for "!", checked by its
key with "$$" for "$", on its agent's Endpoint. The same rule must fail
with the key's "$" left single (a macro to Icinga 2) and with its "!"
left in the name.
"""

import json

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from doc_blocks import ROOT, block, doc  # noqa: E402

failures = []


def fail(what):
    failures.append(what)
    print("FAILED: " + what)


def validate(work, zones, hosts):
    """Lays the configuration out in WORK and runs icinga2 daemon -C on it:
    (status, output, the Service objects it made as name -> attributes)."""
    shutil.rmtree(work, ignore_errors=True)
    etc = os.path.join(work, "etc")
    for folder in ("zones.d/global-templates", "zones.d/master"):
        os.makedirs(os.path.join(etc, folder))
    for folder in ("lib", "log", "cache", "spool", "run"):
        os.makedirs(os.path.join(work, folder))
    master = re.search(r'object Endpoint "([^"]+)"', zones).group(1)
    with open(os.path.join(etc, "icinga2.conf"), "w", encoding="utf-8") as file:
        # What a master's own icinga2.conf and constants.conf hold around
        # the guide's files.
        file.write(f'const NodeName = "{master}"\nconst ZoneName = "master"\n'
                   'const PluginDir = "/usr/lib/nagios/plugins"\n'
                   'include <itl>\ninclude <plugins>\ninclude "zones.conf"\n')
    with open(os.path.join(etc, "zones.conf"), "w", encoding="utf-8") as file:
        file.write(zones)
    shutil.copy(os.path.join(ROOT, "monitoring", "icinga2", "brindlepost.conf"),
                os.path.join(etc, "zones.d", "global-templates"))
    with open(os.path.join(etc, "zones.d", "master", "hosts.conf"), "w", encoding="utf-8") as file:
        file.write(hosts)
    user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
    group = subprocess.run(["id", "-gn"], capture_output=True, text=True).stdout.strip()
    constants = [f"-DConfigDir={etc}", f"-DZonesDir={etc}/zones.d", f"-DDataDir={work}/lib", f"-DLogDir={work}/log",
                 f"-DCacheDir={work}/cache", f"-DSpoolDir={work}/spool", f"-DInitRunDir={work}/run",
                 f"-DRunAsUser={user}", f"-DRunAsGroup={group}"]
    result = subprocess.run(["icinga2", "daemon", "-C", "-c", os.path.join(etc, "icinga2.conf"),
                             *constants], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    services = {}
    if result.returncode == 0:
        listed = subprocess.run(["icinga2", "object", "list", "--type", "Service", *constants],
                                capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout
        for entry in re.split(r"\n(?=Object ')", listed):
            name = re.match(r"Object '([^']+)' of type 'Service'", entry)
            if not name:
                continue
            attributes = dict(re.findall(r'^\s*\* (\w+) = "([^"]*)"', entry, re.MULTILINE))
            services[name.group(1)] = attributes
    # Its last lines say why; the first ones only what it loaded.
    output = "\n".join((result.stdout + result.stderr).splitlines()[-30:])
    return result.returncode, output, services


# A key no Windows service is likely to have, holding what Icinga 2 reads
# as a macro and what joins a host's name to a service's.
HOSTILE_KEY = "Brindle$Post!Key$2"


def discovered(work, text, zones, hosts, applied):
    """The guide's services from --list: see the docstring."""
    listed = block(text, "", ["apply Service for (", "Json.decode({{{"])
    host = re.search(r'object Host "([^"]+)"', listed).group(1)
    others = re.sub(r'object Host "' + re.escape(host) + r'" \{.*?\n\}\n', "", hosts, count=1, flags=re.DOTALL)
    if others == hosts:
        fail(f"the guide's hosts do not define {host}, whose list the guide gives")
        return
    array = re.search(r"Json\.decode\(\{\{\{(.*?)\}\}\}\)", listed, re.DOTALL).group(1)
    rows = json.loads(array)
    extra = dict(rows[0], key=HOSTILE_KEY, display_name="Brindlepost Hostile Key", start_type="automatic",
                 triggers=None)
    rows.append(extra)
    grown = listed.replace(array, array.rstrip().removesuffix("]") + ",\n" + json.dumps(extra) + "\n]")
    status, output, services = validate(work, zones, others + "\n" + grown)
    if status != 0:
        fail(f"icinga2 daemon -C rejects the guide's services from --list:\n{output}")
        return
    wanted = {name_of(host, row): row for row in rows
              if row["start_type"] == "automatic" and row["triggers"] is not True}
    ruled = {f"{host}!{name}" for name in applied}
    if not ruled <= set(services):
        fail(f"beside the services from --list, {sorted(ruled - set(services))} are missing")
    found = {name: attributes for name, attributes in services.items() if name not in ruled}
    if sorted(found) != sorted(wanted):
        fail(f"the services from --list are {sorted(found)}, not {sorted(wanted)}")
    for name, row in wanted.items():
        service = found.get(name, {})
        checked = service.get("brindlepost_service")
        if checked != row["key"].replace("$", "$$"):
            fail(f"{name} checks {checked!r}, not its key with $$ for $")
        elif service.get("command_endpoint") != host:
            fail(f"{name} runs on {service.get('command_endpoint')!r}, not its agent")
        else:
            print(f"{name}: checks {checked}, on its agent's Endpoint")
    print(f"the rows not automatic, or started by a trigger, have no service: "
          f"{sorted(row['key'] for row in rows if name_of(host, row) not in wanted)}")

    for what, broken, said in [
            ("the key's $ left single", grown.replace('service.key.replace("$", "$$")', "service.key"),
             "Closing $ not found in macro format string"),
            ("the key's ! left in the name", grown.replace('service.key.replace("!", "/")', "service.key"),
             "Object names may not contain '!'")]:
        status, output, _ = validate(work, zones, others + "\n" + broken)
        if broken == grown or status == 0 or said not in output:
            fail(f"the services from --list with {what}: status {status}, not {said!r}:\n{output}")
        else:
            print(f"the services from --list with {what} fail: {said}")


def name_of(host, row):
    return f"{host}!{row['key'].replace('!', '/')}"


def main():
    text = doc("docs/monitoring.md")
    zones = block(text, "", ['object Zone "global-templates"'])
    hosts = block(text, "", ['apply Service "spooler"'])
    applied = re.findall(r'^apply Service "([^"]+)"', hosts, re.MULTILINE)
    with_agent = [name for name, body in re.findall(r'object Host "([^"]+)" \{(.*?)\n\}', hosts, re.DOTALL)
                  if "vars.agent_endpoint" in body]
    without_agent = [name for name, body in re.findall(r'object Host "([^"]+)" \{(.*?)\n\}', hosts, re.DOTALL)
                     if "vars.agent_endpoint" not in body]
    if len(with_agent) != 1 or len(without_agent) != 1:
        fail(f"the guide's hosts are not one with an agent and one without: {with_agent}, {without_agent}")
        return 1
    work = tempfile.mkdtemp(prefix="docs-icinga2.", dir=os.path.join(ROOT, "build"))
    try:
        status, output, services = validate(work, zones, hosts)
        if status != 0:
            fail(f"icinga2 daemon -C rejects the guide's configuration:\n{output}")
        else:
            print(f"icinga2 daemon -C accepts the guide's configuration: {sorted(services)}")
            wanted = sorted(f"{with_agent[0]}!{name}" for name in applied)
            if sorted(services) != wanted:
                fail(f"the services are {sorted(services)}, not {wanted!r}")
            for name in wanted:
                service = services.get(name, {})
                if service.get("command_endpoint") != with_agent[0]:
                    fail(f"{name} runs on {service.get('command_endpoint')!r}, not its agent")
                elif service.get("check_command") != "brindlepost":
                    fail(f"{name} runs {service.get('check_command')!r}, not the shipped CheckCommand")
                elif service.get("zone") != "master":
                    fail(f"{name} is in zone {service.get('zone')!r}, not master")
                else:
                    print(f"{name}: the brindlepost CheckCommand, on its agent's Endpoint, in zone master")
            if not [name for name in services if name.startswith(without_agent[0] + "!")]:
                print(f"{without_agent[0]} has no service")

        warned = hosts.replace("command_endpoint = host.vars.agent_endpoint", "command_endpoint = host.name")
        warned = warned.replace("assign where host.vars.agent_endpoint", 'assign where host.vars.os == "Windows"')
        status, output, _ = validate(work, zones, warned)
        missing = f"Object '{without_agent[0]}' of type 'Endpoint' does not exist"
        if status == 0 or missing not in output:
            fail(f"command_endpoint = host.name on every Windows host: status {status}, not the missing "
                 f"Endpoint:\n{output}")
        else:
            print(f"command_endpoint = host.name on every Windows host fails: {missing}")
        discovered(work, text, zones, hosts, applied)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    print("the monitoring guide's Icinga 2 configuration validates, with a host that has no agent")
    return 0


if __name__ == "__main__":
    sys.exit(main())
