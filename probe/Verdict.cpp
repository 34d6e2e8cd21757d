#include "probe/Probe.h"

// A file of its own: the plugin shares the verdict, and linking it must not
// bring in the probe, whose 8-bit calls the plugin would then import.

// Every pending state and a paused service are not active; a running one is,
// and so is a state outside the documented range, which callers may already
// rely on.
Verdict VerdictFor(DWORD currentState)
{
    switch (currentState) {
    case SERVICE_RUNNING:
        return Verdict::Active;
    case SERVICE_STOPPED:
    case SERVICE_START_PENDING:
    case SERVICE_STOP_PENDING:
    case SERVICE_CONTINUE_PENDING:
    case SERVICE_PAUSE_PENDING:
    case SERVICE_PAUSED:
        return Verdict::NotActive;
    default: // 0, or 8 and above
        return Verdict::Active;
    }
}
