// The values qrv-render lets --param give each parameter: 0..1 for any plug-in, and for Ombrelin-QRV
// the whole-number codes some of its parameters take instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace render {

/// What a parameter accepts: the fractions 0..1, whole numbers low..high, or both.
struct ParameterRange {
    bool fraction = true;  // any number 0..1
    bool whole = false;    // whole numbers low..high
    int low = 0;
    int high = 0;
    const char* meaning = "";  // what the whole numbers stand for, for messages

    bool accepts(double value) const;
    /// "a number 0..1", "a whole number 2..5 (the deviation codes: 2 none, 3 low, 4 medium, 5 high)", ...
    std::string describe() const;
};

/// The range of parameter index of a plug-in with that unique ID.
ParameterRange parameterRange(std::int32_t uniqueId, int index);

}  // namespace render
