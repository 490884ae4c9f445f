// Fuzz target for SysEx messages: each input is one message as a host hands it over. Read by the MIDI
// Tuning Standard reader it either changes nothing or leaves every key a finite positive factor; sent
// through processEvents while notes sound, every rendered sample stays finite and below +24 dBFS.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tuning/MtsTuning.h"

namespace {

qrv::VstSynth* synth = nullptr;

std::vector<std::uint8_t> bulkDumpSeed()
{
    std::vector<std::uint8_t> m = {0xF0, 0x7E, 0x7F, 0x08, 0x01, 0x00};
    m.insert(m.end(), 16, ' ');
    for (int key = 0; key < 128; ++key)
        m.insert(m.end(), {static_cast<std::uint8_t>(key), 0x20, 0x00});
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < m.size(); ++i)
        sum ^= m[i];
    m.push_back(sum & 0x7F);
    m.push_back(0xF7);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    os::setMessageHook(&fuzz::countMessage, nullptr);
    fuzz::makeDataFolder();
    synth = fuzz::makeSynth().release();
    if (const std::string seeds = fuzz::seedFolder(); !seeds.empty()) {
        const std::vector<std::vector<std::uint8_t>> messages = {
            bulkDumpSeed(),
            {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x02, 60, 60, 0x40, 0x00, 127, 127, 0x7F, 0x7E, 0xF7},
            {0xF0, 0x7E, 0x00, 0x08, 0x07, 0x01, 0x02, 0x01, 0, 0, 0, 1, 0xF7},
            {0xF0, 0x7F, 0x7F, 0x08, 0x08, 0x03, 0x7F, 0x7F, 0, 127, 64, 64, 64, 64, 64, 64, 64, 64, 64, 1, 0xF7},
            {0xF0, 0x7E, 0x7F, 0x08, 0x09, 0x00, 0x00, 0x01, 0, 0, 127, 127, 64, 0, 64, 0, 64, 0, 64, 0, 64, 0, 64,
             0, 64, 0, 64, 0, 64, 0, 64, 0, 64, 0, 0xF7},
        };
        for (std::size_t i = 0; i < messages.size(); ++i)
            fuzz::writeFile(seeds + "/sysex-" + std::to_string(i), messages[i].data(), messages[i].size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tuning::MtsTuning mts;
    const tuning::TuningTable before;
    const auto change = mts.receive(data, size, before, 0);
    FUZZ_EXPECT(mts.inForce(0) == (change != tuning::MtsTuning::Change::None));
    for (float factor : mts.table().factors)
        FUZZ_EXPECT(std::isfinite(factor) && factor > 0.0f);

    // Through the host's door, between notes that sound before and after it.
    std::vector<std::uint8_t> bytes(data, data + size);  // the host's copy, as long as the block
    vst::VstMidiSysexEvent sysex{};
    sysex.type = vst::kVstSysExType;
    sysex.byteSize = sizeof sysex;
    sysex.deltaFrames = 10;
    sysex.dumpBytes = static_cast<vst::int32>(size);
    sysex.sysexDump = reinterpret_cast<char*>(bytes.data());
    test::EventBlock block{test::midiEvent(0, 0x90, 62, 100)};
    block.addForeign(reinterpret_cast<vst::VstEvent*>(&sysex));
    block.add(test::midiEvent(20, 0x90, 69, 100));
    std::vector<float> left(fuzz::kBlock), right(fuzz::kBlock);
    float* outputs[] = {left.data(), right.data()};
    synth->processEvents(block.list());
    synth->processReplacing(nullptr, outputs, fuzz::kBlock);
    for (int i = 0; i < fuzz::kBlock; ++i)
        FUZZ_EXPECT(std::isfinite(left[i]) && std::isfinite(right[i]) && std::fabs(left[i]) < fuzz::kLoudest &&
                    std::fabs(right[i]) < fuzz::kLoudest);
    fuzz::expectSafeOutput(*synth);
    synth->setProgram(0);  // the next input starts from the program's own tuning
    return 0;
}
