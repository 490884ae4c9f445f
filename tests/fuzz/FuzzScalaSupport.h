// What the Scala fuzz targets share: an instrument whose program 0 plays the scale "Fuzz.scl" of
// the scale folder, read again at every program choice, and the check that the tuning it plays is
// the one the file readers give.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tuning/ScalaFile.h"

namespace fuzz {

/// An instrument (made before the file exists, so that the file is read at every choice) whose
/// program 0 plays "Fuzz.scl" rooted on D; the data folder comes back in dataFolder.
inline qrv::VstSynth* makeScalaSynth(std::string& dataFolder)
{
    os::setMessageHook(&countMessage, nullptr);
    dataFolder = makeDataFolder();
    qrv::VstSynth* synth = makeSynth().release();
    playScale(*synth, "Fuzz.scl", 2.0f);
    return synth;
}

/// Chooses program 0 again (which reads the files) and checks the tuning against the readers: the
/// keys of a scale and mapping that read, equal temperament otherwise; every factor finite and not
/// negative; the output safe.
inline void expectScalaTuning(qrv::VstSynth& synth, const std::string& scl, const std::string* kbm)
{
    synth.setProgram(0);
    tuning::TuningTable expected;
    tuning::ScalaScale scale;
    tuning::KeyMapping mapping;
    std::string error;
    if (tuning::readScala(scl, scale, error) && (!kbm || tuning::readMapping(*kbm, mapping, error)))
        expected = tuning::scalaKeys(scale, kbm ? &mapping : nullptr).table(2);
    const tuning::TuningTable played = synth.scales().table();
    FUZZ_EXPECT(std::memcmp(played.factors.data(), expected.factors.data(), sizeof played.factors) == 0);
    for (float factor : played.factors)
        FUZZ_EXPECT(std::isfinite(factor) && factor >= 0.0f);
    expectSafeOutput(synth);
}

}  // namespace fuzz
