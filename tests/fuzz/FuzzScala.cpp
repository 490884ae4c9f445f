// Fuzz target for Scala scale files: each input is "Fuzz.scl", played without a mapping. The tuning
// the instrument plays must be what the scale reader gives (equal temperament for a file it refuses),
// every factor finite, the output finite and below +24 dBFS.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "FuzzScalaSupport.h"

namespace {

qrv::VstSynth* synth = nullptr;
std::string scalePath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string data;
    synth = fuzz::makeScalaSynth(data);
    scalePath = data + "Scale/Fuzz.scl";
    if (const std::string seeds = fuzz::seedFolder(); !seeds.empty()) {
        const char* const texts[] = {
            ("! meanquar.scl\n!\n1/4-comma meantone\n 12\n!\n 76.04900\n 193.15686\n 310.26471\n 5/4\n 503.42157\n"
             " 579.47057\n 696.57843\n 25/16\n 889.73529\n 1006.84314\n 1082.89214\n 2/1\n"),
            "Rast\n7\n9/8\n27/22\n4/3\n3/2\n27/16\n11/6\n2/1\n",
            "wide\n2\n-24000.0\n24000.0\n",
            "\r\n0\r\n",
            "big\n1\n2147483647/1\n",
        };
        for (std::size_t i = 0; i < std::size(texts); ++i)
            fuzz::writeFile(seeds + "/scala-" + std::to_string(i), texts[i], std::strlen(texts[i]));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::writeFile(scalePath, data, size);
    fuzz::expectScalaTuning(*synth, std::string(reinterpret_cast<const char*>(data), size), nullptr);
    return 0;
}
