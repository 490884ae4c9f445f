// Reads the readable source of the factory bank: one line per program, in program order.
//
//   name | sound-set code | scale name | values
//
// Values are "Parameter Name = number" items separated by ';' for the parameters that differ from
// their defaults (names as the parameters are named, blanks compared loosely; "#33 = 0.5" names a
// parameter by index). Lines starting with '#' and blank lines are ignored.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "plugin/Bank.h"

namespace bankc {

using FactoryPrograms = std::array<qrv::ProgramRecord, qrv::kNumPrograms>;

/// Fills programs from the source text; false with a message naming the line on any fault.
bool parseFactoryBank(std::string_view text, FactoryPrograms& programs, std::string& error);

}  // namespace bankc
