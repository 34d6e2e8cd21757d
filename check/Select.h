#pragma once

#include "check/Check.h"

// The selection: the names given, --include and --automatic (or --list)
// become one list of records, one per service by key name, whatever
// selected it, each saying what the reads must fetch of it.

// A record for each name, to be resolved to its key name.
void SelectNames(const CheckRequest& request);

// Once the names are resolved: a name that resolved to the key of another
// name is the same service.
void MergeNames(const CheckRequest& request);

// The listing, and a record for each service it gives that --include,
// --automatic or --list takes (a name's record takes its state from the
// listing instead), and one for each --include pattern that matched none.
// False, with the whole check failed, when the services cannot be listed.
bool SelectListed(const CheckRequest& request, const Rule& rule);
