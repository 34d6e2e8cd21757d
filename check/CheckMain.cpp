// check_brindlepost.exe [OPTIONS] COMPUTER NAME [NAME...]
// check_brindlepost.exe [OPTIONS] --automatic COMPUTER
//
// Brindlepost as monitoring agents run a check, in the plugin convention:
// exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN, and the answer in UTF-8
// (check/Answer.h).
// The arguments are taken as UTF-16 and passed to the platform's wide calls
// as they are, whatever the ANSI code page.
//
// The check runs on a thread of its own; this one waits for it as long as
// the timeout allows and then answers, leaving a call the platform never
// returns from where it is: the process ends under it. The answer is settled
// as soon as the last state is read, before anything is closed; the closes
// then get what is left of the timeout.
#include "check/Answer.h"
#include "check/Capacity.h"
#include "check/Check.h"
#include "check/PluginControl.h"
#include "check/Text.h"
#include "report/LocalClock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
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
// Whoever takes it answers: the check once it has settled, or this thread
// once the time is up; never both, so neither answer is made while the other
// is being written.
std::atomic<bool> Claimed{false};
HANDLE SettledEvent = nullptr;
// Set once the check has closed what it opened.
HANDLE FinishedEvent = nullptr;
ULONGLONG Began = 0;

// The agent's arguments as UTF-8, one after the other in ArgumentText;
// false, with the reason in Problem, for any that is not valid UTF-16.
bool ArgumentsAsUtf8(int argc, wchar_t* argv[])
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
    Began = ProcessControl::GetTickCount64();
    SettledEvent = ProcessControl::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FinishedEvent = ProcessControl::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (SettledEvent == nullptr || FinishedEvent == nullptr) {
        return ReplyToFailure(CannotStart, ServiceControl::GetLastError());
    }
    HANDLE worker = ProcessControl::CreateThread(nullptr, 0, RunCheckThread, nullptr, 0, nullptr);
    if (worker == nullptr) {
        const DWORD error = ServiceControl::GetLastError();
        (void)ProcessControl::CloseHandle(FinishedEvent);
        FinishedEvent = nullptr; // nothing to wait for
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
[[noreturn]] void EndAfterCheck(int code)
{
    const ULONGLONG allowed = static_cast<ULONGLONG>(Asked.timeoutSeconds) * 1000;
    const ULONGLONG spent = ProcessControl::GetTickCount64() - Began;
    const DWORD left = spent < allowed ? static_cast<DWORD>(allowed - spent) : 0;
    if (ProcessControl::WaitForSingleObject(FinishedEvent, left) == WAIT_OBJECT_0) {
        std::exit(code);
    }
    (void)std::fflush(stdout);
    (void)ProcessControl::TerminateProcess(ProcessControl::GetCurrentProcess(), static_cast<UINT>(code));
    std::exit(code); // not reached: TerminateProcess does not return for its own process
}

} // namespace

// Every way out is the runtime's exit, after it has written out the answer,
// unless the check is still inside the platform then (EndAfterCheck).
int wmain(int argc, wchar_t* argv[])
{
    if (!ArgumentsAsUtf8(argc, argv)) {
        std::exit(Write(ReplyUnknown(Problem)));
    }
    Asked = ReadArguments(argc, Text);
    if (Asked.request != Request::Check) {
        std::exit(Write(ReplyToRequest(Asked)));
    }
    TheRequest = CheckRequest{&Asked, argv, Text};
    const Reply reply = Check();
    if (FinishedEvent == nullptr) {
        std::exit(Write(reply));
    }
    EndAfterCheck(Write(reply));
}
