// The crash-dump filter: on a fatal signal, a crash report named
// "%m-%d %H-%M-%S.dmp" (local time) in "Dump/" under the data folder.
#pragma once

#include "platform/CrashHandler.h"

// Always 1: the process then ends.
long CrashDumpFilter(const platform::CrashInfo* info);

// Installs CrashDumpFilter for the process; the dump folder and version are
// taken now, since the filter may not allocate.
bool InstallCrashDumpFilter();
