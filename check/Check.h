#pragma once

#include "check/Judge.h"
#include "check/Read.h"
#include "check/Record.h"
#include "check/Request.h"

#include <cstddef>

// The check, one context handed down its stages, each taking what the one
// before it made and none reaching back: Select (check/Select.h) makes the
// records and says what each needs read; Read (check/Read.h) fills them on
// a pool of connections; Judge (check/Judge.h) levels them; the answer
// (check/Answer.h, or check/List.h for --list) words them. It may live in
// static storage: it holds every record a check can make.
struct CheckContext
{
    CheckRequest request;
    Rule rule; // made before the check begins, then only read
    Selection selection;
    Pool pool;
    Judgement judgements[MostRecords];
    std::size_t order[MostRecords];
    InFlight inFlight[MostConnections];
};

// Makes the context ready for a check of `request`: empty, and the rule
// made, with this computer's uptime and time where the check is about it
// (the boot grace runs from the computer's start, and --min-uptime from a
// process's, which only it can tell).
// `connections` bounds the pool (0 for its own bound).
void BeginCheck(CheckContext& check, const CheckRequest& request, std::size_t connections = 0);

// Connect, select, read: every call the answer needs, and no other. The
// handles opened stay open, for the system to close when the process
// ends: no close comes before the answer, and one that hangs cannot turn a
// settled answer into a timeout. It runs on a thread of its own in
// check_brindlepost.exe; a timeout's answer judges what is whole then.
void RunCheck(CheckContext& check);

// The records whole so far, judged: all of them once RunCheck has
// returned, those finished when the time is up, with the calls still in
// flight. Made by one thread at a time: the one that answers.
Judged JudgeCheck(CheckContext& check, double seconds);
