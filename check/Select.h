#pragma once

#include "check/Judge.h"
#include "check/Record.h"
#include "check/Request.h"

// The selection: the names given, --include and --automatic (or --list)
// become one list of records, each saying what the reads must fetch of it.
// Select decides that, alone, from the arguments and the rule: what the
// judgement of a record depends on is read, and nothing for the wording of
// the answer.

// An empty selection, for a new check.
void BeginSelection(Selection& selection);

// A record for each name, published before any call, so that a timeout
// while connecting answers for each of them.
void SelectNames(Selection& selection, const CheckRequest& request, const Rule& rule);

// From the listing: a record for each service that --include, --automatic
// or --list takes, and one for each --include pattern that matched none;
// then the selection is whole. False, with the whole check failed, when
// the listing failed.
bool SelectListed(Selection& selection, const CheckRequest& request, const Rule& rule,
                  const ServiceListing& listing);

// The names alone were the selection: it is whole.
void SelectionWhole(Selection& selection);
