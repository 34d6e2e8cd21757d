#pragma once

// The whole run short of ending the process: the argument rule, then the
// usage text or one probe. Returns the exit status.
int RunCommand(int argc, char* argv[]);
