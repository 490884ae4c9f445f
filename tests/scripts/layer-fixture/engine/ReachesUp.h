// An engine header that reaches up into the plug-in: the layer check must name it.
#include "plugin/Bank.h"
