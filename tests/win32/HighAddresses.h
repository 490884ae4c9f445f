// Runs a 64-bit check program with its memory above 4 GB, where a 64-bit Windows with high-entropy
// address randomisation puts heaps and stacks. Wine keeps them below 4 GB, so there a pointer cut
// to 32 bits on its way between host and plug-in (a dispatcher value or return, a window's user
// data, a timer's or a callback's argument) would still work and no check would see it.
//
// Before the checks, every free range of addresses below 4 GB is reserved, the C heap is used up
// below 4 GB (those blocks stay allocated until the program ends), and the checks run on a new
// thread, whose stack then comes from above. In a 32-bit program the checks just run.
// Call once, from main, before anything else starts a thread.
#pragma once

#include <string>

namespace win32checks {

/// Runs body(argc, argv) as said above and returns what it returns.
int runAboveFourGigabytes(int (*body)(int, char**), int argc, char** argv);

/// Whether an address is at or above 4 GB.
bool aboveFourGigabytes(const void* address);

/// A check's text for a 64-bit program: whether a new heap block and a local variable of the
/// calling thread lie above 4 GB, and where; empty in a 32-bit program. ok is set to the outcome.
std::string describeAddresses(bool& ok);

}  // namespace win32checks
