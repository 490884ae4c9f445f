// Fuzz target for the default bank file. The first two input bytes give an offset; the rest is laid
// over a good bank image there, so that most inputs are a bank damaged in a few places (bit 15 of the
// offset set: the rest is the whole file as it stands). Whatever the file holds, loading it leaves a
// state that a fresh instance takes back whole (the file's or the factory bank, with at most one
// message), and the output stays finite and below +24 dBFS.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"

namespace {

qrv::VstSynth* synth = nullptr;
qrv::VstSynth* fresh = nullptr;
std::string bankPath;
qrv::BankImage good;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    os::setMessageHook(&fuzz::countMessage, nullptr);
    bankPath = fuzz::makeDataFolder() + "Default.bnk";
    synth = fuzz::makeSynth().release();
    fresh = fuzz::makeSynth().release();
    // A bank as a user saves it: the factory programs, a learned controller, another volume type.
    qrv::snapshotBank(synth->bank(), good);
    good.parameters[qrv::param::Volume].learnedController = 7;
    good.parameters[qrv::param::VolumeType].value = 2.0f;
    if (const std::string seeds = fuzz::seedFolder(); !seeds.empty()) {
        std::vector<std::uint8_t> whole{0, 0x80};
        const auto* image = reinterpret_cast<const std::uint8_t*>(&good);
        whole.insert(whole.end(), image, image + sizeof good);
        fuzz::writeFile(seeds + "/whole-bank", whole.data(), whole.size());
        // Damage in the records, in a program's names and in its values.
        const std::uint8_t records[] = {8, 1, 0x2C, 1};
        const std::uint8_t names[] = {0x04, 0x08, 'n', 'n', 'n', 'n'};
        const std::uint8_t values[] = {0x44, 0x08, 0, 0, 0xC0, 0x7F};
        fuzz::writeFile(seeds + "/records", records, sizeof records);
        fuzz::writeFile(seeds + "/names", names, sizeof names);
        fuzz::writeFile(seeds + "/values", values, sizeof values);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const unsigned offset = data[0] | (data[1] & 0x7F) << 8;
    std::vector<std::uint8_t> file;
    if (data[1] & 0x80) {
        file.assign(data + 2, data + size);
    } else {
        const auto* image = reinterpret_cast<const std::uint8_t*>(&good);
        file.assign(image, image + sizeof good);
        for (std::size_t i = 2; i < size && offset + i - 2 < file.size(); ++i)
            file[offset + i - 2] = data[i];
    }
    fuzz::writeFile(bankPath, file.data(), file.size());
    fuzz::messagesShown = 0;
    synth->loadDefaultBank();
    FUZZ_EXPECT(fuzz::messagesShown <= 1);
    fuzz::expectRestorable(*synth, *fresh);
    fuzz::expectSafeOutput(*synth);
    return 0;
}
