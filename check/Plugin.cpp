#include "check/Plugin.h"

#include "check/Answer.h"
#include "check/Capacity.h"
#include "check/Check.h"
#include "check/PluginControl.h"
#include "check/Text.h"
#include "report/LocalClock.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace
{

constexpr char CannotStart[] = "cannot start the check";
constexpr char CannotWait[] = "cannot wait for the check";
constexpr char CannotConvert[] = "cannot convert the arguments to UTF-8";
constexpr char LoneSurrogateFormat[] =
    "argument %d is not valid UTF-16 (a lone surrogate at unit %lu); no service was asked";
constexpr char TooManyArgumentsFormat[] = "more than %lu arguments";

char ArgumentText[ArgumentBytes];
const char* Text[MostArguments + 1];
char Problem[256];

CheckArguments Asked;
CheckRequest TheRequest;
Reply Settled = {};
// Whoever takes it answers: the check once it has settled, or the waiting
// thread once the time is up; never both, so neither answer is made while
// the other is being written.
std::atomic<bool> Claimed{false};
HANDLE SettledEvent = nullptr;
// Set once the check has closed what it opened.
HANDLE FinishedEvent = nullptr;
ULONGLONG Began = 0;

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

DWORD WINAPI RunCheckThread(LPVOID /*unused*/)
{
    RunCheck(TheRequest);
    if (!Claimed.exchange(true)) {
        SYSTEMTIME now = {};
        LocalClock::GetLocalTime(&now);
        Settled = ReplyToCheck(Asked, Text, CurrentFindings(), now);
        (void)ProcessControl::SetEvent(SettledEvent);
    }
    FinishCheck();
    (void)ProcessControl::SetEvent(FinishedEvent);
    return 0;
}

Reply Check()
{
    SettledEvent = ProcessControl::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FinishedEvent = ProcessControl::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (SettledEvent == nullptr || FinishedEvent == nullptr) {
        FinishedEvent = nullptr; // nothing to wait for
        return ReplyToFailure(CannotStart, ServiceControl::GetLastError());
    }
    HANDLE worker = ProcessControl::CreateThread(nullptr, 0, RunCheckThread, nullptr, 0, nullptr);
    if (worker == nullptr) {
        const DWORD error = ServiceControl::GetLastError();
        (void)ProcessControl::CloseHandle(FinishedEvent);
        FinishedEvent = nullptr;
        return ReplyToFailure(CannotStart, error);
    }
    // The thread runs on without its handle: the answer waits for the
    // settled outcome, not for the thread's end, which may still be closing.
    (void)ProcessControl::CloseHandle(worker);
    DWORD waited = ProcessControl::WaitForSingleObject(SettledEvent, Asked.timeoutSeconds * 1000);
    if (waited == WAIT_TIMEOUT) {
        if (!Claimed.exchange(true)) {
            return ReplyToTimeout(Asked, Text, CurrentFindings());
        }
        // Settled at the last moment: its answer is being written.
        waited = ProcessControl::WaitForSingleObject(SettledEvent, INFINITE);
    }
    if (waited != WAIT_OBJECT_0) {
        return ReplyToFailure(CannotWait, ServiceControl::GetLastError());
    }
    return Settled;
}

int Write(const Reply& reply)
{
    (void)std::printf("%s", reply.text);
    return reply.code;
}

// The answer written, the process ends once the check has closed what it
// opened, or when the timeout is up, whichever comes first. Closes still
// pending then are not waited for: the runtime's exit would end the check's
// thread inside the platform call, and then wait, in the DLLs' detach, for
// a lock that thread may hold. The answer is flushed first and the process
// ends at once; the system closes the handles.
int EndAfterCheck(int code)
{
    const ULONGLONG allowed = static_cast<ULONGLONG>(Asked.timeoutSeconds) * 1000;
    const ULONGLONG spent = ProcessControl::GetTickCount64() - Began;
    const DWORD left = spent < allowed ? static_cast<DWORD>(allowed - spent) : 0;
    if (ProcessControl::WaitForSingleObject(FinishedEvent, left) == WAIT_OBJECT_0) {
        return code;
    }
    (void)std::fflush(stdout);
    (void)ProcessControl::TerminateProcess(ProcessControl::GetCurrentProcess(),
                                           static_cast<UINT>(code));
    return code;
}

} // namespace

// Every way out but one returns the code for the runtime's exit, after it
// has written out the answer; the one is a check still inside the platform
// (EndAfterCheck).
int RunPlugin(int argc, WCHAR* argv[])
{
    Claimed.store(false);
    Settled = Reply{};
    SettledEvent = nullptr;
    FinishedEvent = nullptr;
    Began = ProcessControl::GetTickCount64();
    if (!ArgumentsAsUtf8(argc, argv)) {
        return Write(ReplyUnknown(Problem));
    }
    Asked = ReadArguments(argc, Text);
    if (Asked.request != Request::Check) {
        return Write(ReplyToRequest(Asked));
    }
    TheRequest = CheckRequest{&Asked, argv, Text};
    const Reply reply = Check();
    if (FinishedEvent == nullptr) {
        return Write(reply);
    }
    return EndAfterCheck(Write(reply));
}
