"""check-list-readers.py PATH/TO/check_brindlepost.exe

check_brindlepost.exe --list read by the readers a fleet's listings meet:
PHP's json_decode (what an Icinga Director JSON import reads them with),
jq, and Python's json module made as strict as they are (no duplicate
name, no NaN, every string Unicode text). Each reader is first shown to
refuse a lone surrogate's \\u escape, as the listing once wrote it, so
that its taking the listing proves something.

Wine's manager is given services whose key, display name, account and
command line hold lone surrogates and surrogate pairs. No command line
can carry a lone surrogate to sc.exe, so they are written into the
registry from a UTF-16 .reg file, as a registry of Windows may hold them,
and the prefix's wineserver is started again: services.exe loads every
service from the registry as it starts. Every reader must take the whole
listing and read the same values from it; those services' fields must be
what was registered, each lone surrogate as U+FFFD and the field named in
"replaced", every other unit as it was. At the end the services are
deleted the same way and the wineserver started again, as wine_start
leaves it.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE = os.path.join(ROOT, "scripts", "wine.sh")
SERVICES_KEY = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\"
# Keys the end-to-end suite removes, should a run be cut short.
PREFIX = "BrindlepostE2EListReaders"
LONE = re.compile("[\ud800-\udfff]")
FIELDS = ["key", "display_name", "state", "start_type", "delayed_start", "triggers",
          "computer", "account", "path", "replaced"]
TEXT_FIELDS = ["key", "display_name", "account", "path"]

# Each service's texts as UTF-16 units: a Python str holding a lone
# surrogate is that one unit; a character past U+FFFF is a pair.
SERVICES = [
    {"key": PREFIX + "Plain", "display_name": "Brindlepost List Readers \u00c4 \U0001F6A2",
     "account": "NT AUTHORITY\\LocalService",
     "path": '"C:\\Program Files\\Fleet\\plain.exe" -k "a b" \\\\srv\\share\\'},
    {"key": PREFIX + "Lone\ud800", "display_name": "Lone \udc00 display \U0001F6A2",
     "account": ".\\svc\ud800", "path": "C:\\Fleet\\lone.exe \udc00\U0001F6A2\ud800 end"},
]

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def strict_python(data):
    """The array as Python's json reads it, refusing what the others refuse."""
    def pairs(items):
        names = [name for name, _ in items]
        if len(set(names)) != len(names):
            raise ValueError("a duplicate member name")
        return dict(items)

    def constant(word):
        raise ValueError("not JSON: " + word)

    value = json.loads(data.decode("utf-8"), object_pairs_hook=pairs, parse_constant=constant)

    def walk(item):
        if isinstance(item, str):
            item.encode("utf-8")  # a lone surrogate is no Unicode text
        elif isinstance(item, list):
            for element in item:
                walk(element)
        elif isinstance(item, dict):
            for name, element in item.items():
                walk(name)
                walk(element)
    walk(value)
    return value


PHP = ("$v = json_decode(file_get_contents('php://stdin'), true, 512, JSON_THROW_ON_ERROR);"
       "echo json_encode($v, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES"
       " | JSON_PRESERVE_ZERO_FRACTION | JSON_THROW_ON_ERROR);")


def read_with(reader, data):
    """The value a reader takes from the bytes, as Python holds it, or why
    it refused them. PHP and jq write back what they read, in JSON."""
    if reader == "python":
        try:
            return strict_python(data), None
        except (ValueError, UnicodeError) as error:
            return None, str(error)
    command = ["php", "-r", PHP] if reader == "php" else ["jq", "-c", "."]
    run = subprocess.run(command, input=data, capture_output=True, check=False)
    if run.returncode != 0:
        said = (run.stderr or run.stdout).decode("utf-8", "replace").strip()
        return None, said.splitlines()[0] if said else f"status {run.returncode}"
    return json.loads(run.stdout.decode("utf-8")), None


def reg_text(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_reg(path, lines):
    text = "Windows Registry Editor Version 5.00\r\n\r\n" + "\r\n".join(lines) + "\r\n"
    with open(path, "wb") as file:
        file.write(b"\xff\xfe" + text.encode("utf-16-le", "surrogatepass"))


def windows_path(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def wine(*arguments, **options):
    return subprocess.run([WINE, *arguments], stdin=subprocess.DEVNULL, capture_output=True,
                          check=False, **options)


def restart_manager():
    """The prefix's wineserver started again, and with it services.exe,
    which loads the services from the registry."""
    subprocess.run(["bash", "-c", f"source '{ROOT}/scripts/wine-env.sh' && StartPersistentWine"],
                   stdin=subprocess.DEVNULL, check=True)


def registry(path, lines):
    write_reg(path, lines)
    run = wine("regedit", "/s", windows_path(path))
    if run.returncode != 0:
        raise SystemExit(f"regedit {path}: status {run.returncode}: {run.stderr!r}")
    restart_manager()


def main():
    plugin = os.path.realpath(sys.argv[1])
    for program in ("php", "jq"):
        if shutil.which(program) is None:
            raise SystemExit(f"no {program}: ./test.sh installs scripts/setup.sh's READER_PACKAGES")

    # The readers refuse what the listing once wrote: a lone surrogate's
    # escape (jq 1.6 refuses a high one alone, and takes a low one).
    refused = {"php": [r'["\ud800"]', r'["a\udc00b"]'], "jq": [r'["\ud800"]'],
               "python": [r'["\ud800"]', r'["a\udc00b"]', '{"a":1,"a":2}']}
    for reader, texts in refused.items():
        for text in texts:
            value, why = read_with(reader, text.encode())
            if value is not None:
                fail(f"{reader} took {text}, which it is to refuse")
            else:
                print(f"{reader} refuses {text}: {why}")
        value, why = read_with(reader, '["\\ud83d\\ude80\u00e4"]'.encode())
        if value != ["\U0001F680\u00e4"]:
            fail(f"{reader} read a pair and a letter as {value!r} ({why})")

    with tempfile.TemporaryDirectory(dir=os.path.join(ROOT, "build")) as work:
        add = []
        for service in SERVICES:
            add += [f"[{SERVICES_KEY}{service['key']}]", '"Type"=dword:00000010',
                    '"Start"=dword:00000003', '"ErrorControl"=dword:00000001',
                    f'"DisplayName"={reg_text(service["display_name"])}',
                    f'"ImagePath"={reg_text(service["path"])}',
                    f'"ObjectName"={reg_text(service["account"])}', ""]
        registry(os.path.join(work, "add.reg"), add)
        try:
            run = wine(plugin, "--list", "")
            listing = run.stdout
        finally:
            registry(os.path.join(work, "remove.reg"),
                     [f"[-{SERVICES_KEY}{service['key']}]" for service in SERVICES])
    if run.returncode != 0:
        raise SystemExit(f"--list: status {run.returncode}: {listing[:300]!r}")

    values = {}
    for reader in ("php", "jq", "python"):
        value, why = read_with(reader, listing)
        if value is None:
            fail(f"{reader} refused the listing: {why}")
        else:
            values[reader] = value
            print(f"{reader} took the listing: {len(value)} services in {len(listing)} bytes")
    if len({json.dumps(value, sort_keys=True) for value in values.values()}) > 1:
        fail("the readers read different values: " + ", ".join(values))
    value = values.get("python")
    if value is None:
        raise SystemExit(f"{len(failures)} wrong")

    for service in value:
        if list(service) != FIELDS:
            fail(f"not the fields, in order: {list(service)}")
    by_key = {service["key"]: service for service in value}
    for service in SERVICES:
        expected = {name: LONE.sub("\ufffd", service[name]) for name in TEXT_FIELDS}
        expected.update(state="stopped", start_type="manual", computer="",
                        replaced=[name for name in TEXT_FIELDS if LONE.search(service[name])])
        listed = by_key.get(expected["key"])
        if listed is None:
            fail(f"{expected['key']!r} is not listed")
            continue
        for name, text in expected.items():
            if listed[name] != text:
                fail(f"{expected['key']!r}: {name} is {listed[name]!r}, not {text!r}")
        print(f"{ascii(expected['key'])}: {ascii({name: listed[name] for name in expected})}")

    if failures:
        raise SystemExit(f"{len(failures)} wrong")
    print("list readers: every reader took the listing, each field as registered")


if __name__ == "__main__":
    main()
