#include "check/Plugin.h"

#include "check/Answer.h"
#include "check/Capacity.h"
#include "check/Check.h"
#include "services/PluginControl.h"
#include "check/List.h"
#include "check/Text.h"
#include "report/LocalClock.h"
#include "services/Services.h"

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

// The process's state, in one place: what was asked, once, the timeout
// with it, the check, and whichever answer was made.
struct PluginProcess
{
    char argumentText[ArgumentBytes];
    const char* text[MostArguments + 1];
    char problem[256];
    CheckArguments arguments;
    CheckRequest request;
    CheckContext check;
    // Whoever takes it answers: the check once it has settled, or the
    // waiting thread once the time is up; never both, so neither answer is
    // made while the other is being written.
    std::atomic<bool> claimed;
    Reply settled;
    HANDLE settledEvent;
    // The check's start on the performance counter, for its duration, and
    // the process's start on the tick count, for the timeout's deadline.
    LARGE_INTEGER counterAtStart;
    LARGE_INTEGER frequency;
    ULONGLONG startedAt;
    Reply answer;
    HANDLE writtenEvent;
};

PluginProcess TheProcess;

// False, with the reason in Problem, when the command line is as long as a
// caller can make it.
bool CommandLineWhole(PluginProcess& process)
{
    const std::size_t length = CommandLineMayBeCut();
    if (length == 0) {
        return true;
    }
    (void)std::snprintf(process.problem, sizeof process.problem, CutCommandLineFormat,
                        static_cast<unsigned long>(length));
    return false;
}

// The agent's arguments as UTF-8, one after the other in ArgumentText;
// false, with the reason in Problem, for any that is not valid UTF-16.
bool ArgumentsAsUtf8(PluginProcess& process, int argc, WCHAR* argv[])
{
    char* const ArgumentText = process.argumentText;
    const char** const Text = process.text;
    char* const Problem = process.problem;
    constexpr std::size_t ProblemBytes = sizeof process.problem;
    if (static_cast<std::size_t>(argc) > MostArguments) {
        (void)std::snprintf(Problem, ProblemBytes, TooManyArgumentsFormat,
                            static_cast<unsigned long>(MostArguments));
        return false;
    }
    std::size_t used = 0;
    for (int i = 0; i < argc; ++i) {
        const std::size_t lone = LoneSurrogateAt(argv[i]);
        if (lone != NoLoneSurrogate) {
            (void)std::snprintf(Problem, ProblemBytes, LoneSurrogateFormat, i,
                                static_cast<unsigned long>(lone));
            return false;
        }
        if (!ToUtf8(argv[i], ArgumentText + used, sizeof process.argumentText - used)) {
            (void)std::snprintf(Problem, ProblemBytes, "%s", CannotConvert);
            return false;
        }
        Text[i] = ArgumentText + used;
        used += std::strlen(Text[i]) + 1;
    }
    Text[argc] = nullptr;
    return true;
}

double SecondsSinceStart(const PluginProcess& process)
{
    LARGE_INTEGER now = {};
    (void)ServiceControl::QueryPerformanceCounter(&now);
    // NOLINTBEGIN(cppcoreguidelines-pro-type-union-access): the platform's LARGE_INTEGER
    const auto ticks = static_cast<double>(process.frequency.QuadPart);
    return ticks > 0 ? static_cast<double>(now.QuadPart - process.counterAtStart.QuadPart) / ticks
                     : 0.0;
    // NOLINTEND(cppcoreguidelines-pro-type-union-access)
}

DWORD WINAPI RunCheckThread(LPVOID parameter)
{
    PluginProcess& process = *static_cast<PluginProcess*>(parameter);
    RunCheck(process.check);
    if (!process.claimed.exchange(true)) {
        SYSTEMTIME now = {};
        LocalClock::GetLocalTime(&now);
        const Judged judged = JudgeCheck(process.check, SecondsSinceStart(process));
        // --list has an answer of its own.
        process.settled = process.arguments.mode == Mode::List ? ReplyToList(judged, now)
                                                               : ReplyToCheck(judged, now);
        (void)ProcessControl::SetEvent(process.settledEvent);
    }
    return 0;
}

Reply Check(PluginProcess& process)
{
    process.settledEvent = ProcessControl::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (process.settledEvent == nullptr) {
        return ReplyToFailure(CannotStart, ServiceControl::GetLastError());
    }
    HANDLE worker =
        ProcessControl::CreateThread(nullptr, 0, RunCheckThread, &process, 0, nullptr);
    if (worker == nullptr) {
        return ReplyToFailure(CannotStart, ServiceControl::GetLastError());
    }
    // The thread runs on without its handle: the answer waits for the
    // settled outcome, never for the thread's end.
    (void)ProcessControl::CloseHandle(worker);
    DWORD waited = ProcessControl::WaitForSingleObject(process.settledEvent,
                                                       process.arguments.timeoutSeconds * 1000);
    if (waited == WAIT_TIMEOUT) {
        if (!process.claimed.exchange(true)) {
            return ReplyToTimeout(JudgeCheck(process.check, SecondsSinceStart(process)));
        }
        // Settled at the last moment: its answer is being written.
        waited = ProcessControl::WaitForSingleObject(process.settledEvent, INFINITE);
    }
    if (waited != WAIT_OBJECT_0) {
        return ReplyToFailure(CannotWait, ServiceControl::GetLastError());
    }
    return process.settled;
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

DWORD WINAPI WriteThread(LPVOID parameter)
{
    PluginProcess& process = *static_cast<PluginProcess*>(parameter);
    WriteAll(process.answer.text);
    (void)ProcessControl::SetEvent(process.writtenEvent);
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
int End(PluginProcess& process, const Reply& reply)
{
    process.answer = reply;
    // The deadline is counted from before the write begins: read once the
    // writer runs, the clock would also count the time the write has been
    // blocked by then, and the wait would end later than the timeout.
    const ULONGLONG now = ProcessControl::GetTickCount64();
    process.writtenEvent = ProcessControl::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE writer = process.writtenEvent == nullptr
                        ? nullptr
                        : ProcessControl::CreateThread(nullptr, 0, WriteThread, &process, 0, nullptr);
    if (writer == nullptr) {
        WriteAll(reply.text); // no thread to bound it: unbounded, but written
    } else {
        (void)ProcessControl::CloseHandle(writer);
        const ULONGLONG deadline =
            std::max(process.startedAt + ULONGLONG{process.arguments.timeoutSeconds} * 1000,
                     now + WriteGraceMilliseconds);
        (void)ProcessControl::WaitForSingleObject(process.writtenEvent,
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
    PluginProcess& process = TheProcess;
    process.claimed.store(false);
    process.settled = Reply{};
    process.settledEvent = nullptr;
    process.arguments.request = Request::Check;
    process.arguments.timeoutSeconds = DefaultTimeoutSeconds;
    process.startedAt = ProcessControl::GetTickCount64();
    (void)ServiceControl::QueryPerformanceFrequency(&process.frequency);
    (void)ServiceControl::QueryPerformanceCounter(&process.counterAtStart);
    if (!CommandLineWhole(process) || !ArgumentsAsUtf8(process, argc, argv)) {
        return End(process, ReplyUnknown(process.problem));
    }
    process.arguments = ReadArguments(argc, process.text);
    if (process.arguments.request != Request::Check) {
        process.arguments.timeoutSeconds = DefaultTimeoutSeconds;
        return End(process, ReplyToRequest(process.arguments, process.text));
    }
    process.request = CheckRequest{&process.arguments, argv, process.text};
    BeginCheck(process.check, process.request);
    return End(process, Check(process));
}
