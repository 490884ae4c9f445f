// The host's state chunk: exact round trips, and nothing damaged or foreign taken in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "TestSupport.h"

namespace {

using qrv::BankImage;
namespace chunk = qrv::chunk;
namespace param = qrv::param;
using Bytes = std::vector<std::byte>;

// The nine digits are the usual check input of CRC-32 as zlib and PNG use it. Empty input must
// give 0, because the starting value and the final inversion cancel when no byte comes between
// them.
TEST(Crc32, MatchesTheStandardCheckValue)
{
    const std::string text = "123456789";
    EXPECT_EQ(chunk::crc32(std::as_bytes(std::span(text.data(), text.size()))), 0xCBF43926u);
    EXPECT_EQ(chunk::crc32({}), 0u);
}

// Members are built in the order declared, so the isolated settings and the message recorder are
// in place before makeSynth runs, and they outlive the synth when the fixture is torn down. Each
// test gets a fresh synth.
class ChunkTest : public ::testing::Test {
protected:
    test::IsolatedSettings settings;
    test::MessageRecorder messages;
    std::unique_ptr<qrv::VstSynth> synth = test::makeSynth();

    // Copies the chunk out of the synth's memory at once, so a saved state stays as it was
    // whatever later calls do to that memory. With isPreset the chunk is the current program,
    // otherwise the whole bank.
    Bytes get(bool isPreset)
    {
        void* data = nullptr;
        const auto size = synth->getChunk(&data, isPreset);
        const auto* bytes = static_cast<const std::byte*>(data);
        return Bytes(bytes, bytes + size);
    }
    // Takes the bytes by value: setChunk is given a copy, and the caller's saved chunk can still
    // be compared afterwards. Returns setChunk's own result, 1 when taken and 0 when refused.
    int set(Bytes bytes, bool isPreset)
    {
        return synth->setChunk(bytes.data(), static_cast<vst::int32>(bytes.size()), isPreset);
    }
    // The whole bank as raw bytes, then "@" and the current program number. Comparing two such
    // strings finds a change in any program or record, down to a single bit, as well as a change
    // of program.
    std::string state() const
    {
        return std::string(reinterpret_cast<const char*>(&synth->bank()), sizeof(BankImage)) + "@" +
               std::to_string(synth->getProgram());
    }
    // Makes a state unlike that of a new synth. The program is chosen first because the volume and
    // the name belong to the current program, here 9.
    void edit()
    {
        synth->setProgram(9);
        synth->setParameter(param::Volume, 0.125f);
        synth->setParameter(param::VolumeType, 2.0f);
        char name[] = "Edited";
        synth->setProgramName(name);
    }
};

/// Rewrites the checksum after a payload change, so only the contents are wrong.
void reseal(Bytes& bytes)
{
    // The checksum covers only what follows the header and is stored low byte first in bytes 16 to
    // 19: 0xCBF43926 would be stored as 26 39 F4 CB.
    const std::uint32_t crc = chunk::crc32(std::span(bytes).subspan(chunk::kHeaderSize));
    for (int i = 0; i < 4; ++i)
        bytes[16 + i] = static_cast<std::byte>(crc >> (8 * i));
}

TEST_F(ChunkTest, BankRoundTripIsExact)
{
    edit();
    const Bytes saved = get(false);
    ASSERT_EQ(saved.size(), chunk::kBankChunkSize);
    const std::string before = state();

    // Moves away from everything edit() set. The ASSERT_NE below proves the state really differs,
    // so the later match can only come from the restore.
    synth->setProgram(1);
    synth->setParameter(param::Volume, 0.9f);
    synth->setParameter(param::VolumeType, 0.0f);
    ASSERT_NE(state(), before);

    EXPECT_EQ(set(saved, false), 1);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(synth->getProgram(), 9);
    // The restored program was applied, global values included.
    EXPECT_EQ(synth->currentOutputGain(), 0.52f);
    // Saving again must give the first chunk byte for byte, program number and checksum included.
    EXPECT_EQ(get(false), saved);
}

TEST_F(ChunkTest, ProgramRoundTripReplacesOnlyTheCurrentProgram)
{
    edit();
    const Bytes saved = get(true);
    ASSERT_EQ(saved.size(), chunk::kProgramChunkSize);
    // The chunk was saved from program 9 but is loaded with 20 selected: a program chunk goes into
    // the current slot and neither brings its old number nor changes the selection.
    synth->setProgram(20);
    const qrv::ProgramRecord other = synth->bank().programs[9];
    EXPECT_EQ(set(saved, true), 1);
    EXPECT_EQ(synth->getProgram(), 20);
    EXPECT_EQ(std::memcmp(&synth->bank().programs[20], &other, sizeof other), 0);
    EXPECT_EQ(synth->getParameter(param::Volume), 0.125f);
    char name[32];
    synth->getProgramName(name);
    EXPECT_STREQ(name, "Edited");
}

// A bare image has no header, checksum or program number; it is the BankImage bytes alone. The
// selection therefore has to stay at 3, and reading Glide there shows the new values are in force.
TEST_F(ChunkTest, BareBankImageIsABankChunk)
{
    BankImage bank;
    qrv::initialiseBank(bank);
    qrv::setFieldText(bank.programs[3].name, "From a file");
    bank.programs[3].values[param::Glide] = 0.75f;
    synth->setProgram(3);
    const auto* raw = reinterpret_cast<const std::byte*>(&bank);
    EXPECT_EQ(set(Bytes(raw, raw + sizeof bank), false), 1);
    EXPECT_EQ(synth->getProgram(), 3);
    EXPECT_EQ(synth->getParameter(param::Glide), 0.75f);
}

TEST_F(ChunkTest, DamagedOrForeignChunksChangeNothing)
{
    edit();
    const Bytes bank = get(false);
    const Bytes program = get(true);
    const std::string before = state();

    // Puts one float at a byte offset and reseals, so the checksum matches and only the check of
    // the value itself can refuse the chunk. The original stays whole because bytes is a copy.
    const auto withFloat = [](Bytes bytes, std::size_t offset, float value) {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        reseal(bytes);
        return bytes;
    };
    // Offsets are counted from the start of the chunk. Within a program record the name takes
    // bytes 0 to 23, the scale name 24 to 63, and the values start at 64, so 64 + 4 * 13 is value
    // 13.
    const std::size_t image = chunk::kHeaderSize;
    const std::size_t programs = image + offsetof(BankImage, programs);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // One fault a case. Faults of length, header and checksum are left unsealed; faults of content
    // are resealed so that they get past the checksum and reach the check they are meant for.
    const struct {
        const char* what;
        Bytes bytes;
        bool isPreset;
    } cases[] = {
        {"bank one byte short", Bytes(bank.begin(), bank.end() - 1), false},
        {"bank one byte long", [&] { Bytes b = bank; b.push_back(std::byte{0}); return b; }(), false},
        {"bank header only", Bytes(bank.begin(), bank.begin() + chunk::kHeaderSize), false},
        {"one payload byte flipped", [&] { Bytes b = bank; b[5000] ^= std::byte{1}; return b; }(), false},
        {"checksum flipped", [&] { Bytes b = bank; b[17] ^= std::byte{0x80}; return b; }(), false},
        {"foreign magic", [&] { Bytes b = bank; b[0] = std::byte{'X'}; return b; }(), false},
        {"future version", [&] { Bytes b = bank; b[4] = std::byte{2}; return b; }(), false},
        {"size field off by one", [&] { Bytes b = bank; b[12] ^= std::byte{1}; return b; }(), false},
        {"program chunk as bank", program, false},
        {"bank chunk as program", bank, true},
        {"program number 128",
         [&] { Bytes b = bank; b[image + sizeof(BankImage)] = std::byte{128}; reseal(b); return b; }(), false},
        {"value that is no number", withFloat(bank, programs + 64, nan), false},
        {"infinite record value", withFloat(bank, image + 4, std::numeric_limits<float>::infinity()), false},
        {"record flag 2", [&] { Bytes b = bank; b[image] = std::byte{2}; reseal(b); return b; }(), false},
        {"controller 128", [&] { Bytes b = bank; b[image + 8] = std::byte{128}; reseal(b); return b; }(), false},
        {"name without terminator",
         [&] { Bytes b = bank; std::memset(b.data() + programs, 'a', 24); reseal(b); return b; }(), false},
        {"scale name without terminator",
         [&] { Bytes b = program; std::memset(b.data() + image + 24, 's', 40); reseal(b); return b; }(), true},
        {"program one byte short", Bytes(program.begin(), program.end() - 1), true},
        {"program value no number", withFloat(program, image + 64 + 4 * 13, nan), true},
        {"bare image with a bad flag",
         [&] { Bytes b(bank.begin() + image, bank.begin() + image + sizeof(BankImage)); b[1] = std::byte{7}; return b; }(),
         false},
        {"empty", Bytes{}, false},
    };
    for (const auto& c : cases) {
        // setChunk takes a writable pointer, hence the copy. The empty case passes null with size
        // 0.
        Bytes copy = c.bytes;
        EXPECT_EQ(synth->setChunk(copy.empty() ? nullptr : copy.data(), static_cast<vst::int32>(copy.size()), c.isPreset),
                  0)
            << c.what;
        // Checked after every case, so each one also starts from the same untouched state.
        EXPECT_EQ(state(), before) << c.what;
    }
    Bytes good = bank;
    // The bytes are good and only the negative size is wrong; it must be refused before it is used
    // as a length.
    EXPECT_EQ(synth->setChunk(good.data(), -5, false), 0);
    EXPECT_EQ(synth->getChunk(nullptr, false), 0);
    EXPECT_EQ(state(), before);
}

TEST_F(ChunkTest, CodesFarBeyondTheirRangeAreTakenAndPlaySafely)
{
    // Finite values a host can have stored in whole-number parameters, far beyond every code (what
    // the chunk fuzzer found): taken, kept, read without overflow, and the output stays finite.
    const struct {
        int index;
        float value;
    } cases[] = {
        {param::DroneSplitNote, 7.1839e22f}, {param::SoundSet, 3.47808e9f}, {param::PitchDeviation, 1e30f},
        {param::ToneDeviation, -1e30f},      {param::MicroTuningRoot, 1e38f}, {param::DroneType, 1e30f},
    };
    for (const auto& c : cases) {
        BankImage bank;
        qrv::initialiseBank(bank);
        bank.programs[2].values[c.index] = c.value;
        // The split note matters only while the drone type is split, so the type is set for every
        // case except the one that tests DroneType, whose value this line would otherwise
        // overwrite.
        bank.programs[2].values[param::DroneType] = param::DroneType == c.index ? c.value : 0.6666667f;  // to split
        Bytes bytes(chunk::kBankChunkSize);
        // The buffer starts at full size because writeBank fills the space it is given, then is
        // cut to the length returned. Program 2 is stored as the current one, so the extreme value
        // is in use after the load.
        bytes.resize(chunk::writeBank(bank, 2, bytes));
        ASSERT_EQ(set(bytes, false), 1) << c.index;
        EXPECT_EQ(synth->getParameter(c.index), qrv::storedForm(c.index, c.value)) << c.index;
        // One low and one high note, the high one released at frame 300, so note start, hold and
        // release all run with the extreme value.
        const auto out = test::renderWith(*synth, 512, {test::midiEvent(0, 0x90, 30, 100), test::midiEvent(100, 0x90, 90, 100),
                                                       test::midiEvent(300, 0x80, 90, 0)});
        for (std::size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << c.index;
        // The state taken in comes back the same through another restore.
        const Bytes taken = get(false);
        ASSERT_EQ(set(taken, false), 1);
        EXPECT_EQ(get(false), taken) << c.index;
    }
}

}  // namespace
