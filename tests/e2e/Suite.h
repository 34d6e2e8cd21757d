#pragma once

// What the end-to-end suite's files share: the programs under test, how a
// run of them must look, and the fixture services they are checked against.
// The suite is a Windows program, e2e_tests.exe (Main.cpp); each file holds
// the cases of one concern.
#include "tests/RowName.h"
#include "tests/e2e/Process.h"
#include "tests/e2e/Services.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// The brindlepost.exe under test, as Main.cpp was given it; check_brindlepost.exe
// lies beside it, as in an installed folder.
const std::string& Exe();
void SetExe(const std::string& path);
std::string FolderOf(const std::string& path);
std::string PluginBeside(const std::string& exe);

// ERROR_SUCCESS, whose header spelling (0L) the checks flag inside a macro.
constexpr DWORD NoError = 0;

// The command's exit codes as GetExitCodeProcess gives them.
constexpr DWORD ExitActive = 1;
constexpr DWORD ExitNotActive = 0;
constexpr DWORD ExitFailed = 0xFFFFFFFF;

// The plugin's.
constexpr DWORD PluginOk = 0;
constexpr DWORD PluginWarning = 1;
constexpr DWORD PluginCritical = 2;
constexpr DWORD PluginUnknown = 3;

constexpr char Headline[] = "Brindlepost is failed.\r\n";
constexpr char UsageHead[] = "Brindlepost \"(Computer Name)\" \"(Service Name)\"\r\n"
                             "Return  0:Service is not active.\r\n"
                             "        1:Service is active\r\n"
                             "       -1:Failed.\r\n";
constexpr char NoSuchService[] = "GetServiceKeyName(The specified service does not exist(1060))";
constexpr char NoSuchName[] = "Brindlepost E2E No Such Service";

std::string Key(const char* suffix);
// A key name of exactly the length, padded after the prefix.
std::string KeyOfLength(std::size_t length);

inline const std::string StateKey = Key("State");
constexpr char StateName[] = "Brindlepost E2E State";
inline const std::string FlipKey = Key("Flip");
constexpr char FlipName[] = "Brindlepost E2E Flip";
constexpr char PlainName[] = "Brindlepost E2E Plain";
constexpr char EightBitName[] = "Brindle Caf\xE9"; // e acute in code page 1252

// brindlepost.exe with these arguments.
ProgramRun Check(const std::vector<std::string>& arguments);

// The timestamp the output opens with: "%d/%02d/%02d %02d:%02d:%02d:". On
// success, rest is what follows it.
bool ReadTimestamp(const std::string& text, Stamp& stamp, std::string& rest);

// The run ended with the code, wrote nothing on standard error, and its
// output opens with a timestamp read during the run; rest is what follows.
testing::AssertionResult Timestamped(const ProgramRun& run, DWORD exitCode,
                                     const std::string& output, std::string& rest);

// One timestamped CR LF line, then nothing.
testing::AssertionResult IsLine(const ProgramRun& run, DWORD exitCode, const std::string& text);

// The failure headline, then the timestamped detail line, status -1.
testing::AssertionResult IsReport(const ProgramRun& run, const std::string& detail);

// "STATE - ", then rest: after a timestamp read during the run and before
// the check's duration (" | time=0.012s"), unless stamped is false (a usage
// or a timeout). Nothing after the one line, nothing on standard error.
testing::AssertionResult IsAnswer(const ProgramRun& run, DWORD exitCode, const std::string& state,
                                  bool stamped, const std::string& rest);

// The result line's text after its timestamp.
std::string ResultText(const std::string& computer, const std::string& service, DWORD exitCode);

// What the plugin makes of its first line: "|" is kept for performance
// data, and ";" shown as a look-alike (U+FF1B), as Nagios Core turns it into
// ":".
std::string AsPluginShowsIt(const std::string& line);

// What the plugin's answer for one name adds after the command's line: what
// that service's line of long output says. A running service shows the key
// name a display name found; a stopped one, never started here, its state
// and exit code; a name that is no service is named.
std::string RunningDetail(const std::string& key);

// The plugin's answer's lines, without their line feeds; false if any line
// lacks one, or a carriage return stands anywhere.
bool LinesOf(const std::string& text, std::vector<std::string>& lines);
std::string NeverStartedDetail(const std::string& key);
std::string MissingDetail(const std::string& name);

// Without the right to register services nothing here can run: every test
// skips, with this one reason. Leftovers of an interrupted run go first, and
// everything registered goes at the end.
class FixtureServices : public testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;
};

void Register(const std::string& key, const std::string& display, UINT codePage = CP_ACP);
void Start(const std::string& key, const std::string& word);
void Remove(const std::string& key);
void AwaitState(const std::string& key, std::initializer_list<DWORD> states);

// Services registered and never started: each stays stopped and only has
// to exist. A suite derived from Names has them for its whole run.
const std::map<std::string, std::string>& StoppedServices();

class Names : public testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // What refused to register which key; Windows caps display names at 256
    // characters, Wine does not.
    static std::map<std::string, DWORD>& Refused();
};
