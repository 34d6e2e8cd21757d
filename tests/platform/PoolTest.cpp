// The pool of workers (check/Read.h) against the real service manager: a
// check of 1,000 automatic services, and of names, read by the default
// pool gives the answer the same check gives read one service after
// another, in this process over win32/ and in many check_brindlepost.exe
// processes at once, as agents run them. The services are fixtures
// (tests/service), registered and never started, so every one stays
// stopped and the manager's answer cannot change between two checks.
#include "check/Answer.h"
#include "check/Arguments.h"
#include "check/Check.h"
#include "check/Read.h"
#include "tests/e2e/Process.h"
#include "tests/e2e/Services.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int AutomaticCount = 1000;
constexpr int ManualCount = 20;
constexpr int DisabledCount = 20;
// check_brindlepost.exe processes at once, and how many checks each makes.
constexpr int ProcessesAtOnce = 8;
constexpr int ChecksEach = 2;

const std::string PoolKeys = std::string(FixturePrefix) + "Pool";

std::string Numbered(const char* kind, int index)
{
    char key[64];
    (void)std::snprintf(key, sizeof key, "%s%s%04d", PoolKeys.c_str(), kind, index);
    return key;
}

std::string AutomaticKey(int index)
{
    return Numbered("", index);
}

std::string AutomaticName(int index)
{
    return "Brindlepost E2E Pool " + std::to_string(index);
}

struct Fixture
{
    std::string key;     // in the ANSI code page, as the helpers take it
    std::string display; // in UTF-8
    DWORD startType;
};

// Names that the answer quotes, escapes or shows as look-alikes, automatic
// like the numbered ones: a quote in the key and the display name, a
// backslash, ';' and '|', a key of the ANSI code page's own letters (e acute
// in 1252) and a display name outside every Western code page.
std::vector<Fixture> Careful()
{
    return {
        {PoolKeys + "Quote\"d", "Brindlepost E2E Pool \"Quoted\"", SERVICE_AUTO_START},
        {PoolKeys + "Back", "Brindlepost E2E Pool Back\\Slash\\", SERVICE_AUTO_START},
        {PoolKeys + "Semi", "Brindlepost E2E Pool Semi;Colon|Pipe", SERVICE_AUTO_START},
        {PoolKeys + "Caf\xE9", "Brindlepost E2E Pool Caf\xC3\xA9", SERVICE_AUTO_START},
        {PoolKeys + "Far", "Brindlepost E2E Pool \xC5\xBB\xC3\xB3\xC5\x82w \xE7\x8A\xAC",
         SERVICE_AUTO_START},
    };
}

std::vector<Fixture> All()
{
    std::vector<Fixture> all;
    all.reserve(AutomaticCount + ManualCount + DisabledCount + Careful().size());
    for (int i = 0; i < AutomaticCount; ++i) {
        all.push_back({AutomaticKey(i), AutomaticName(i), SERVICE_AUTO_START});
    }
    for (int i = 0; i < ManualCount; ++i) {
        all.push_back({Numbered("Manual", i), "Brindlepost E2E Pool Manual " + std::to_string(i),
                       SERVICE_DEMAND_START});
    }
    for (int i = 0; i < DisabledCount; ++i) {
        all.push_back({Numbered("Off", i), "Brindlepost E2E Pool Off " + std::to_string(i),
                       SERVICE_DISABLED});
    }
    for (const Fixture& fixture : Careful()) {
        all.push_back(fixture);
    }
    return all;
}

// Each fixture registered with its start type, one after another: Wine's
// manager fails some of the creations and configurations made from several
// threads at once with ERROR_INVALID_HANDLE. What failed, one line each.
std::string RegisterAll(const std::vector<Fixture>& all)
{
    std::string failed;
    for (const Fixture& fixture : all) {
        DWORD error = RegisterFixture(fixture.key, fixture.display, CP_UTF8);
        const char* step = "register";
        if (error == ERROR_SUCCESS && fixture.startType != SERVICE_DEMAND_START) {
            error = SetStartType(fixture.key, fixture.startType);
            step = "set the start type";
        }
        if (error != ERROR_SUCCESS) {
            failed += fixture.key + ": " + step + ": error " + std::to_string(error) + "\n";
        }
    }
    return failed;
}

struct Answered
{
    int code = PluginUnknown;
    std::string text;
};

// One check as check_brindlepost.exe makes it (check/Plugin.cpp), in this
// process: its arguments as UTF-8 and UTF-16, RunCheck to its end, then the
// answer of the judged records. RunCheck's records and handles are the
// process's, so the arguments are kept until the next check.
Answered Ask(std::vector<std::string> arguments, std::size_t connections = 0)
{
    static std::vector<std::string> text;
    static std::vector<std::wstring> wide;
    static std::vector<const char*> textPointers;
    static std::vector<const WCHAR*> widePointers;
    static CheckArguments read;
    static CheckRequest request;
    static CheckContext check;
    arguments.insert(arguments.begin(), "check_brindlepost.exe");
    text = arguments;
    wide.clear();
    textPointers.clear();
    widePointers.clear();
    for (const std::string& argument : text) {
        wide.push_back(Widened(argument, CP_UTF8));
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        textPointers.push_back(text[i].c_str());
        widePointers.push_back(wide[i].c_str());
    }
    textPointers.push_back(nullptr);
    widePointers.push_back(nullptr);
    read = ReadArguments(static_cast<int>(text.size()), textPointers.data());
    EXPECT_EQ(read.request, Request::Check);
    request = CheckRequest{&read, widePointers.data(), textPointers.data()};
    LARGE_INTEGER frequency;
    LARGE_INTEGER began;
    LARGE_INTEGER ended;
    (void)QueryPerformanceFrequency(&frequency);
    (void)QueryPerformanceCounter(&began);
    BeginCheck(check, request, connections);
    RunCheck(check);
    (void)QueryPerformanceCounter(&ended);
    const double seconds = static_cast<double>(ended.QuadPart - began.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    const Reply reply = ReplyToCheck(JudgeCheck(check, seconds), now);
    return Answered{reply.code, reply.text};
}

// The answer read one service after another, and read by the default pool.
struct TwoWays
{
    Answered alone;
    Answered pooled;
};

TwoWays AskBothWays(const std::vector<std::string>& arguments)
{
    TwoWays both;
    both.alone = Ask(arguments, 1);
    both.pooled = Ask(arguments);
    return both;
}

// The answer with its duration's figure, " | time=0.123s", as "time=?s":
// how long the check took is the one thing two checks of the same services
// cannot share, so it alone is left out of the comparison. Empty if the
// answer has no such figure, or more than one.
std::string WithoutTime(const std::string& text)
{
    constexpr char Label[] = " | time=";
    const std::size_t at = text.find(Label);
    if (at == std::string::npos || text.find(Label, at + 1) != std::string::npos) {
        return {};
    }
    const std::size_t digits = at + sizeof Label - 1;
    const std::size_t end = text.find_first_not_of("0123456789.", digits);
    if (end == digits || end == std::string::npos || text[end] != 's') {
        return {};
    }
    return text.substr(0, digits) + "?" + text.substr(end);
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// Where two answers of a thousand lines first part, for a failure's
// message: the line's number and both lines.
std::string FirstDifference(const std::string& expected, const std::string& actual)
{
    std::size_t line = 1;
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        line += expected[at] == '\n' ? 1U : 0U;
        ++at;
    }
    const auto Line = [at](const std::string& text) {
        const std::size_t begin = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
        return text.substr(begin, text.find('\n', at) - begin);
    };
    return "line " + std::to_string(line) + " differs:\n  one worker: " + Line(expected) +
           "\n  and:        " + Line(actual);
}

// The plugin beside this program, as in the workflow's folder of programs;
// else where the build tree puts it.
std::string Plugin()
{
    std::string beside = OwnFolder() + "check_brindlepost.exe";
    if (GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return beside;
    }
    return OwnFolder() + "..\\app\\check_brindlepost.exe";
}

// Every fixture deleted, without waiting for it to go: this process still
// holds the handles its checks opened (RunCheck closes none: check/Check.h),
// so RemoveFixture would wait its 20 s for each. Wine's manager left the
// deleted services' keys in the registry once this process ended, and the
// next start of the prefix started all 1,000 automatic ones: the keys go
// here too. A run killed before this leaves them to the next.
void DeleteAll(const std::vector<Fixture>& all)
{
    SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_CONNECT);
    for (const Fixture& fixture : all) {
        SC_HANDLE service =
            manager == nullptr ? nullptr : OpenServiceA(manager, fixture.key.c_str(), DELETE);
        if (service == nullptr || DeleteService(service) == FALSE) {
            (void)std::fprintf(stderr, "cannot delete %s: error %lu\n", fixture.key.c_str(),
                               GetLastError());
        }
        if (service != nullptr) {
            (void)CloseServiceHandle(service);
        }
        (void)RegDeleteTreeA(HKEY_LOCAL_MACHINE,
                             (R"(SYSTEM\CurrentControlSet\Services\)" + fixture.key).c_str());
    }
    if (manager != nullptr) {
        (void)CloseServiceHandle(manager);
    }
}

class Pool : public testing::Test
{
protected:
    // Leftovers of a run that was killed go first; then every fixture.
    static void SetUpTestSuite()
    {
        (void)RemoveAllFixtures();
        Refused() = CheckServiceRights() == ERROR_SUCCESS ? RegisterAll(All())
                                                          : "no right to register services";
    }
    static void TearDownTestSuite() { DeleteAll(All()); }

    void SetUp() override { ASSERT_EQ(Refused(), "") << "the fixtures could not be registered"; }

    static std::string& Refused()
    {
        static std::string refused;
        return refused;
    }
};

// Every fixture of `keys` has a line of its own in the answer, or the
// comparison would be between two answers that both missed it.
void ExpectEachNamed(const std::string& text, const std::vector<std::string>& keys)
{
    for (const std::string& key : keys) {
        EXPECT_NE(text.find("(" + key + ": "), std::string::npos) << key << " in\n" << text;
    }
}

std::vector<std::string> CarefulKeysInUtf8()
{
    std::vector<std::string> keys;
    for (const Fixture& fixture : Careful()) {
        const std::wstring wide = Widened(fixture.key, CP_ACP);
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr,
                                              nullptr);
        std::string utf8(static_cast<std::size_t>(bytes), '\0');
        (void)WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), bytes, nullptr,
                                  nullptr);
        utf8.resize(static_cast<std::size_t>(bytes) - 1);
        keys.push_back(utf8);
    }
    return keys;
}

std::vector<std::string> AutomaticKeys()
{
    std::vector<std::string> keys = CarefulKeysInUtf8();
    for (int i = 0; i < AutomaticCount; ++i) {
        keys.push_back(AutomaticKey(i));
    }
    return keys;
}

void ExpectSameAnswer(const TwoWays& both)
{
    EXPECT_EQ(both.pooled.code, both.alone.code) << FirstLine(both.alone.text);
    ASSERT_NE(WithoutTime(both.alone.text), "") << both.alone.text;
    const std::string alone = WithoutTime(both.alone.text);
    const std::string pooled = WithoutTime(both.pooled.text);
    EXPECT_TRUE(pooled == alone) << "the pool's answer: " << FirstDifference(alone, pooled);
}

TEST_F(Pool, AutomaticGivesTheAnswerOneWorkerGives)
{
    const TwoWays both = AskBothWays({"--automatic", ""});
    EXPECT_EQ(both.alone.code, PluginCritical) << FirstLine(both.alone.text);
    ExpectEachNamed(both.alone.text, AutomaticKeys());
    ExpectSameAnswer(both);
}

TEST_F(Pool, IncludeGivesTheAnswerOneWorkerGives)
{
    const TwoWays both = AskBothWays({"-i", PoolKeys + "*", ""});
    EXPECT_EQ(both.alone.code, PluginCritical) << FirstLine(both.alone.text);
    std::vector<std::string> keys = AutomaticKeys();
    keys.push_back(Numbered("Manual", ManualCount - 1));
    keys.push_back(Numbered("Off", DisabledCount - 1));
    ExpectEachNamed(both.alone.text, keys);
    ExpectSameAnswer(both);
}

// 50 names of every kind: display names and key names, the careful ones, one
// service by both of its names, and a name that is no service.
TEST_F(Pool, FiftyNamesGiveTheAnswerOneWorkerGives)
{
    std::vector<std::string> arguments = {""};
    for (int i = 0; i < 40; ++i) {
        arguments.push_back(i % 4 == 0 ? AutomaticKey(i * 25) : AutomaticName(i * 25));
    }
    for (const Fixture& fixture : Careful()) {
        arguments.push_back(fixture.display);
    }
    arguments.push_back(Numbered("Manual", 3));
    arguments.emplace_back("Brindlepost E2E Pool Off 4");
    arguments.push_back(AutomaticName(1)); // and by its key name:
    arguments.push_back(AutomaticKey(1));
    arguments.emplace_back("Brindlepost E2E Pool No Such Service");
    ASSERT_EQ(arguments.size(), 51U);
    const TwoWays both = AskBothWays(arguments);
    EXPECT_EQ(both.alone.code, PluginCritical) << FirstLine(both.alone.text);
    EXPECT_NE(FirstLine(both.alone.text).find("1 missing"), std::string::npos)
        << FirstLine(both.alone.text);
    ExpectEachNamed(both.alone.text, CarefulKeysInUtf8());
    ExpectSameAnswer(both);
}

// check_brindlepost.exe as agents run it, several at once, each check over
// its own pool of connections: each gives the one-worker answer. The
// timeout is the longest the plugin takes, so that a machine slowed by
// whatever else runs makes no answer a timeout.
TEST_F(Pool, ProcessesAtOnceEachGiveTheAnswerOneWorkerGives)
{
    const std::vector<std::string> arguments = {"-t", "3600", "--automatic", ""};
    const Answered alone = Ask(arguments, 1);
    ASSERT_NE(WithoutTime(alone.text), "") << alone.text;
    ExpectEachNamed(alone.text, AutomaticKeys());
    const std::string plugin = Plugin();
    std::vector<std::vector<ProgramRun>> runs(ProcessesAtOnce);
    std::vector<std::thread> threads;
    threads.reserve(runs.size());
    for (std::vector<ProgramRun>& each : runs) {
        threads.emplace_back([&each, &plugin, &arguments] {
            for (int i = 0; i < ChecksEach; ++i) {
                each.push_back(RunProgram(plugin, arguments, {}, CP_UTF8));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    int restarts = 0;
    for (const std::vector<ProgramRun>& each : runs) {
        for (const ProgramRun& run : each) {
            restarts += run.restarts;
            ASSERT_TRUE(run.started) << plugin << ": error " << run.startError;
            EXPECT_EQ(run.exitCode, static_cast<DWORD>(alone.code)) << FirstLine(run.out);
            EXPECT_EQ(run.err, "");
            const std::string out = WithoutTime(run.out);
            EXPECT_TRUE(out == WithoutTime(alone.text))
                << "check_brindlepost.exe's answer: " << FirstDifference(WithoutTime(alone.text), out);
        }
    }
    // Wine's loader loses a start now and then under load (see RunProgram).
    EXPECT_LE(restarts, 2);
}

} // namespace
