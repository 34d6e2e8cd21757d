#pragma once

#include "check/Answer.h"

// The platform call the check has made last, noted by check_brindlepost.exe's
// service-control adapters just before they make it, so that the thread
// that waits for the check can tell which one gave no answer.
PendingCall CallInFlight();
