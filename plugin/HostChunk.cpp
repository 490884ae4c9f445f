#include "plugin/HostChunk.h"

#include <array>
#include <cmath>
#include <cstring>

namespace qrv::chunk {
namespace {

constexpr std::array<std::byte, 4> kMagic{std::byte{'Q'}, std::byte{'R'}, std::byte{'V'}, std::byte{'c'}};

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

void putU32(std::byte* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::byte>(value >> (8 * i));
}

std::uint32_t getU32(const std::byte* in)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return value;
}

std::size_t writeFramed(Kind kind, std::span<const std::byte> payloadHead, std::span<const std::byte> payloadTail,
                        std::span<std::byte> out)
{
    const std::size_t payloadSize = payloadHead.size() + payloadTail.size();
    std::byte* payload = out.data() + kHeaderSize;
    std::memcpy(payload, payloadHead.data(), payloadHead.size());
    if (!payloadTail.empty())
        std::memcpy(payload + payloadHead.size(), payloadTail.data(), payloadTail.size());
    std::memcpy(out.data(), kMagic.data(), kMagic.size());
    putU32(out.data() + 4, kVersion);
    putU32(out.data() + 8, static_cast<std::uint32_t>(kind));
    putU32(out.data() + 12, static_cast<std::uint32_t>(payloadSize));
    putU32(out.data() + 16, crc32({payload, payloadSize}));
    return kHeaderSize + payloadSize;
}

/// The payload of a well-framed chunk of this kind and size, or an empty span.
std::span<const std::byte> framedPayload(std::span<const std::byte> data, Kind kind, std::size_t payloadSize)
{
    if (data.size() != kHeaderSize + payloadSize)
        return {};
    if (std::memcmp(data.data(), kMagic.data(), kMagic.size()) != 0 || getU32(data.data() + 4) != kVersion ||
        getU32(data.data() + 8) != static_cast<std::uint32_t>(kind) || getU32(data.data() + 12) != payloadSize)
        return {};
    auto payload = data.subspan(kHeaderSize);
    if (crc32(payload) != getU32(data.data() + 16))
        return {};
    return payload;
}

bool terminated(const char* field, std::size_t size) { return std::memchr(field, 0, size) != nullptr; }

bool programValid(const ProgramRecord& program)
{
    if (!terminated(program.name, sizeof program.name) || !terminated(program.scaleName, sizeof program.scaleName))
        return false;
    for (float value : program.values)
        if (!std::isfinite(value))
            return false;
    return true;
}

// A record's flags and name are the instrument's own and never change: a record that differs is
// damage (a wholeNumber flag on a normalised parameter, say, would let unclamped values through).
// Only its value and its learned controller vary, and both must be what the instrument can hold.
bool parameterValid(const ParameterRecord& record, int index)
{
    const ParameterRecord table = parameterRecordFromTable(index);
    return record.inProgram == table.inProgram && record.wholeNumber == table.wholeNumber &&
           record.savedInRegistry == table.savedInRegistry &&
           std::memcmp(record.name, table.name, sizeof record.name) == 0 && std::isfinite(record.value) &&
           record.learnedController >= 0 && record.learnedController <= kHighestController;
}

}  // namespace

bool imageValid(std::span<const std::byte> image)
{
    if (image.size() != sizeof(BankImage))
        return false;
    const std::byte* at = image.data();
    for (int i = 0; i < kNumParameters; ++i, at += sizeof(ParameterRecord)) {
        ParameterRecord record;
        std::memcpy(&record, at, sizeof record);
        if (!parameterValid(record, i))
            return false;
    }
    for (int i = 0; i < kNumPrograms; ++i, at += sizeof(ProgramRecord)) {
        ProgramRecord program;
        std::memcpy(&program, at, sizeof program);
        if (!programValid(program))
            return false;
    }
    return true;
}

std::uint32_t crc32(std::span<const std::byte> bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::byte b : bytes)
        c = kCrcTable[(c ^ static_cast<std::uint32_t>(b)) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::size_t writeBank(const BankImage& bank, int currentProgram, std::span<std::byte> out)
{
    std::array<std::byte, 4> program;
    putU32(program.data(), static_cast<std::uint32_t>(currentProgram));
    return writeFramed(Kind::bank, std::as_bytes(std::span(&bank, 1)), program, out);
}

std::size_t writeProgram(const ProgramRecord& program, std::span<std::byte> out)
{
    return writeFramed(Kind::program, std::as_bytes(std::span(&program, 1)), {}, out);
}

std::optional<BankView> checkBank(std::span<const std::byte> data)
{
    if (data.size() == sizeof(BankImage)) {
        if (!imageValid(data))
            return std::nullopt;
        return BankView{data, std::nullopt};
    }
    auto payload = framedPayload(data, Kind::bank, kBankPayloadSize);
    if (payload.empty())
        return std::nullopt;
    auto image = payload.first(sizeof(BankImage));
    const std::uint32_t program = getU32(payload.data() + sizeof(BankImage));
    if (program >= static_cast<std::uint32_t>(kNumPrograms) || !imageValid(image))
        return std::nullopt;
    return BankView{image, static_cast<int>(program)};
}

std::optional<std::span<const std::byte>> checkProgram(std::span<const std::byte> data)
{
    auto payload = framedPayload(data, Kind::program, sizeof(ProgramRecord));
    if (payload.empty())
        return std::nullopt;
    ProgramRecord program;
    std::memcpy(&program, payload.data(), sizeof program);
    if (!programValid(program))
        return std::nullopt;
    return payload;
}

}  // namespace qrv::chunk
