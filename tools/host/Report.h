// The report lines of qrv-host, one "key: value" line or table row each, to standard output.
#pragma once

#include "host/VstHost.h"

namespace host {

/// Name, vendor, product, versions, unique ID, category, flags, counts, pins and a few canDo answers.
void printProperties(Plugin& plugin);
/// Index, name, display text, label (each quoted, so blanks at the ends show) and value of every parameter.
void printParameters(Plugin& plugin);
/// Every program's index and name, the current one marked with *; the current program stays current.
void printPrograms(Plugin& plugin);
/// Whether chunks are declared, and the sizes of the bank and program chunks.
void printChunks(Plugin& plugin);

}  // namespace host
