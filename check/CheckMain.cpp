// check_brindlepost.exe COMPUTER "SERVICE DISPLAY NAME"
//
// Brindlepost as monitoring agents run a check: starts the brindlepost.exe
// in this program's own folder, reads its line through a pipe and answers
// in the plugin convention, exit 0 OK (the service runs), 2 CRITICAL (it
// does not), 3 UNKNOWN (the check failed, or could not be made).
//
// Agents run many checks at once and end one that outlives their timeout:
// nothing here is shared between two runs (no file, no name), and the child
// runs in a job that ends it when this process ends, however it ends.
#include "check/Answer.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace
{

constexpr char Usage[] = "usage: check_brindlepost.exe COMPUTER \"SERVICE DISPLAY NAME\"";
constexpr wchar_t ChildName[] = L"brindlepost.exe";

// A command line holds at most 32,767 characters, and so does a path.
constexpr std::size_t LineCapacity = 32768;
wchar_t ChildPath[LineCapacity];
wchar_t CommandLine[LineCapacity];
// The line holds both names, so it can be as long as the command line; a
// UTF-16 character may take two bytes in the ANSI code page.
char Output[LineCapacity * 2 + 256];
constexpr int StartAttempts = 3;
// A list of one attribute, the job; its size is checked before use.
alignas(8) unsigned char AttributeList[256];

// "UNKNOWN - what failed: the platform's text (error N)", for a failed call
// whose code is error.
int Failed(const char* what, DWORD error)
{
    char text[512] = "";
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text, sizeof text, nullptr);
    // The text ends in a full stop and CR LF; the answer is one line.
    DWORD end = length;
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ' ||
                       text[end - 1] == '.')) {
        --end;
    }
    text[end] = '\0';
    // Room for the longest path in what, so the answer is never cut.
    static char detail[LineCapacity * 2 + sizeof text + 64];
    (void)std::snprintf(detail, sizeof detail, "%s: %s (error %lu)", what,
                        end > 0 ? text : "no text for this code", static_cast<unsigned long>(error));
    return WriteUnknown(detail);
}

// The brindlepost.exe beside this program: its own module path, never the
// current folder or PATH, which the agent chooses.
bool FindChild()
{
    const DWORD length = GetModuleFileNameW(nullptr, ChildPath, LineCapacity);
    if (length == 0 || length >= LineCapacity) {
        return false;
    }
    wchar_t* folderEnd = std::wcsrchr(ChildPath, L'\\');
    const std::size_t folderLength = folderEnd == nullptr ? 0 : static_cast<std::size_t>(folderEnd - ChildPath) + 1;
    if (folderLength + sizeof ChildName / sizeof ChildName[0] > LineCapacity) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    (void)std::wcscpy(ChildPath + folderLength, ChildName);
    return true;
}

// On a failure the process ends at once, which closes whatever is open.
int RunCheck(const wchar_t* computerName, const wchar_t* serviceName)
{
    if (!FindChild()) {
        return Failed("cannot find this program's own folder", GetLastError());
    }
    std::size_t used = 0;
    if (!AppendArgument(CommandLine, LineCapacity, used, ChildPath) ||
        !AppendArgument(CommandLine, LineCapacity, used, computerName) ||
        !AppendArgument(CommandLine, LineCapacity, used, serviceName)) {
        return Failed("the names do not fit in a command line", ERROR_FILENAME_EXCED_RANGE);
    }

    // Closing the job's last handle ends what runs in it: this process's
    // end closes it, however this process ends.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        return Failed("cannot create a job for brindlepost.exe", GetLastError());
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ==
        FALSE) {
        return Failed("cannot set up the job for brindlepost.exe", GetLastError());
    }

    // Only the write end is inherited; ours must not be, or the pipe would
    // never read as ended.
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    if (CreatePipe(&readEnd, &writeEnd, &inherited, 0) == FALSE) {
        return Failed("cannot create a pipe for brindlepost.exe", GetLastError());
    }
    if (SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0) == FALSE) {
        return Failed("cannot keep the pipe's read end to this program", GetLastError());
    }

    // The job is one of the child's creation attributes, so no part of it
    // ever runs, or waits to run, outside the job: a suspended start and
    // AssignProcessToJobObject would leave a moment in which this process's
    // end strands a suspended child.
    SIZE_T listSize = 0;
    (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(AttributeList);
    if (listSize > sizeof AttributeList ||
        InitializeProcThreadAttributeList(list, 1, 0, &listSize) == FALSE ||
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof job, nullptr,
                                  nullptr) == FALSE) {
        return Failed("cannot start brindlepost.exe in a job", GetLastError());
    }
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = writeEnd;
    startup.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.lpAttributeList = list;
    PROCESS_INFORMATION child = {};
    BOOL started = FALSE;
    // ERROR_INTERNAL_ERROR means the child was lost before it ran a line of
    // its own (Wine's loader does this now and then under load), so it is
    // safe to start it again; any other failure is the answer.
    for (int attempt = 0; attempt < StartAttempts && started == FALSE; ++attempt) {
        started = CreateProcessW(ChildPath, CommandLine, nullptr, nullptr, TRUE,
                                 EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                 &startup.StartupInfo, &child);
        if (started == FALSE && GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    if (started == FALSE) {
        static char what[LineCapacity * 2 + 32];
        (void)std::snprintf(what, sizeof what, "cannot start %ls", ChildPath);
        return Failed(what, GetLastError());
    }
    DeleteProcThreadAttributeList(list);
    (void)CloseHandle(writeEnd);
    (void)CloseHandle(child.hThread);

    // Until the child's end closes the write end. What does not fit is
    // read and dropped: the answer needs the first two lines.
    std::size_t length = 0;
    for (;;) {
        char spill[4096];
        char* into = length < sizeof Output - 1 ? Output + length : spill;
        const DWORD room = length < sizeof Output - 1 ? static_cast<DWORD>(sizeof Output - 1 - length)
                                                      : static_cast<DWORD>(sizeof spill);
        DWORD count = 0;
        if (ReadFile(readEnd, into, room, &count, nullptr) == FALSE || count == 0) {
            break;
        }
        if (into != spill) {
            length += count;
        }
    }
    (void)CloseHandle(readEnd);
    (void)WaitForSingleObject(child.hProcess, INFINITE);
    DWORD exitCode = 0;
    if (GetExitCodeProcess(child.hProcess, &exitCode) == FALSE) {
        return Failed("cannot read brindlepost.exe's exit code", GetLastError());
    }
    (void)CloseHandle(child.hProcess);
    (void)CloseHandle(job);
    return WriteAnswer(exitCode, Output, length);
}

} // namespace

// Wide arguments, so the names reach brindlepost.exe as the agent passed
// them, whatever code page this program's own path needs. Every way out is
// the runtime's exit, after it has written out the answer.
int wmain(int argc, wchar_t* argv[])
{
    if (argc < 3) {
        std::exit(WriteUnknown(Usage));
    }
    std::exit(RunCheck(argv[1], argv[2]));
}
