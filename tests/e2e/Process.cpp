#include "tests/e2e/Process.h"


#include <cstdio>

namespace
{

// Every program the suite starts runs in this job, and closing its last
// handle ends them all: the suite's end closes it, however the suite ends,
// so a suite killed midway leaves none of them running.
HANDLE SuiteJob()
{
    static HANDLE job = [] {
        HANDLE created = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (created != nullptr &&
            SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits) == FALSE) {
            (void)CloseHandle(created);
            created = nullptr;
        }
        return created;
    }();
    return job;
}

// Starts the program inside the suite's job: the job is one of its creation
// attributes, so there is no moment in which it runs, or waits to run,
// outside the job, as there would be between a suspended start and
// AssignProcessToJobObject. Its standard handles are the ones given
// (inherited); false, with the last error set, if any step failed.
// The child gets the command line as UTF-16, as it is.
bool StartInJob(const char* program, std::wstring commandLine, const char* folder, HANDLE out,
                HANDLE err, PROCESS_INFORMATION& process)
{
    HANDLE job = SuiteJob();
    if (job == nullptr) {
        return false;
    }
    // Room for a list of one attribute; the size asked for is checked.
    alignas(8) static thread_local unsigned char listSpace[256];
    SIZE_T listSize = 0;
    (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listSpace);
    if (listSize > sizeof listSpace || InitializeProcThreadAttributeList(list, 1, 0, &listSize) == FALSE) {
        return false;
    }
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = out;
    startup.StartupInfo.hStdError = err;
    startup.lpAttributeList = list;
    const bool started =
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof job, nullptr,
                                  nullptr) != FALSE &&
        CreateProcessW(Widened(program, CP_ACP).c_str(), commandLine.data(),
                       nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                       folder == nullptr ? nullptr : Widened(folder, CP_ACP).c_str(),
                       &startup.StartupInfo, &process) != FALSE;
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(list);
    SetLastError(error);
    return started;
}

constexpr int MaxRestarts = 3;

HANDLE OutputFile()
{
    char folder[MAX_PATH + 1];
    char path[MAX_PATH + 1];
    if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "bpe", 0, path) == 0) {
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string ReadBack(HANDLE file)
{
    std::string bytes;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        return bytes;
    }
    char chunk[4096];
    DWORD count = 0;
    while (ReadFile(file, chunk, sizeof chunk, &count, nullptr) != FALSE && count > 0) {
        bytes.append(chunk, count);
    }
    return bytes;
}

ProgramRun Run(const char* program, const std::wstring& commandLine, const char* folder)
{
    ProgramRun run;
    HANDLE out = OutputFile();
    HANDLE err = OutputFile();
    PROCESS_INFORMATION process = {};
    run.before = LocalStamp();
    const DWORD began = GetTickCount();
    bool started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                   StartInJob(program, commandLine, folder, out, err, process);
    // Under load, Wine's loader now and then loses a child before it runs
    // a line of its own: CreateProcess fails with ERROR_INTERNAL_ERROR and
    // nothing on standard error. That start is made again, and counted, so
    // a test can see how often (and fail if it grows common).
    while (!started && GetLastError() == ERROR_INTERNAL_ERROR && UnderWine() &&
           run.restarts < MaxRestarts) {
        ++run.restarts;
        started = StartInJob(program, commandLine, folder, out, err, process);
    }
    if (started) {
        run.started = true;
        (void)WaitForSingleObject(process.hProcess, INFINITE);
        run.milliseconds = GetTickCount() - began;
        run.after = LocalStamp();
        (void)GetExitCodeProcess(process.hProcess, &run.exitCode);
        (void)CloseHandle(process.hThread);
        (void)CloseHandle(process.hProcess);
        run.out = ReadBack(out);
        run.err = ReadBack(err);
    } else {
        run.startError = GetLastError();
        // What the loader said, if it got as far as the child's own start.
        run.err = err != INVALID_HANDLE_VALUE ? ReadBack(err) : std::string();
    }
    if (out != INVALID_HANDLE_VALUE) {
        (void)CloseHandle(out);
    }
    if (err != INVALID_HANDLE_VALUE) {
        (void)CloseHandle(err);
    }
    return run;
}

} // namespace

Stamp LocalStamp()
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    Stamp stamp = now.wYear;
    for (const WORD field : {now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond}) {
        stamp = stamp * 100 + field;
    }
    return stamp;
}

std::wstring Widened(const std::string& text, UINT codePage)
{
    std::wstring wide(text.size() + 1, L'\0');
    const int length = MultiByteToWideChar(codePage, 0, text.c_str(), -1, wide.data(),
                                           static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    return wide;
}

std::string QuoteArgument(const std::string& argument)
{
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: then each is doubled, and
        // the quote escaped.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

std::string CommandLineOf(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string commandLine = QuoteArgument(program);
    for (const std::string& argument : arguments) {
        commandLine += " " + QuoteArgument(argument);
    }
    return commandLine;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder, UINT codePage)
{
    return Run(program.c_str(), Widened(CommandLineOf(program, arguments), codePage),
               folder.empty() ? nullptr : folder.c_str());
}

ProgramRun RunProgramWithCommandLine(const std::string& program, const std::wstring& commandLine)
{
    return Run(program.c_str(), commandLine, nullptr);
}

ProgramRun RunCmd(const std::string& commandLine)
{
    char system[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryA(system, sizeof system);
    const std::string cmd = std::string(system, length) + "\\cmd.exe";
    // With /s, cmd.exe strips the outer quotes and runs the rest as it is.
    return Run(cmd.c_str(), Widened("cmd.exe /d /s /c \"" + commandLine + "\"", CP_ACP), nullptr);
}

bool UnderWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string WindowsPath(const std::string& path)
{
    if (path.empty() || path[0] != '/') {
        char full[MAX_PATH + 1];
        const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
        return length == 0 || length > MAX_PATH ? path : std::string(full, length);
    }
    std::string windows = "Z:" + path;
    for (char& c : windows) {
        if (c == '/') {
            c = '\\';
        }
    }
    return windows;
}

std::string OwnFolder()
{
    char path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

double MillisecondsNow()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    (void)QueryPerformanceFrequency(&frequency);
    (void)QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}
