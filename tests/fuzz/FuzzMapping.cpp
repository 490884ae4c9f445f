// Fuzz target for keyboard mappings: each input is "Fuzz.kbm", beside a twelve-note just scale
// "Fuzz.scl". The tuning the instrument plays must be what the readers give (equal temperament for
// a mapping they refuse), every factor finite, the output finite and below +24 dBFS.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "FuzzScalaSupport.h"

namespace {

qrv::VstSynth* synth = nullptr;
std::string mappingPath;
const std::string kScale = "Just\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string data;
    synth = fuzz::makeScalaSynth(data);
    fuzz::writeFile(data + "Scale/Fuzz.scl", kScale.data(), kScale.size());
    mappingPath = data + "Scale/Fuzz.kbm";
    if (const std::string seeds = fuzz::seedFolder(); !seeds.empty()) {
        const char* const texts[] = {
            "! white keys\n12\n0\n127\n60\n69\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n",
            "0\n0\n127\n60\n60\n261.625565\n0\n",
            "3\n20\n100\n64\n64\n25000.0\n4096\n0\n16384\n2\n",
            "12\n0\n127\n0\n127\n1.0\n0\n",
        };
        for (std::size_t i = 0; i < std::size(texts); ++i)
            fuzz::writeFile(seeds + "/mapping-" + std::to_string(i), texts[i], std::strlen(texts[i]));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::writeFile(mappingPath, data, size);
    const std::string mapping(reinterpret_cast<const char*>(data), size);
    fuzz::expectScalaTuning(*synth, kScale, &mapping);
    return 0;
}
