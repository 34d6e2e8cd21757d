#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Running a program as a Windows caller does, and what it can see of it.

// A wall-clock reading in one comparable number, yyyymmddhhmmss.
using Stamp = unsigned long long;
Stamp LocalStamp();

struct ProgramRun
{
    bool started = false;
    DWORD startError = 0;
    DWORD exitCode = 0;
    std::string out;
    std::string err;
    Stamp before = 0; // the second the run began in
    Stamp after = 0;
    DWORD milliseconds = 0;
    // Starts Wine's loader failed before the program ran, made again.
    int restarts = 0;
};

// The text, in the code page given, as UTF-16.
std::wstring Widened(const std::string& text, UINT codePage);

// One argument as the C runtime splits a command line back: quoted, with its
// quotes and the backslashes before them escaped.
std::string QuoteArgument(const std::string& argument);

// Starts the program with the arguments, each quoted, in the folder (this
// program's current one if empty), and waits for it to end. The arguments
// are in the code page given: the ANSI one, or CP_UTF8 for names it lacks. Standard output
// and standard error go to files of their own: a pipe's write end,
// inherited by a program started at the same moment from another thread,
// would hold that pipe open long after this one ended. Every program the
// suite starts runs in one job, which ends them all when the suite ends.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder = {}, UINT codePage = CP_ACP);

// Starts the program with the command line exactly as given, in UTF-16,
// whether or not it is well-formed: as an agent hands CreateProcessW what
// it was given.
ProgramRun RunProgramWithCommandLine(const std::string& program, const std::wstring& commandLine);

// Runs a command line through cmd.exe /c, as a monitoring agent runs a script.
ProgramRun RunCmd(const std::string& commandLine);

// Wine's ntdll exports wine_get_version; Windows' does not.
bool UnderWine();

// The performance counter in milliseconds, for timing runs.
double MillisecondsNow();

// A path handed over from Linux (/work/...) as Wine shows it (Z:\work\...);
// any other path made absolute.
std::string WindowsPath(const std::string& path);

// The folder this program lies in, with its trailing backslash.
std::string OwnFolder();
