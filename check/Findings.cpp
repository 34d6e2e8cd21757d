/*
 * Holds one check's results in static storage, so that one thread can fill it while another takes
 * a snapshot. Plain data becomes visible through an atomic written after it: Published for the
 * records, a flag each for the whole failure and the uptime. BeginFindings must run before either
 * side uses the store, and CurrentFindings reads each of these atomics before the data it guards.
 */
#include "check/Findings.h"

#include "check/Capacity.h"
#include "check/PluginControl.h"
#include "check/Text.h"
#include "probe/Probe.h"

#include <atomic>
#include <cstring>
#include <initializer_list>

namespace
{

// The names a service line needs, kept from the listing's buffer, which the
// next call reuses, and the system's words for errors.
char NameBytes[ListedNameBytes];
std::size_t NameBytesUsed = 0;

ServiceResult Results[MostArguments > MostListedServices ? MostArguments : MostListedServices];
// Records below this index are complete; a reader must not look beyond it.
std::atomic<std::size_t> Published{0};

std::atomic<unsigned> Running{0};
std::atomic<unsigned> NotRunning{0};
std::atomic<unsigned> Excused{0};
std::atomic<unsigned> Excluded{0};
std::atomic<unsigned> UnknownCount{0};
std::atomic<unsigned> PerUser{0};
std::atomic<unsigned> Unlisted{0};
std::atomic<unsigned> AtLevel[4] = {};

// Each written once, before the flag that says it was.
std::atomic<bool> Failed{false};
Failure WholeFailure = {};
std::atomic<bool> UptimeRead{false};
Uptime ComputerUptime = {};

std::atomic<PendingCall> Pending{PendingCall::Connecting};
std::atomic<const char*> PendingName{nullptr};

// The check's start on the performance counter, for its duration.
LARGE_INTEGER CounterAtStart = {};
LARGE_INTEGER Frequency = {};

void Count(const ServiceResult& result)
{
    ++AtLevel[static_cast<int>(result.level)];
    // Besides the level, exactly one of four counters moves. A stopped service excused at Ok
    // raises that level and Excused, not NotRunning.
    if (!result.checked) {
        ++UnknownCount;
    } else if (result.excuse != Excuse::None) {
        ++Excused;
    } else {
        ++(VerdictFor(result.currentState) == Verdict::Active ? Running : NotRunning);
    }
}

} // namespace

void BeginFindings()
{
    (void)ServiceControl::QueryPerformanceFrequency(&Frequency);
    (void)ServiceControl::QueryPerformanceCounter(&CounterAtStart);
    // Pointers from earlier Kept calls end their use here, since the next name is written over the
    // first.
    NameBytesUsed = 0;
    Published.store(0);
    for (std::atomic<unsigned>* count :
         {&Running, &NotRunning, &Excused, &Excluded, &UnknownCount, &PerUser, &Unlisted,
          &AtLevel[0], &AtLevel[1], &AtLevel[2], &AtLevel[3]}) {
        count->store(0);
    }
    Failed.store(false);
    WholeFailure = Failure{};
    ComputerUptime = Uptime{};
    UptimeRead.store(false);
    Note(PendingCall::Connecting, nullptr);
}

void Note(PendingCall call, const char* name)
{
    // The name goes first, so a reader that loads in the opposite order and sees the new call
    // cannot pair it with the previous name. Only the pointer is stored.
    PendingName.store(name);
    Pending.store(call);
}

const char* Kept(const WCHAR* text)
{
    char* at = NameBytes + NameBytesUsed;
    if (!ToUtf8(text, at, sizeof NameBytes - NameBytesUsed)) {
        return nullptr;
    }
    // Counts the NUL: after "Spooler" the next name starts 8 bytes on. A failed conversion moves
    // nothing.
    NameBytesUsed += std::strlen(at) + 1;
    return at;
}

void Publish(const ServiceResult& result, bool listable)
{
    if (!listable) {
        ++Unlisted;
        Count(result);
        return;
    }
    const std::size_t at = Published.load();
    Results[at] = result;
    // Counted before Published moves, so the tally already covers each record a reader can see.
    Count(result);
    Published.store(at + 1);
}

std::size_t PublishedCount()
{
    return Published.load();
}

void CountRunning(Level level)
{
    ++Running;
    ++AtLevel[static_cast<int>(level)];
}

void CountPerUser()
{
    // Touches no level, so per-user services do not affect WorstLevel.
    ++PerUser;
}

void CountExcluded()
{
    ++Excluded;
}

void FailWhole(const Failure& failure)
{
    WholeFailure = failure;
    Failed.store(true);
}

void NoteUptime(Uptime uptime)
{
    ComputerUptime = uptime;
    UptimeRead.store(true);
}

Uptime UptimeOfTheComputer()
{
    return UptimeRead.load() ? ComputerUptime : Uptime{};
}

Findings CurrentFindings()
{
    Findings findings = {};
    findings.count = Published.load();
    findings.results = Results;
    findings.tally = Tally{Running.load(),
                           NotRunning.load(),
                           Excused.load(),
                           Excluded.load(),
                           UnknownCount.load(),
                           PerUser.load(),
                           Unlisted.load(),
                           {AtLevel[0].load(), AtLevel[1].load(), AtLevel[2].load(),
                            AtLevel[3].load()}};
    findings.failed = Failed.load();
    if (findings.failed) {
        findings.failure = WholeFailure;
    }
    findings.uptime = UptimeOfTheComputer();
    findings.pending = Pending.load();
    findings.pendingName = PendingName.load();
    // 25,000,000 ticks at 10,000,000 per second give 2.5; a zero frequency, as before
    // BeginFindings, gives 0.0.
    LARGE_INTEGER now = {};
    (void)ServiceControl::QueryPerformanceCounter(&now);
    // NOLINTBEGIN(cppcoreguidelines-pro-type-union-access): the platform's LARGE_INTEGER
    findings.seconds = Frequency.QuadPart > 0
                           ? static_cast<double>(now.QuadPart - CounterAtStart.QuadPart) /
                                 static_cast<double>(Frequency.QuadPart)
                           : 0.0;
    // NOLINTEND(cppcoreguidelines-pro-type-union-access)
    return findings;
}

Level WorstLevel(const Tally& tally)
{
    // An empty tally stays Ok, and a failure of the whole check does not show here. Worse does the
    // ranking, not the index.
    Level worst = Level::Ok;
    for (int level = 0; level < 4; ++level) {
        if (tally.atLevel[level] > 0) {
            worst = Worse(worst, static_cast<Level>(level));
        }
    }
    return worst;
}
