// Fuzz target for scale files: each input is a scale file. Read from the file by the tuning object
// it must give what the text reader gives, every degree a finite number; played through the
// instrument on that scale the output stays finite and below +24 dBFS.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "FuzzSupport.h"

namespace {

qrv::VstSynth* synth = nullptr;
std::string scalePath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    os::setMessageHook(&fuzz::countMessage, nullptr);
    const std::string data = fuzz::makeDataFolder();
    scalePath = data + "Scale/Fuzz.txt";
    // Made after the scale list: a listed scale is read once, at construction; this one at every load.
    synth = fuzz::makeSynth().release();
    fuzz::writeFile(scalePath, "0\n", 2);
    fuzz::playScale(*synth, "Fuzz", 2.0f);  // rooted on D
    if (const std::string seeds = fuzz::seedFolder(); !seeds.empty()) {
        const char* const texts[] = {
            "0\n13.685\n-20\n31.5\n-13.7\n11.7\n-9.8\n1.955\n15.6\n-15.6\n17.6\n-11.7\n",
            "0\r\n50\r\n\r\n-50\t25 cents\n1e3\n-1e3\n!comment\n",
            "1e39\n-1e39\n1e-45\n-0\n+.5\n5.\n",
        };
        for (std::size_t i = 0; i < std::size(texts); ++i)
            fuzz::writeFile(seeds + "/scale-" + std::to_string(i), texts[i], std::strlen(texts[i]));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::writeFile(scalePath, data, size);
    synth->setProgram(0);  // reads the scale file again
    const auto expected =
        tuning::parseScaleText(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto offsets = synth->scales().tuningOffsets();
    FUZZ_EXPECT(std::memcmp(offsets.data(), expected.data(), sizeof offsets) == 0);
    for (int key = 0; key < 128; ++key)
        FUZZ_EXPECT(std::isfinite(synth->scales().tuningFactor(key)));
    fuzz::expectSafeOutput(*synth);
    return 0;
}
