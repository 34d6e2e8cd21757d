// check_brindlepost.exe [-t SECONDS] COMPUTER "SERVICE DISPLAY NAME"
//
// Brindlepost as monitoring agents run a check: the same probe and report as
// brindlepost.exe, in this process, answered in the plugin convention: exit
// 0 OK (the service runs), 2 CRITICAL (it does not), 3 UNKNOWN (the check
// failed, timed out or could not be made), and one line of UTF-8.
//
// The check runs on a thread of its own; this one waits for it as long as
// the timeout allows and then answers, leaving a call the platform never
// returns from where it is: the process ends under it.
#include "check/Answer.h"
#include "check/InFlight.h"
#include "check/KeptOutput.h"
#include "common/Types.h"
#include "probe/Probe.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr char CannotStart[] = "cannot start the check";
constexpr char CannotWait[] = "cannot wait for the check";
constexpr char CannotConvert[] = "cannot convert the arguments to UTF-8";
constexpr char CannotConvertLine[] = "cannot convert the line from the ANSI code page to UTF-8";
constexpr char OutsideCodePage[] =
    "the name holds characters that this computer's ANSI code page lacks; before Windows 10 "
    "version 1903 the service manager is asked in that code page";

// A command line holds at most 32,767 UTF-16 units, each at most three bytes
// in UTF-8 or in an ANSI code page, and at most one argument per two units;
// the report's line adds its fixed text to the two names.
constexpr int CommandLineCapacity = 32768;
constexpr int WideCapacity = CommandLineCapacity + 1024;
constexpr int TextCapacity = 3 * WideCapacity;
constexpr int MostArguments = CommandLineCapacity / 2 + 1;

wchar_t Wide[WideCapacity];
char ArgumentText[TextCapacity + MostArguments];
char* Arguments[MostArguments + 1];
char ComputerInCodePage[TextCapacity];
char ServiceInCodePage[TextCapacity];
char KeptAsUtf8[TextCapacity];

CheckArguments Asked;
const char* ProbeComputer = nullptr;
const char* ProbeService = nullptr;
int ProbeStatus = ExitFailed;
// Set once the probe has its status.
HANDLE ProbeDone = nullptr;

// The manifest asks for UTF-8 as the ANSI code page, and Windows 10 1903
// and later give it; earlier ones keep the system's own page.
bool CodePageIsUtf8()
{
    return GetACP() == CP_UTF8;
}

// text, NUL-terminated, from one code page into another through UTF-16;
// false when it does not fit, or holds what the target page lacks.
bool Convert(UINT from, UINT to, const char* text, char* into, int size)
{
    if (MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text, -1, Wide, WideCapacity) == 0) {
        return false;
    }
    BOOL lacking = FALSE;
    // UTF-8 takes no default character; every other page says when it used one.
    const bool toUtf8 = to == CP_UTF8;
    const int written = WideCharToMultiByte(to, toUtf8 ? 0 : WC_NO_BEST_FIT_CHARS, Wide, -1, into,
                                            size, nullptr, toUtf8 ? nullptr : &lacking);
    return written > 0 && lacking == FALSE;
}

// The agent's arguments as UTF-8, one after the other in ArgumentText.
bool ArgumentsAsUtf8(int argc, wchar_t* argv[])
{
    int used = 0;
    for (int i = 0; i < argc && i < MostArguments; ++i) {
        const int written = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, ArgumentText + used,
                                                TextCapacity + MostArguments - used,
                                                nullptr, nullptr);
        if (written == 0) {
            return false;
        }
        Arguments[i] = ArgumentText + used;
        used += written;
    }
    Arguments[argc < MostArguments ? argc : MostArguments] = nullptr;
    return argc <= MostArguments;
}

DWORD WINAPI RunCheck(LPVOID /*unused*/)
{
    ProbeStatus = RunProbe(ProbeComputer, ProbeService);
    (void)SetEvent(ProbeDone);
    return 0;
}

Reply Check()
{
    // The probe asks through the platform's 8-bit calls, which take the
    // ANSI code page; a name that page cannot hold is not guessed at.
    ProbeComputer = Asked.computerName;
    ProbeService = Asked.serviceName;
    if (!CodePageIsUtf8()) {
        if (!Convert(CP_UTF8, CP_ACP, Asked.computerName, ComputerInCodePage, TextCapacity) ||
            !Convert(CP_UTF8, CP_ACP, Asked.serviceName, ServiceInCodePage, TextCapacity)) {
            return ReplyUnknown(OutsideCodePage);
        }
        ProbeComputer = ComputerInCodePage;
        ProbeService = ServiceInCodePage;
    }

    KeptOutput::Clear();
    ProbeDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ProbeDone == nullptr) {
        return ReplyToFailure(CannotStart, GetLastError());
    }
    HANDLE worker = CreateThread(nullptr, 0, RunCheck, nullptr, 0, nullptr);
    if (worker == nullptr) {
        const DWORD error = GetLastError();
        (void)CloseHandle(ProbeDone);
        return ReplyToFailure(CannotStart, error);
    }
    // The thread runs on without its handle. The answer waits for the
    // probe's status, not for the thread's end; if the wait ends otherwise,
    // the event stays open for a call that may yet return and set it.
    (void)CloseHandle(worker);
    const DWORD waited = WaitForSingleObject(ProbeDone, Asked.timeoutSeconds * 1000);
    if (waited == WAIT_TIMEOUT) {
        return ReplyToTimeout(CallInFlight(), Asked.computerName, Asked.serviceName,
                              Asked.timeoutSeconds);
    }
    if (waited != WAIT_OBJECT_0) {
        return ReplyToFailure(CannotWait, GetLastError());
    }
    (void)CloseHandle(ProbeDone);

    // The report wrote in the ANSI code page; the agents read UTF-8.
    const char* text = KeptOutput::Text();
    if (!CodePageIsUtf8()) {
        if (!Convert(CP_ACP, CP_UTF8, text, KeptAsUtf8, TextCapacity)) {
            return ReplyToFailure(CannotConvertLine, GetLastError());
        }
        text = KeptAsUtf8;
    }
    return ReplyToProbe(ProbeStatus, text, std::strlen(text));
}

int Write(const Reply& reply)
{
    (void)std::printf("%s", reply.text);
    return reply.code;
}

} // namespace

// Wide arguments, as the agent passed them, whatever the ANSI code page can
// hold. Every way out is the runtime's exit, after it has written out the
// answer; a check still stuck in the platform ends with the process.
int wmain(int argc, wchar_t* argv[])
{
    if (!ArgumentsAsUtf8(argc, argv)) {
        std::exit(Write(ReplyToFailure(CannotConvert, GetLastError())));
    }
    Asked = ReadArguments(argc, Arguments);
    if (Asked.request != Request::Check) {
        std::exit(Write(ReplyToRequest(Asked)));
    }
    std::exit(Write(Check()));
}
