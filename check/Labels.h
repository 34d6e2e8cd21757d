#pragma once

#include "check/Judge.h"
#include "check/Output.h"

#include <cstddef>

// --per-service: a performance-data label per service counted, its key
// name as the platform spells it, valued by its state as the platform
// numbers it (1 stopped to 7 paused). A label is in single quotes, and may
// hold neither a quote nor "=", which engines do not undo when doubled:
// they are shown as look-alikes, and the rest as a name on the first line
// is shown. Labels are unique in any case after every substitution: of
// labels the same, all but the first are numbered ("#2"), past any label
// that already holds that number. A service not read (a call failed, or
// the time ran out) gets no label of its own: those are counted in one
// label, NotReadLabel. Labels are left out whole, never cut, past the room
// for them, and counted.

constexpr char NotReadLabel[] = "(not read)";
// The room for the labels, a line of its own in the answer.
constexpr std::size_t LabelBytes = std::size_t{512} * 1024;

struct Labels
{
    const char* text; // " 'A'=4 'B'=1 ...", each label after a space; "" for none
    std::size_t count;
    unsigned leftOut;
};

// The labels of the judged records, in the order of their labels in any
// case, in room that lasts until the next call.
Labels MakeLabels(const Judged& judged);
