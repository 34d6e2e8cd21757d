"""brindlepost.exe end to end: the built command under Wine, against Wine's
own service manager, seen from Linux as a calling script sees it: the exact
bytes on standard output (CR LF line ends) and the exit status (-1 is 255).

A fixture service of the project's own (tests/service) is registered in the
test prefix and driven into every state through its command file. Everything
the suite registers it removes again, and it stops the prefix's wineserver
at the end, so nothing is left running.

Run by ctest, which sets BRINDLEPOST_EXE, FIXTURE_SERVICE_EXE, WINE_SH and
E2E_WORK.
"""

import concurrent.futures
import datetime
import os
import re
import sys
import unittest

from fixture import (WORK, command, persistent_wineserver, register, remove, run_wine, start,
                     wait_for_state, wine)

EXE = os.environ["BRINDLEPOST_EXE"]

FAILED = 255  # exit(-1) as a Linux parent sees a Wine process end

HEADLINE = b"Brindlepost is failed.\r\n"
TIMESTAMP = re.compile(rb"(\d+)/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d):")
USAGE = (
    b'Brindlepost "(Computer Name)" "(Service Name)"\r\n'
    b"Return  0:Service is not active.\r\n"
    b"        1:Service is active\r\n"
    b"       -1:Failed.\r\n"
)

# The fixture services: key name -> display name. The state and load tests
# start the first two; the others stay stopped and only need to exist.
FIXTURE_KEY = "BrindlepostFixture"
FIXTURE_NAME = "Brindlepost Fixture"
FLIP_KEY = "BrindlepostFlip"
FLIP_NAME = "Brindlepost Flip Fixture"
REGISTERED = {
    FIXTURE_KEY: FIXTURE_NAME,
    FLIP_KEY: FLIP_NAME,
    "BrindlepostPunctuated": 'Brindle "Quoted" v1.2. Svc',
    "BrindlepostPercent": "Brindle %s%n%x 100%",
    "BrindlepostLongName": "L" * 300,
    "BrindlepostEightBit": "Brindle Caf\u00e9",
    "k" * 255: "Brindlepost Key 255",
    "k" * 256: "Brindlepost Key 256",
}


def setUpModule():
    os.makedirs(WORK, exist_ok=True)
    persistent_wineserver()
    for key, display in REGISTERED.items():
        remove(key)  # left over from a run that was cut short
        register(key, display)


def tearDownModule():
    try:
        for key in REGISTERED:
            remove(key)
    finally:
        wine("wineserver", "-k", check=False)


class Run:
    """One check as a caller sees it, with the wall clock around it."""

    def __init__(self, *args):
        self.before = datetime.datetime.now().replace(microsecond=0)
        self.status, self.out, _ = run_wine([EXE, *args])
        self.after = datetime.datetime.now()


class CommandCase(unittest.TestCase):
    def assertTimestamp(self, run, data):
        """data opens with a timestamp that is the local time during the run."""
        match = TIMESTAMP.match(data)
        self.assertIsNotNone(match, data)
        stamp = datetime.datetime(*(int(field) for field in match.groups()))
        self.assertTrue(run.before <= stamp <= run.after, (run.before, stamp, run.after))
        return data[match.end():]

    def assertLine(self, run, status, rest):
        """One timestamped CR LF line, then nothing."""
        self.assertEqual(run.status, status, run.out)
        self.assertEqual(self.assertTimestamp(run, run.out), rest + b"\r\n")

    def assertReport(self, run, detail):
        """The failure headline, then the timestamped detail line."""
        self.assertEqual(run.status, FAILED, run.out)
        self.assertTrue(run.out.startswith(HEADLINE), run.out)
        self.assertEqual(self.assertTimestamp(run, run.out[len(HEADLINE):]), detail + b"\r\n")


class UsageTest(CommandCase):
    def test_missing_arguments_print_the_usage_text_and_fail(self):
        for args in [(), ("SRV01",)]:
            with self.subTest(args=args):
                run = Run(*args)
                self.assertEqual(run.status, FAILED)
                self.assertTrue(run.out.startswith(USAGE), run.out)
                lines = run.out.split(b"\r\n")
                self.assertEqual(len(lines), 8, run.out)  # seven lines, each ended
                self.assertEqual(lines[-1], b"")
                for credit in lines[4:7]:
                    self.assertTrue(credit.startswith(b"  "), credit)
                    self.assertNotIn(b"\n", credit)


class ServiceStateTest(CommandCase):
    """Every state of the verdict table, reported by a real service."""

    @classmethod
    def setUpClass(cls):
        start(FIXTURE_KEY, "2")
        wait_for_state(FIXTURE_KEY, {2})

    @classmethod
    def tearDownClass(cls):
        remove(FIXTURE_KEY)
        register(FIXTURE_KEY, FIXTURE_NAME)

    def test_every_state_gives_its_verdict(self):
        rows = [
            ("StartPending", 2, 0),
            ("Running", 4, 1),
            ("PausePending", 6, 0),
            ("Paused", 7, 0),
            ("ContinuePending", 5, 0),
            ("RunningAgain", 4, 1),
            ("StopPending", 3, 0),
            ("ZeroIsOutOfRange", 0, 1),
            ("EightIsOutOfRange", 8, 1),
            ("LargeIsOutOfRange", 4294967295, 1),
        ]
        for name, state, status in rows:
            with self.subTest(name):
                command(FIXTURE_KEY, str(state))
                wait_for_state(FIXTURE_KEY, {state})
                words = b"is active." if status == 1 else b"is not active."
                run = Run("SRV01", FIXTURE_NAME)
                self.assertLine(run, status, b'"SRV01.' + FIXTURE_NAME.encode() + b'" ' + words)
        with self.subTest("StoppedByItself"):
            command(FIXTURE_KEY, "stop")
            wait_for_state(FIXTURE_KEY, {1})
            self.assertLine(Run("SRV01", FIXTURE_NAME), 0,
                            b'"SRV01.' + FIXTURE_NAME.encode() + b'" is not active.')

    def test_display_name_case_does_not_matter_but_the_line_keeps_it(self):
        command(FIXTURE_KEY, "4")
        wait_for_state(FIXTURE_KEY, {4})
        self.assertLine(Run("srv01", "BRINDLEPOST fixture"), 1, b'"srv01.BRINDLEPOST fixture" is active.')


class NameTest(CommandCase):
    """Names are passed on and shown unchanged; the platform's answer decides."""

    def test_stopped_built_in_service_by_its_display_name(self):
        self.assertLine(Run("SRV01", "Print Spooler"), 0, b'"SRV01.Print Spooler" is not active.')

    def test_unknown_display_name_reports_1060(self):
        self.assertReport(Run("SRV01", "No Such Service"),
                          b"GetServiceKeyName(The specified service does not exist(1060))")

    def test_key_name_is_not_a_display_name(self):
        self.assertReport(Run("SRV01", "Spooler"),
                          b"GetServiceKeyName(The specified service does not exist(1060))")

    def test_names_are_shown_unchanged(self):
        rows = [
            ("FullStopAndQuotes", "SRV01", 'Brindle "Quoted" v1.2. Svc',
             b'"SRV01.Brindle "Quoted" v1.2. Svc" is not active.'),
            ("FormatDirectivesInServiceName", "SRV01", "Brindle %s%n%x 100%",
             b'"SRV01.Brindle %s%n%x 100%" is not active.'),
            ("EmptyComputerName", "", "Print Spooler", b'".Print Spooler" is not active.'),
            ("FormatDirectivesInComputerName", "%s%n%x", "Print Spooler",
             b'"%s%n%x.Print Spooler" is not active.'),
            ("ThreeHundredCharacterName", "SRV01", "L" * 300,
             b'"SRV01.' + b"L" * 300 + b'" is not active.'),
            ("ComputerNameNearTheCommandLineLimit", "c" * 32000, "Print Spooler",
             b'"' + b"c" * 32000 + b'.Print Spooler" is not active.'),
            ("KeyNameOfLength255", "SRV01", "Brindlepost Key 255",
             b'"SRV01.Brindlepost Key 255" is not active.'),
            # bash hands Wine UTF-8; the program sees code page 1252 (E9) and
            # the line carries that byte back.
            ("EightBitDisplayName", "SRV01", "brindle CAF\u00e9",
             b'"SRV01.brindle CAF\xe9" is not active.'),
        ]
        for name, computer, service, rest in rows:
            with self.subTest(name):
                self.assertLine(Run(computer, service), 0, rest)

    def test_names_that_resolve_to_nothing_report_the_lookup_failure(self):
        rows = [
            ("EmptyServiceName", "", b"GetServiceKeyName(The specified service does not exist(1060))"),
            ("FormatDirectives", "%s%n%x", b"GetServiceKeyName(The specified service does not exist(1060))"),
            ("ThreeHundredCharactersUnknown", "M" * 300,
             b"GetServiceKeyName(The specified service does not exist(1060))"),
            ("NearTheCommandLineLimit", "s" * 32000,
             b"GetServiceKeyName(The specified service does not exist(1060))"),
            # 8-bit letters keep their case in the lookup.
            ("EightBitLetterOfOtherCase", "Brindle Caf\u00c9",
             b"GetServiceKeyName(The specified service does not exist(1060))"),
            # The key name and its NUL need 257 bytes: the platform's own
            # code, through the lookup's table.
            ("KeyNameOfLength256", "Brindlepost Key 256", b"GetServiceKeyName(Unknown Error(122))"),
        ]
        for name, service, detail in rows:
            with self.subTest(name):
                self.assertReport(Run("SRV01", service), detail)

    def test_arguments_after_the_second_are_ignored(self):
        self.assertLine(Run("SRV01", "Print Spooler", "extra", "%n"), 0,
                        b'"SRV01.Print Spooler" is not active.')


class LoadTest(CommandCase):
    """Checks at once against a service that never holds still."""

    WORKERS = 8
    CHECKS_EACH = 25
    # Seen once in some twenty runs here: Wine's loader fails to start one of
    # the parallel processes, and its start.exe fallback says so on standard
    # output. The program never ran, so that start is made again and counted;
    # more than a rare one fails the test.
    WINE_START_FAILURE = b"Application could not be started"
    RESTARTS_ALLOWED = 2

    @classmethod
    def setUpClass(cls):
        start(FLIP_KEY, "flip")
        wait_for_state(FLIP_KEY, {4, 7})

    @classmethod
    def tearDownClass(cls):
        remove(FLIP_KEY)
        register(FLIP_KEY, FLIP_NAME)

    def check(self):
        """One check, and how many times Wine had to start it again."""
        for restarts in range(self.RESTARTS_ALLOWED + 1):
            run = Run("SRV01", FLIP_NAME)
            if not run.out.startswith(self.WINE_START_FAILURE):
                break
        return run, restarts

    def test_parallel_checks_all_answer_and_agree_with_their_status(self):
        def worker(_):
            return [self.check() for _ in range(self.CHECKS_EACH)]

        with concurrent.futures.ThreadPoolExecutor(self.WORKERS) as pool:
            results = [result for batch in pool.map(worker, range(self.WORKERS)) for result in batch]
        runs = [run for run, _ in results]
        restarts = sum(count for _, count in results)
        if restarts:
            print(f"\nWine failed to start {restarts} of the checks; they were started again",
                  file=sys.stderr)
        self.assertLessEqual(restarts, self.RESTARTS_ALLOWED)
        words = {1: b" is active.", 0: b" is not active."}
        seen = set()
        for run in runs:
            self.assertIn(run.status, words, run.out)
            self.assertLine(run, run.status, b'"SRV01.' + FLIP_NAME.encode() + b'"' + words[run.status])
            seen.add(run.status)
        # Both answers turn up, or the fixture was not flipping at all.
        self.assertEqual(seen, {0, 1})


if __name__ == "__main__":
    unittest.main()
