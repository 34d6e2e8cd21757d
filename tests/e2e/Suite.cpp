/*
 * Supplies the end-to-end suites with the programs' paths, checks on finished runs, the texts they
 * expect and the setup of fixture services. SetExe has to run before Exe, Check or a plugin path
 * is used, since they all build on the one stored path. A ProgramRun is judged in layers:
 * Timestamped checks start, exit code, standard error and time, and hands the text after the
 * timestamp to IsLine, IsReport or IsAnswer, which compare it exactly. The service helpers turn
 * error codes into test failures, while Names records refusals for its tests to look up.
 */
#include "tests/e2e/Suite.h"

#include <cstdio>
#include <regex>

namespace
{

std::string ExePath;

} // namespace

const std::string& Exe()
{
    return ExePath;
}

void SetExe(const std::string& path)
{
    // FolderOf splits at backslashes alone, so the stored path has to use them.
    ExePath = WindowsPath(path);
}

std::string FolderOf(const std::string& path)
{
    // Keeps the trailing backslash, so a file name can be appended directly. Without any
    // backslash, npos + 1 wraps to 0 and the folder is empty, leaving a bare file name.
    return path.substr(0, path.find_last_of('\\') + 1);
}

std::string PluginBeside(const std::string& exe)
{
    return FolderOf(exe) + "check_brindlepost.exe";
}

std::string Key(const char* suffix)
{
    return std::string(FixturePrefix) + suffix;
}

std::string KeyOfLength(std::size_t length)
{
    // The length must be at least that of the prefix: a smaller one wraps the unsigned subtraction
    // to a huge count. The - 1 leaves out the prefix's NUL.
    return std::string(FixturePrefix) + std::string(length - (sizeof FixturePrefix - 1), 'k');
}

ProgramRun Check(const std::vector<std::string>& arguments)
{
    return RunProgram(Exe(), arguments);
}

// Packs the fields into one decimal number, so that later times compare greater: 2004/05/09
// 03:07:02 becomes 20040509030702. On failure rest is untouched, but stamp may already hold the
// fields read so far.
bool ReadTimestamp(const std::string& text, Stamp& stamp, std::string& rest)
{
    std::size_t at = 0;
    Stamp year = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        year = year * 10 + static_cast<Stamp>(text[at++] - '0');
    }
    if (at == 0) {
        return false;
    }
    stamp = year;
    for (const char separator : {'/', '/', ' ', ':', ':'}) {
        // The length test comes first, as it guards the three characters indexed after it. Exactly
        // two digits are required, so an unpadded field fails.
        if (at + 3 > text.size() || text[at] != separator || text[at + 1] < '0' ||
            text[at + 1] > '9' || text[at + 2] < '0' || text[at + 2] > '9') {
            return false;
        }
        stamp = stamp * 100 + static_cast<Stamp>((text[at + 1] - '0') * 10 + (text[at + 2] - '0'));
        at += 3;
    }
    if (at >= text.size() || text[at] != ':') {
        return false;
    }
    rest = text.substr(at + 1);
    return true;
}

// The output is passed apart from the run because callers first strip a headline or a state from
// it. A failed start is reported first, before the exit code and output are judged.
testing::AssertionResult Timestamped(const ProgramRun& run, DWORD exitCode,
                                     const std::string& output, std::string& rest)
{
    if (!run.started) {
        return testing::AssertionFailure() << "CreateProcess failed: " << run.startError;
    }
    if (run.exitCode != exitCode) {
        return testing::AssertionFailure()
               << "exit code " << run.exitCode << ", not " << exitCode << "; output: " << run.out;
    }
    if (!run.err.empty()) {
        return testing::AssertionFailure() << "standard error: " << run.err;
    }
    Stamp stamp = 0;
    if (!ReadTimestamp(output, stamp, rest)) {
        return testing::AssertionFailure() << "no timestamp in: " << output;
    }
    // Both bounds are inclusive: stamps count whole seconds, so a short run may have the same
    // value before, during and after.
    if (stamp < run.before || stamp > run.after) {
        return testing::AssertionFailure() << "timestamp " << stamp << " outside the run, "
                                           << run.before << " to " << run.after;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult IsLine(const ProgramRun& run, DWORD exitCode, const std::string& text)
{
    std::string rest;
    testing::AssertionResult stamped = Timestamped(run, exitCode, run.out, rest);
    if (!stamped) {
        return stamped;
    }
    if (rest != text + "\r\n") {
        return testing::AssertionFailure() << "line: " << rest;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult IsReport(const ProgramRun& run, const std::string& detail)
{
    const std::string headline = Headline;
    // On output shorter than the headline, compare sees a mismatch instead of throwing; past this
    // test the substr below is within range.
    if (run.out.compare(0, headline.size(), headline) != 0) {
        return testing::AssertionFailure() << "no failure headline: " << run.out
                                           << " (exit code " << run.exitCode << ")";
    }
    std::string rest;
    testing::AssertionResult stamped =
        Timestamped(run, ExitFailed, run.out.substr(headline.size()), rest);
    if (!stamped) {
        return stamped;
    }
    if (rest != detail + "\r\n") {
        return testing::AssertionFailure() << "detail: " << rest;
    }
    return testing::AssertionSuccess();
}

std::string ResultText(const std::string& computer, const std::string& service, DWORD exitCode)
{
    return "\"" + computer + "." + service + "\"" +
           (exitCode == ExitActive ? " is active." : " is not active.");
}

testing::AssertionResult IsAnswer(const ProgramRun& run, DWORD exitCode, const std::string& state,
                                  bool stamped, const std::string& rest)
{
    if (!run.started) {
        return testing::AssertionFailure() << "CreateProcess failed: " << run.startError
                                           << "; standard error: " << run.err;
    }
    const std::string head = state + " - ";
    if (run.exitCode != exitCode || run.out.compare(0, head.size(), head) != 0) {
        return testing::AssertionFailure()
               << "exit code " << run.exitCode << " (not " << exitCode << "), output: " << run.out;
    }
    if (!stamped) {
        // This path never reaches Timestamped, so standard error has to be checked here.
        if (run.out != head + rest + "\n" || !run.err.empty()) {
            return testing::AssertionFailure() << "output: " << run.out << "error: " << run.err;
        }
        return testing::AssertionSuccess();
    }
    std::string after;
    testing::AssertionResult timestamped =
        Timestamped(run, exitCode, run.out.substr(head.size()), after);
    if (!timestamped) {
        return timestamped;
    }
    // A check's answer ends in its duration, as performance data, and a
    // line feed alone, as monitoring plugins end lines on every platform.
    static const std::regex Duration(R"( \| time=[0-9]+\.[0-9]{3}s\n$)");
    // The match position is read only after a successful search. Everything before the match must
    // equal rest, so additional long output fails; the space before the bar belongs to the match,
    // not to rest.
    std::smatch found;
    if (!std::regex_search(after, found, Duration) ||
        after.substr(0, static_cast<std::size_t>(found.position(0))) != rest) {
        return testing::AssertionFailure() << "after the timestamp: " << after;
    }
    return testing::AssertionSuccess();
}

std::string AsPluginShowsIt(const std::string& line)
{
    std::string shown;
    for (const char c : line) {
        if (c == '|') {
            shown += '/';
        } else if (c == ';') {
            // The three UTF-8 bytes of U+FF1B. Going byte by byte is sound, since no byte of a
            // multibyte UTF-8 character equals an ASCII one.
            shown += "\xEF\xBC\x9B";
        } else {
            shown += c;
        }
    }
    return shown;
}

// Refused where a carriage return stands: the plugin ends lines with LF
// alone, and a consumer would keep the CR.
bool LinesOf(const std::string& text, std::vector<std::string>& lines)
{
    lines.clear();
    if (text.find('\r') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
    }
    // For "a\nb\n" start ends at 4, the size, and the result is true. Empty text gives false, and
    // so does an unended last line, though lines then still holds the ended ones.
    return start == text.size() && !lines.empty();
}

std::string RunningDetail(const std::string& key)
{
    return " (" + key + ")";
}

std::string NeverStartedDetail(const std::string& key)
{
    // Wine's and Windows' exit code of a service that never ran.
    return " (" + key + ": stopped, exit code 1077)";
}

std::string MissingDetail(const std::string& name)
{
    return std::string(" for \".") + name + "\"";
}

void FixtureServices::SetUp()
{
    const DWORD rights = CheckServiceRights();
    if (rights != NoError) {
        // GTEST_SKIP returns from SetUp, so no removal is tried without the rights.
        GTEST_SKIP() << "not allowed to register services here (error " << rights
                     << "): run e2e_tests.exe as an administrator";
    }
    // Keys are the same on every run, so a leftover would already hold a name that a suite is
    // about to register.
    const int leftovers = RemoveAllFixtures();
    if (leftovers > 0) {
        std::printf("removed %d fixture services left by an earlier run\n", leftovers);
    }
}

void FixtureServices::TearDown()
{
    (void)RemoveAllFixtures();
}

void Register(const std::string& key, const std::string& display, UINT codePage)
{
    const DWORD error = RegisterFixture(key, display, codePage);
    // A fatal assertion leaves only this helper: the caller carries on unless it checks for the
    // failure itself.
    ASSERT_EQ(error, NoError) << "registering " << key;
}

void Start(const std::string& key, const std::string& word)
{
    const DWORD error = StartFixture(key, word);
    ASSERT_EQ(error, NoError) << "starting " << key;
}

void Remove(const std::string& key)
{
    const DWORD error = RemoveFixture(key);
    EXPECT_EQ(error, NoError) << "removing " << key;
}

void AwaitState(const std::string& key, std::initializer_list<DWORD> states)
{
    DWORD state = 0;
    // Read before the wait only to make the failure message useful; a failed read is not a failure
    // in itself.
    const bool read = QueryState(key, state);
    ASSERT_TRUE(WaitForState(key, states))
        << key << " never reached the state; it was " << (read ? std::to_string(state) : "unknown")
        << " before the wait";
}

const std::map<std::string, std::string>& StoppedServices()
{
    // Names registers and removes from this one map, so an entry added here is covered by both.
    // The 300-character display name is past the Windows cap, so its registration can be refused.
    static const std::map<std::string, std::string> services = {
        {Key("Plain"), PlainName},
        {Key("Quoted"), "Brindle \"Quoted\" v1.2. Svc"},
        {Key("Percent"), "Brindle %s%n%x 100%"},
        {Key("Special"), "Brindle & Co ^ 100% !x! <|>"},
        {Key("Long256"), std::string(256, 'L')},
        {Key("Long300"), std::string(300, 'L')},
        {Key("EightBit"), EightBitName},
        {KeyOfLength(255), "Brindlepost E2E Key 255"},
        {KeyOfLength(256), "Brindlepost E2E Key 256"},
    };
    return services;
}

void Names::SetUpTestSuite()
{
    for (const auto& service : StoppedServices()) {
        // Stores the result for each key, NoError included, instead of asserting, so one refusal
        // does not fail the whole suite.
        Refused()[service.first] = RegisterFixture(service.first, service.second);
    }
}

void Names::TearDownTestSuite()
{
    for (const auto& service : StoppedServices()) {
        // Refused keys are passed too, so RemoveFixture has to return NoError for them or the
        // teardown reports a failure.
        Remove(service.first);
    }
}

std::map<std::string, DWORD>& Names::Refused()
{
    static std::map<std::string, DWORD> refused;
    // Looking up an absent key with [] inserts 0, which reads as NoError.
    return refused;
}
