// A library header that uses a window system: the layer check must name it.
#include <X11/Xlib.h>
#include "dsp/Flush.h"
