#pragma once

#include <windows.h>

#include <cstddef>
#include <initializer_list>
#include <string>

// The fixture services (tests/service) in the service manager of this
// machine: registered under key names that begin with FixturePrefix, driven
// through their command value, read back through the manager itself.

constexpr char FixturePrefix[] = "BrindlepostE2E";

// SC_MANAGER_CREATE_SERVICE on the local manager: ERROR_SUCCESS, or the code
// that refused it (ERROR_ACCESS_DENIED for a caller who is not an
// administrator).
DWORD CheckServiceRights();

// Registers fixture_service.exe (beside this program, or in ..\tests) under the key
// and display name (in the code page given: CP_UTF8 for a name the ANSI code
// page lacks); stopped, started on demand. ERROR_SUCCESS or the code of the
// refusal.
DWORD RegisterFixture(const std::string& key, const std::string& display, UINT codePage = CP_ACP);

// The same without a display name (Windows then shows the key name, Wine 8
// lists none).
DWORD RegisterFixtureWithoutDisplayName(const std::string& key);

// The same with the display name as UTF-16 (nullptr for none), and the
// fixture's command line padded with an argument of its own to
// binaryLength characters (0: as it is), which the fixture ignores.
DWORD RegisterFixtureAs(const std::string& key, const wchar_t* display,
                        std::size_t binaryLength = 0);

// Sets the start type (SERVICE_AUTO_START, say): ERROR_SUCCESS or the code
// ChangeServiceConfig failed with.
DWORD SetStartType(const std::string& key, DWORD startType);

// Stops the service if it runs and waits for its process to end (ending it
// if it will not), deletes it and waits until the manager no longer knows
// it. ERROR_SUCCESS, also when it was not there, or the code that stopped it.
DWORD RemoveFixture(const std::string& key);

// A service never started, under a key given in UTF-16: one outside the
// ANSI code page, or one that differs from another only in case. Unlike
// RegisterFixture, ERROR_SERVICE_EXISTS comes back as it is, rather than
// the other service being taken for a leftover and removed. `arguments`
// follow the fixture's command line (which need only be one) as given;
// `account` is the one it is to run as (nullptr: the manager's default).
DWORD RegisterStoppedFixtureW(const std::wstring& key, const std::wstring& display,
                              const std::wstring& arguments = L"", const wchar_t* account = nullptr);

// The command line RegisterStoppedFixtureW registers with those arguments.
std::wstring StoppedFixtureCommandLine(const std::wstring& arguments);

// Deletes such a service and waits until the manager no longer knows it.
// ERROR_SUCCESS, also when it was not there.
DWORD RemoveStoppedFixtureW(const std::wstring& key);

// Every service whose key begins with FixturePrefix: what an interrupted run
// left, or what this one registered. Returns how many there were.
int RemoveAllFixtures();

// Sets the word the fixture applies next (a state, "flip" or "stop"), and
// returns the command as the fixture will echo it.
std::string Command(const std::string& key, const std::string& word);

// Starts the service with a first word to apply: ERROR_SUCCESS, or the code
// StartService failed with.
DWORD StartFixture(const std::string& key, const std::string& word);

// Reads the state as the manager reports it; false when it cannot.
bool QueryState(const std::string& key, DWORD& state);

// Waits up to 20 s for one of the states.
bool WaitForState(const std::string& key, std::initializer_list<DWORD> states);

// The id of the service's process and when that process started (UTC, in
// 100 ns units since 1601), read from the manager and from the process
// itself; false when either cannot be read.
bool QueryProcess(const std::string& key, DWORD& processId, ULONGLONG& created);

// Stops a running fixture with its "stop" command and waits for its
// process to end: ERROR_SUCCESS, or WAIT_TIMEOUT when it never stopped.
DWORD StopFixture(const std::string& key);

// Stops it so, then starts it again with a first word to apply, as a
// service's recovery restarts it: ERROR_SUCCESS, or the code that stopped it.
DWORD RestartFixture(const std::string& key, const std::string& word);

// Sets the word and waits up to 20 s for the fixture to say it applied it.
// Returns what SetServiceStatus gave it: ERROR_SUCCESS when the manager took
// the state, its refusal otherwise, WAIT_TIMEOUT when the fixture never said.
DWORD Apply(const std::string& key, const std::string& word);
