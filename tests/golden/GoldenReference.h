// The stored reference render: a FLAC file of 24-bit samples under one power-of-two gain.
//
// The render is scaled by the power of two that brings its loudest sample just below full scale
// (exact in float), rounded to 24 bits and stored losslessly; the gain's exponent travels in the
// file's comment. Reading divides it out again, so the stored form differs from the render only by
// the rounding to 24 bits below the loudest sample: about -135 dB of it, far below the tolerance
// (qrv-golden --write-reference prints what it measures).
#pragma once

#include <filesystem>
#include <string>

#include "GoldenPerformance.h"

namespace golden {

/// Writes the render as the reference file; false with the reason in error.
bool writeReference(const std::filesystem::path& path, const Stereo& render, std::string& error);

/// The stored reference; empty with the reason in error when it cannot be read.
Stereo readReference(const std::filesystem::path& path, std::string& error);

}  // namespace golden
