#include "tests/e2e/Process.h"

#include <cstdio>

namespace
{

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

ProgramRun Run(const char* program, const std::string& line)
{
    // CreateProcessA may write into the command line it is given.
    std::string commandLine = line;
    ProgramRun run;
    HANDLE out = OutputFile();
    HANDLE err = OutputFile();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    run.before = LocalStamp();
    const DWORD began = GetTickCount();
    if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
        CreateProcessA(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process) != FALSE) {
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

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string commandLine = QuoteArgument(program);
    for (const std::string& argument : arguments) {
        commandLine += " " + QuoteArgument(argument);
    }
    return Run(program.c_str(), commandLine);
}

ProgramRun RunCmd(const std::string& commandLine)
{
    char system[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryA(system, sizeof system);
    const std::string cmd = std::string(system, length) + "\\cmd.exe";
    // With /s, cmd.exe strips the outer quotes and runs the rest as it is.
    return Run(cmd.c_str(), "cmd.exe /d /s /c \"" + commandLine + "\"");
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
