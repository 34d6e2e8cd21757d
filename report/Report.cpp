#include "report/Report.h"

#include "report/LocalClock.h"

#include <cstddef>
#include <cstdio>

namespace
{

// The names from the command line go in only through the %s conversions:
// they may hold "%" and must never act as a format.
constexpr char ActiveLineFormat[] = BRINDLEPOST_TIMESTAMP BRINDLEPOST_ACTIVE "\n";
constexpr char NotActiveLineFormat[] = BRINDLEPOST_TIMESTAMP BRINDLEPOST_NOT_ACTIVE "\n";
constexpr char TimestampFormat[] = BRINDLEPOST_TIMESTAMP;

constexpr char FailureHeadline[] = "Brindlepost is failed.\n";
// The two parentheses close the one opened by the step label and the one
// opened by the description.
constexpr char ErrorCodeFormat[] = "%d))\n";

constexpr char OpenManagerLabel[] = "OpenSCManager Error(";
constexpr char ResolveKeyNameLabel[] = "GetServiceKeyName(";
constexpr char OpenServiceLabel[] = "OpenService Error(";

constexpr char ServiceAccessDenied[] =
    "The specified service control manager database handle does not have access to the service(";
constexpr char InvalidHandle[] = "The specified handle is invalid(";

struct ErrorDescription
{
    DWORD code;
    const char* text;
};

constexpr ErrorDescription OpenManagerDescriptions[] = {
    {ERROR_ACCESS_DENIED, "The requested access was denied("},
    {ERROR_INVALID_PARAMETER, "A specified parameter is invalid("},
    {ERROR_DATABASE_DOES_NOT_EXIST, "The specified database does not exist("},
};

// Shared by the key-name lookup and the opening of the service.
constexpr ErrorDescription ServiceDescriptions[] = {
    {ERROR_ACCESS_DENIED, ServiceAccessDenied},
    {ERROR_INVALID_HANDLE, InvalidHandle},
    {ERROR_INVALID_NAME, "The specified service name is invalid("},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist("},
};

constexpr ErrorDescription QueryDescriptions[] = {
    {ERROR_ACCESS_DENIED, ServiceAccessDenied},
    {ERROR_INVALID_HANDLE, InvalidHandle},
};

template <std::size_t Count>
const char* Describe(const ErrorDescription (&table)[Count], DWORD errorCode)
{
    for (const ErrorDescription& row : table) {
        if (row.code == errorCode) {
            return row.text;
        }
    }
    return UnknownError;
}

} // namespace

const char UnknownError[] = "Unknown Error(";

// A code is looked up only in its own step's table; elsewhere it is unknown.
const char* DescribeError(ProbeStep step, DWORD errorCode)
{
    switch (step) {
    case ProbeStep::OpenManager:
        return Describe(OpenManagerDescriptions, errorCode);
    case ProbeStep::ResolveKeyName:
    case ProbeStep::OpenService:
        return Describe(ServiceDescriptions, errorCode);
    case ProbeStep::QueryStatus:
        return Describe(QueryDescriptions, errorCode);
    }
    return UnknownError;
}

// The status query has no label of its own: it shares the open's.
const char* StepLabel(ProbeStep step)
{
    switch (step) {
    case ProbeStep::OpenManager:
        return OpenManagerLabel;
    case ProbeStep::ResolveKeyName:
        return ResolveKeyNameLabel;
    case ProbeStep::OpenService:
    case ProbeStep::QueryStatus:
        return OpenServiceLabel;
    }
    return OpenServiceLabel;
}

// What a write returns is not looked at: the exit status is the probe's
// alone. Standard output is in text mode, so each "\n" reaches a file or
// pipe as CR LF on Windows.
void WriteResultLine(const char* computerName, const char* serviceName, Verdict verdict)
{
    SYSTEMTIME now = {};
    LocalClock::GetLocalTime(&now);
    if (verdict == Verdict::Active) {
        (void)std::printf(ActiveLineFormat, now.wYear, now.wMonth, now.wDay, now.wHour,
                          now.wMinute, now.wSecond, computerName, serviceName);
    } else {
        (void)std::printf(NotActiveLineFormat, now.wYear, now.wMonth, now.wDay, now.wHour,
                          now.wMinute, now.wSecond, computerName, serviceName);
    }
}

void WriteFailureReport(ProbeStep step, DWORD errorCode)
{
    (void)std::printf("%s", FailureHeadline);
    SYSTEMTIME now = {};
    LocalClock::GetLocalTime(&now);
    (void)std::printf(TimestampFormat, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                      now.wSecond);
    (void)std::printf("%s", StepLabel(step));
    (void)std::printf("%s", DescribeError(step, errorCode));
    // The platform's code is unsigned; it is shown in signed decimal, so a
    // code with the top bit set comes out negative.
    (void)std::printf(ErrorCodeFormat, static_cast<int>(errorCode));
}
