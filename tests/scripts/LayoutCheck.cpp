// Compiled for 32-bit Windows by the layout test: the headers' static_asserts pin every record
// of the host interface and the bank for that target too.
#include "platform/vst/VstAbi.h"
#include "plugin/Bank.h"
#include "plugin/HostChunk.h"

static_assert(sizeof(void*) == 4, "this check is built for 32-bit x86");
