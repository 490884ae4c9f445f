// Fuzz target for the host chunk (setChunk). The first input byte chooses: bit 0 a program chunk
// instead of a bank chunk, bit 1 the rest framed as a well-formed chunk of that kind (right size,
// checksum over what is there), so that the contents' checks are reached and not only the frame's.
// A refused chunk leaves the state byte for byte as it was; an accepted one gives a state that a
// fresh instance takes back whole; the output stays finite and below +24 dBFS either way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "plugin/HostChunk.h"

namespace {

qrv::VstSynth* synth = nullptr;
qrv::VstSynth* fresh = nullptr;

std::vector<std::byte> framed(bool isPreset, const std::uint8_t* data, std::size_t size)
{
    // The payload padded with zeros or cut to the size of its kind, then framed by the writer.
    std::vector<std::byte> payload(isPreset ? sizeof(qrv::ProgramRecord) : sizeof(qrv::BankImage) + 4);
    std::memcpy(payload.data(), data, std::min(size, payload.size()));
    std::vector<std::byte> out(qrv::chunk::kBankChunkSize);
    if (isPreset) {
        qrv::ProgramRecord program;
        std::memcpy(&program, payload.data(), sizeof program);
        out.resize(qrv::chunk::writeProgram(program, out));
    } else {
        auto bank = std::make_unique<qrv::BankImage>();
        std::memcpy(bank.get(), payload.data(), sizeof(qrv::BankImage));
        std::uint32_t current;
        std::memcpy(&current, payload.data() + sizeof(qrv::BankImage), sizeof current);
        out.resize(qrv::chunk::writeBank(*bank, static_cast<int>(current), out));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    os::setMessageHook(&fuzz::countMessage, nullptr);
    fuzz::makeDataFolder();
    synth = fuzz::makeSynth().release();
    fresh = fuzz::makeSynth().release();
    if (const std::string seeds = fuzz::seedFolder(); !seeds.empty()) {
        synth->setProgram(5);
        synth->setParameter(qrv::param::VolumeType, 0.0f);
        for (int mode : {0, 1, 2, 3}) {
            auto chunk = fuzz::chunkOf(*synth, mode & 1);
            std::vector<std::byte> seed{static_cast<std::byte>(mode)};
            // A framed seed holds the payload only.
            seed.insert(seed.end(), chunk.begin() + ((mode & 2) ? qrv::chunk::kHeaderSize : 0), chunk.end());
            fuzz::writeFile(seeds + "/chunk-" + std::to_string(mode), seed.data(), seed.size());
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool isPreset = data[0] & 1;
    std::vector<std::byte> bytes = (data[0] & 2) ? framed(isPreset, data + 1, size - 1)
                                                 : std::vector<std::byte>(reinterpret_cast<const std::byte*>(data + 1),
                                                                          reinterpret_cast<const std::byte*>(data + size));
    const auto before = fuzz::chunkOf(*synth, false);
    const vst::int32 taken =
        synth->setChunk(bytes.empty() ? nullptr : bytes.data(), static_cast<vst::int32>(bytes.size()), isPreset);
    if (taken == 0)
        FUZZ_EXPECT(fuzz::chunkOf(*synth, false) == before);
    else
        fuzz::expectRestorable(*synth, *fresh);
    fuzz::expectSafeOutput(*synth);
    return 0;
}
