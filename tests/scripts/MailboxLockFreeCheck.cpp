// Compiled for 32-bit Windows by the test suite: the mailbox's values and marks stay lock-free
// there too (its static assertions fire otherwise).
#include <cstdint>

#include "platform/gui/ParameterMailbox.h"

template class gui::ParameterMailbox<61, float>;
template class gui::ParameterMailbox<61, int32_t>;
