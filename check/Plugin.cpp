#include "check/Plugin.h"

#include "check/Answer.h"
#include "check/Capacity.h"
#include "check/Check.h"
#include "check/PluginControl.h"
#include "check/Read.h"
#include "check/Record.h"
#include "check/Text.h"
#include "report/LocalClock.h"
#include "win32/Services.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

constexpr char CannotStart[] = "cannot start the check";
constexpr char CannotWait[] = "cannot wait for the check";
constexpr char CannotConvert[] = "cannot convert the arguments to UTF-8";
constexpr char LoneSurrogateFormat[] =
    "argument %d is not valid UTF-16 (a lone surrogate at unit %lu), no service was asked";
constexpr char TooManyArgumentsFormat[] = "more than %lu arguments";
// One of the names may then name another service: refused.
constexpr char CutCommandLineFormat[] =
    "the command line is %lu characters long, the most a caller can pass: it may have been "
    "cut, no service was asked";

// What a write of the answer may take past the timeout, when the answer came
// only then (a timeout's): a reader that does not read cannot hold the
// process longer.
constexpr ULONGLONG WriteGraceMilliseconds = 500;

char ArgumentText[ArgumentBytes];
const char* Text[MostArguments + 1];
char Problem[256];

// The process's state: what was asked, once, the timeout with it.
CheckArguments Asked;
CheckRequest TheRequest;
Reply Settled = {};
// The check's start on the performance counter, for its duration.
LARGE_INTEGER CounterAtStart = {};
LARGE_INTEGER Frequency = {};
// Whoever takes it answers: the check once it has settled, or the waiting
// thread once the time is up; never both, so neither answer is made while
// the other is being written.
std::atomic<bool> Claimed{false};
HANDLE SettledEvent = nullptr;
// The process's start on the tick count, for the timeout's deadline.
ULONGLONG StartedAt = 0;

Reply Answer = {};
HANDLE WrittenEvent = nullptr;

// False, with the reason in Problem, when the command line is as long as a
// caller can make it.
bool CommandLineWhole()
{
    const std::size_t length = CommandLineMayBeCut();
    if (length == 0) {
        return true;
    }
    (void)std::snprintf(Problem, sizeof Problem, CutCommandLineFormat,
                        static_cast<unsigned long>(length));
    return false;
}

// The agent's arguments as UTF-8, one after the other in ArgumentText;
// false, with the reason in Problem, for any that is not valid UTF-16.
bool ArgumentsAsUtf8(int argc, WCHAR* argv[])
{
    if (static_cast<std::size_t>(argc) > MostArguments) {
        (void)std::snprintf(Problem, sizeof Problem, TooManyArgumentsFormat,
                            static_cast<unsigned long>(MostArguments));
        return false;
    }
    std::size_t used = 0;
    for (int i = 0; i < argc; ++i) {
        const std::size_t lone = LoneSurrogateAt(argv[i]);
        if (lone != NoLoneSurrogate) {
            (void)std::snprintf(Problem, sizeof Problem, LoneSurrogateFormat, i,
                                static_cast<unsigned long>(lone));
            return false;
        }
        if (!ToUtf8(argv[i], ArgumentText + used, sizeof ArgumentText - used)) {
            (void)std::snprintf(Problem, sizeof Problem, "%s", CannotConvert);
            return false;
        }
        Text[i] = ArgumentText + used;
        used += std::strlen(Text[i]) + 1;
    }
    Text[argc] = nullptr;
    return true;
}

double SecondsSinceStart()
{
    LARGE_INTEGER now = {};
    (void)ServiceControl::QueryPerformanceCounter(&now);
    // NOLINTBEGIN(cppcoreguidelines-pro-type-union-access): the platform's LARGE_INTEGER
    return Frequency.QuadPart > 0 ? static_cast<double>(now.QuadPart - CounterAtStart.QuadPart) /
                                        static_cast<double>(Frequency.QuadPart)
                                  : 0.0;
    // NOLINTEND(cppcoreguidelines-pro-type-union-access)
}

DWORD WINAPI RunCheckThread(LPVOID /*unused*/)
{
    RunCheck(TheRequest);
    if (!Claimed.exchange(true)) {
        SYSTEMTIME now = {};
        LocalClock::GetLocalTime(&now);
        const Judged judged = JudgedSoFar(TheRequest, SecondsSinceStart());
        Settled = ReplyToCheck(judged, now);
        (void)ProcessControl::SetEvent(SettledEvent);
    }
    return 0;
}

Reply Check()
{
    SettledEvent = ProcessControl::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (SettledEvent == nullptr) {
        return ReplyToFailure(CannotStart, ServiceControl::GetLastError());
    }
    HANDLE worker = ProcessControl::CreateThread(nullptr, 0, RunCheckThread, nullptr, 0, nullptr);
    if (worker == nullptr) {
        return ReplyToFailure(CannotStart, ServiceControl::GetLastError());
    }
    // The thread runs on without its handle: the answer waits for the
    // settled outcome, never for the thread's end.
    (void)ProcessControl::CloseHandle(worker);
    DWORD waited = ProcessControl::WaitForSingleObject(SettledEvent, Asked.timeoutSeconds * 1000);
    if (waited == WAIT_TIMEOUT) {
        if (!Claimed.exchange(true)) {
            return ReplyToTimeout(JudgedSoFar(TheRequest, SecondsSinceStart()));
        }
        // Settled at the last moment: its answer is being written.
        waited = ProcessControl::WaitForSingleObject(SettledEvent, INFINITE);
    }
    if (waited != WAIT_OBJECT_0) {
        return ReplyToFailure(CannotWait, ServiceControl::GetLastError());
    }
    return Settled;
}

// The answer's bytes as they are, to standard output; a write that fails
// leaves nothing more to do.
void WriteAll(const char* text)
{
    HANDLE out = ProcessControl::GetStdHandle(STD_OUTPUT_HANDLE);
    std::size_t left = std::strlen(text);
    while (left > 0) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left, ReplyBytes));
        if (ProcessControl::WriteFile(out, text, chunk, &written, nullptr) == 0 || written == 0) {
            return;
        }
        text += written;
        left -= written;
    }
}

DWORD WINAPI WriteThread(LPVOID /*unused*/)
{
    WriteAll(Answer.text);
    (void)ProcessControl::SetEvent(WrittenEvent);
    return 0;
}

// Writes the answer and ends the process with its code, at once: nothing
// is closed (the system closes every handle), and nothing waits for the
// check's thread, which may be inside a platform call that never returns.
// The runtime's exit would end that thread there and then wait, in the
// DLLs' detach, for a lock it may hold. The write is made on a thread of its
// own, so that a reader that does not read holds the process no longer
// than the timeout (or the grace after it): the process then ends with the
// answer's code all the same.
int End(const Reply& reply)
{
    Answer = reply;
    // The deadline is counted from before the write begins: read once the
    // writer runs, the clock would also count the time the write has been
    // blocked by then, and the wait would end later than the timeout.
    const ULONGLONG now = ProcessControl::GetTickCount64();
    WrittenEvent = ProcessControl::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE writer = WrittenEvent == nullptr ? nullptr
                                            : ProcessControl::CreateThread(nullptr, 0, WriteThread,
                                                                           nullptr, 0, nullptr);
    if (writer == nullptr) {
        WriteAll(reply.text); // no thread to bound it: unbounded, but written
    } else {
        (void)ProcessControl::CloseHandle(writer);
        const ULONGLONG deadline = std::max(StartedAt + ULONGLONG{Asked.timeoutSeconds} * 1000,
                                            now + WriteGraceMilliseconds);
        (void)ProcessControl::WaitForSingleObject(WrittenEvent,
                                                  static_cast<DWORD>(deadline - now));
    }
    (void)ProcessControl::TerminateProcess(ProcessControl::GetCurrentProcess(),
                                           static_cast<UINT>(reply.code));
    return reply.code;
}

} // namespace

// Every way out is End: the answer written, or the time for it up, and the
// process ended with the answer's code.
int RunPlugin(int argc, WCHAR* argv[])
{
    Claimed.store(false);
    Settled = Reply{};
    SettledEvent = nullptr;
    Asked = CheckArguments{};
    Asked.timeoutSeconds = DefaultTimeoutSeconds;
    StartedAt = ProcessControl::GetTickCount64();
    (void)ServiceControl::QueryPerformanceFrequency(&Frequency);
    (void)ServiceControl::QueryPerformanceCounter(&CounterAtStart);
    if (!CommandLineWhole() || !ArgumentsAsUtf8(argc, argv)) {
        return End(ReplyUnknown(Problem));
    }
    Asked = ReadArguments(argc, Text);
    if (Asked.request != Request::Check) {
        Asked.timeoutSeconds = DefaultTimeoutSeconds;
        return End(ReplyToRequest(Asked));
    }
    TheRequest = CheckRequest{&Asked, argv, Text};
    return End(Check());
}
