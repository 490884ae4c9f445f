#include "library/QUORsnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "tools/samplefile/SampleFileWriter.h"

namespace {

namespace fs = std::filesystem;
namespace code = library::sampleload;
using library::QUORsnd;
using library::SampleChunk;
using sampletools::SampleFile;
using sampletools::Zone;
using Bytes = std::vector<std::byte>;

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// Byte offsets of the file and of the fields inside a zone header.
constexpr std::size_t kCountOffset = 200;
constexpr std::size_t kFirstZone = 204;
constexpr std::size_t kTag = 0, kSampleCount = 4, kLoopStart = 24, kLoopEnd = 28;

Zone makeZone(std::vector<float> samples, std::int32_t loopStart = -1, std::int32_t loopEnd = 0)
{
    Zone zone;
    zone.samples = std::move(samples);
    zone.loopStart = loopStart;
    zone.loopEnd = loopEnd;
    return zone;
}

SampleFile makeFile(std::vector<Zone> zones)
{
    SampleFile file;
    file.headerText = "Ombrelin-QRV test set";
    file.zones = std::move(zones);
    return file;
}

// Where zone index starts in the encoded file.
std::size_t zoneOffset(const SampleFile& file, std::size_t index)
{
    std::size_t offset = kFirstZone;
    for (std::size_t i = 0; i < index; ++i)
        offset += sampletools::kZoneHeaderSize + 4 * file.zones[i].samples.size();
    return offset;
}

void setInt32(Bytes& bytes, std::size_t offset, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<std::byte>(bits >> (8 * i) & 0xFF);
}

std::int32_t int32At(const Bytes& bytes, std::size_t offset)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= std::to_integer<std::uint32_t>(bytes.at(offset + i)) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

void appendBytes(Bytes& bytes, std::size_t count, std::uint8_t value = 0x5A)
{
    bytes.insert(bytes.end(), count, std::byte{value});
}

std::string asString(const Bytes& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<float> contents(const SampleChunk& entry)
{
    if (!entry.data)
        return {};
    return std::vector<float>(entry.data, entry.data + entry.capacity);
}

std::vector<float> concat(std::vector<float> first, std::size_t count, float value)
{
    first.insert(first.end(), count, value);
    return first;
}

std::string errorLine(int failure, const std::string& name)
{
    return "Error loading QUORsnd file! Code " + std::to_string(failure) + " - file " + name + "\n";
}

void expectDefaultFields(const SampleChunk& entry)
{
    EXPECT_EQ(entry.loopStart, -1);
    EXPECT_EQ(entry.loopEnd, 0);
    EXPECT_EQ(entry.rootKey, 60);
    EXPECT_EQ(entry.velocityLow, 0);
    EXPECT_EQ(entry.velocityHigh, 127);
    EXPECT_EQ(entry.keyLow, 0);
    EXPECT_EQ(entry.keyHigh, 127);
}

void expectUnused(const SampleChunk& entry)
{
    EXPECT_EQ(entry.data, nullptr);
    EXPECT_EQ(entry.sampleCount, 0);
    EXPECT_EQ(entry.capacity, 0);
    expectDefaultFields(entry);
}

// One silent zone of 100 zeros of which 90 play; nothing else left of what was loaded.
void expectFallback(const QUORsnd& snd)
{
    ASSERT_EQ(snd.chunkCount(), 1);
    const SampleChunk& fallback = snd.chunk(0);
    ASSERT_NE(fallback.data, nullptr);
    EXPECT_EQ(fallback.capacity, 100);
    EXPECT_EQ(contents(fallback), std::vector<float>(100, 0.0f));
    EXPECT_EQ(fallback.sampleCount, 90);
    expectDefaultFields(fallback);
    for (int i : {1, 2, library::kMaxSampleChunks - 1}) {
        SCOPED_TRACE(i);
        expectUnused(snd.chunk(i));
    }
    EXPECT_FALSE(snd.hasPicture());
    EXPECT_EQ(snd.picture(), (std::array<std::uint8_t, library::kPictureBytes>{}));
}

class QUORsndTest : public testing::Test {
protected:
    fs::path put(const std::string& name, const Bytes& bytes)
    {
        const fs::path path = dir / name;
        test::writeFile(path, asString(bytes));
        return path;
    }

    fs::path put(const std::string& name, const SampleFile& file)
    {
        const fs::path path = dir / name;
        std::string error;
        EXPECT_TRUE(sampletools::writeSampleFile(path.string(), file, error)) << error;
        return path;
    }

    // Loads path and returns what went to standard error meanwhile.
    std::string load(const fs::path& path)
    {
        testing::internal::CaptureStderr();
        snd->loadFile(path.string().c_str());
        return testing::internal::GetCapturedStderr();
    }

    std::string loadMemory(const Bytes& bytes, const char* name = "in memory")
    {
        testing::internal::CaptureStderr();
        snd->loadFromMemory(bytes, name);
        return testing::internal::GetCapturedStderr();
    }

    void expectLoaded(const std::string& errors)
    {
        EXPECT_EQ(snd->lastLoadCode(), code::ok);
        EXPECT_EQ(errors, "");
        EXPECT_FALSE(snd->loadFailed());
    }

    test::TempDir dir;
    test::MessageRecorder messages;
    std::unique_ptr<QUORsnd> snd = std::make_unique<QUORsnd>();
};

TEST_F(QUORsndTest, NewReaderHoldsTheFallbackZone)
{
    expectFallback(*snd);
    EXPECT_EQ(snd->lastLoadCode(), code::ok);
    EXPECT_FALSE(snd->loadFailed());
    for (int outside : {-1, library::kMaxSampleChunks}) {
        SCOPED_TRACE(outside);
        expectUnused(snd->chunk(outside));
    }
}

// --- failed loads ---

// Two zones, one-shot then looped; the cases below break one thing in it.
const SampleFile kBase = makeFile({makeZone({0.5f, -0.25f, 1.0f}), makeZone({1, 2, 3, 4, 5, 6}, 1, 4)});
const std::size_t kZone0 = zoneOffset(kBase, 0);
const std::size_t kZone1 = zoneOffset(kBase, 1);

SampleFile withPicture(SampleFile file)
{
    file.withPicture = true;
    file.picture.fill(0x77);
    return file;
}

struct BadFile {
    const char* name;
    std::function<void(Bytes&)> breakIt;
    int code;
    std::size_t memoryLimit = std::numeric_limits<std::size_t>::max();
};

void PrintTo(const BadFile& bad, std::ostream* out) { *out << bad.name; }

auto cutTo(std::size_t size)
{
    return [size](Bytes& bytes) { bytes.resize(size); };
}
auto setField(std::size_t offset, std::int32_t value)
{
    return [offset, value](Bytes& bytes) { setInt32(bytes, offset, value); };
}
auto pictureOf(std::size_t size)
{
    return [size](Bytes& bytes) {
        appendBytes(bytes, 4);
        appendBytes(bytes, size);
    };
}

const BadFile kBadFiles[] = {
    {"EmptyFile", cutTo(0), code::shortHeader},
    {"HeaderCut", cutTo(199), code::shortHeader},
    {"NoCount", cutTo(200), code::noChunkCount},
    {"CountCut", cutTo(203), code::noChunkCount},
    {"FirstZoneHeaderCut", cutTo(kZone0 + 43), code::shortChunkHeader},
    {"NoSecondZoneHeader", cutTo(kZone1), code::shortChunkHeader},
    {"EndsInsideFirstZoneSamples", cutTo(kZone0 + 44 + 6), code::shortChunkHeader},
    {"FirstTagWrong", [](Bytes& b) { b[kZone0 + kTag + 3] = std::byte{'K'}; }, code::badChunkTag},
    {"SecondTagWrong", [](Bytes& b) { b[kZone1 + kTag] = std::byte{'C'}; }, code::badChunkTag},
    {"LoopEndOneBehindSamples", setField(kZone1 + kLoopEnd, 7), code::loopEndBehindSamples},
    {"LoopEndFarBehindSamples", setField(kZone1 + kLoopEnd, kInt32Max), code::loopEndBehindSamples},
    {"MarkerWithoutPicture", pictureOf(0), code::shortPicture},
    {"PictureOneByte", pictureOf(1), code::shortPicture},
    {"PictureOneByteShort", pictureOf(7739), code::shortPicture},
    {"CountZero", setField(kCountOffset, 0), code::noChunks},
    {"CountNegative", setField(kCountOffset, -1), code::noChunks},
    {"CountLowest", setField(kCountOffset, kInt32Min), code::noChunks},
    {"CountOneAboveTable", setField(kCountOffset, 4025), code::tooManyChunks},
    {"CountHighest", setField(kCountOffset, kInt32Max), code::tooManyChunks},
    {"SampleCountNegative", setField(kZone1 + kSampleCount, -1), code::negativeSampleCount},
    {"SampleCountLowest", setField(kZone0 + kSampleCount, kInt32Min), code::negativeSampleCount},
    {"OneShotTailOverflows", setField(kZone0 + kSampleCount, kInt32Max - 59), code::zoneTooLarge},
    {"LoopedGuardOverflows", setField(kZone1 + kSampleCount, kInt32Max - 11), code::zoneTooLarge},
    {"TaillessGuardOverflows",
     [](Bytes& b) {
         setInt32(b, kZone1 + kLoopEnd, -1);
         setInt32(b, kZone1 + kSampleCount, kInt32Max - 11);
     },
     code::zoneTooLarge},
    {"OverMemoryLimit", [](Bytes&) {}, code::outOfMemory, 63 * 4 - 1},
    {"LoopStartBehindLoopEnd", setField(kZone1 + kLoopStart, 5), code::loopStartBehindLoopEnd},
};

class QUORsndBadFile : public QUORsndTest, public testing::WithParamInterface<BadFile> {};

TEST_P(QUORsndBadFile, FailsWithItsCodeAndLeavesTheFallbackZone)
{
    Bytes bytes = sampletools::encodeSampleFile(kBase);
    GetParam().breakIt(bytes);
    const fs::path path = put("broken.QUORsnd", bytes);

    struct Way {
        const char* name;
        std::function<std::string()> load;
        std::string errorName;
    };
    const Way ways[] = {
        {"file", [&] { return load(path); }, path.string()},
        {"memory", [&] { return loadMemory(bytes); }, "in memory"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        snd = std::make_unique<QUORsnd>();
        snd->loadFromMemory(sampletools::encodeSampleFile(withPicture(kBase)), "good");  // to throw away
        ASSERT_EQ(snd->chunkCount(), 2);
        ASSERT_TRUE(snd->hasPicture());
        snd->setSampleMemoryLimit(GetParam().memoryLimit);

        EXPECT_EQ(way.load(), errorLine(GetParam().code, way.errorName));
        EXPECT_EQ(snd->lastLoadCode(), GetParam().code);
        EXPECT_TRUE(snd->loadFailed());
        expectFallback(*snd);
    }
    EXPECT_TRUE(messages.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, QUORsndBadFile, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<BadFile>& tested) { return std::string(tested.param.name); });

TEST_F(QUORsndTest, MemoryLimitCoversAllZonesOfOneLoad)
{
    const std::size_t needed = (3 + 60) * 4 + (6 + 12) * 4;
    for (std::size_t limit : {needed, needed - 1}) {
        SCOPED_TRACE(limit);
        snd->setSampleMemoryLimit(limit);
        loadMemory(sampletools::encodeSampleFile(kBase));
        EXPECT_EQ(snd->lastLoadCode(), limit == needed ? code::ok : code::outOfMemory);
        loadMemory(sampletools::encodeSampleFile(kBase));  // each load starts with the whole budget
        EXPECT_EQ(snd->lastLoadCode(), limit == needed ? code::ok : code::outOfMemory);
    }
}

TEST_F(QUORsndTest, MissingFileAndTwinShowOneMessageAndLeaveTheFallbackZone)
{
    loadMemory(sampletools::encodeSampleFile(withPicture(kBase)));
    const std::string path = (dir / "Sitar.QUORsnd").string();

    EXPECT_EQ(load(path), errorLine(code::fileMissing, path));

    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].kind, os::MessageKind::ok);
    EXPECT_EQ(messages.messages()[0].text, "Selected file is missing: " + path);  // which one it is
    EXPECT_EQ(messages.messages()[0].title, "Warning!");
    EXPECT_EQ(snd->lastLoadCode(), code::fileMissing);
    EXPECT_TRUE(snd->loadFailed());
    expectFallback(*snd);
}

// --- the .PivraSND twin ---

TEST_F(QUORsndTest, TwinIsLoadedWhenTheFileIsMissingAndRaisesTheFlag)
{
    put("Oud.PivraSND", kBase);
    const std::string errors = load(dir / "Oud.QUORsnd");
    EXPECT_EQ(errors, "");
    EXPECT_EQ(snd->lastLoadCode(), code::ok);
    EXPECT_EQ(snd->chunkCount(), 2);
    EXPECT_TRUE(snd->loadFailed());
    EXPECT_TRUE(messages.messages().empty());

    // The next load that finds its file clears it.
    expectLoaded(load(put("Tar.QUORsnd", kBase)));
}

TEST_F(QUORsndTest, FileItselfWinsOverItsTwin)
{
    put("Oud.PivraSND", kBase);
    put("Oud.QUORsnd", makeFile({makeZone({7})}));
    expectLoaded(load(dir / "Oud.QUORsnd"));
    EXPECT_EQ(snd->chunkCount(), 1);
    EXPECT_EQ(snd->chunk(0).data[0], 7.0f);
}

TEST_F(QUORsndTest, TwinIsTriedOnlyForNamesItCanBeFormedFrom)
{
    // The twin's name is the name less 7 characters plus "PivraSND": one longer, at most 258.
    const std::string base = dir.path().string() + "/";
    struct Case {
        std::size_t nameLength;
        bool twinTried;
    };
    for (const Case& c : {Case{257, true}, Case{258, false}}) {
        SCOPED_TRACE(c.nameLength);
        const std::size_t folderLength = c.nameLength - base.size() - std::string("/s.QUORsnd").size();
        if (c.nameLength < base.size() + 11 || folderLength > 255)
            GTEST_SKIP() << "the temporary folder's name is too long for this test";
        const std::string folder = base + std::string(folderLength, c.twinTried ? 'a' : 'b');
        fs::create_directory(folder);
        const std::string name = folder + "/s.QUORsnd";
        ASSERT_EQ(name.size(), c.nameLength);
        std::string error;
        ASSERT_TRUE(sampletools::writeSampleFile(folder + "/s.PivraSND", kBase, error)) << error;

        const std::string errors = load(name);
        EXPECT_EQ(snd->lastLoadCode(), c.twinTried ? code::ok : code::fileMissing);
        EXPECT_EQ(errors, c.twinTried ? "" : errorLine(code::fileMissing, name));
        EXPECT_TRUE(snd->loadFailed());
    }
    EXPECT_EQ(messages.messages().size(), 1u);
}

TEST_F(QUORsndTest, NamesTooShortForATwinAreMissing)
{
    for (const std::string name : {"", "abcdef", "x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(load(name), errorLine(code::fileMissing, name));
        expectFallback(*snd);
    }
    EXPECT_EQ(messages.messages().size(), 3u);
}

// --- the zone kinds ---

struct Layout {
    const char* name;
    Zone zone;
    std::vector<float> data;  // every allocated float
    std::int32_t sampleCount, loopStart, loopEnd;
};

const std::vector<float> kOneToSix = {1, 2, 3, 4, 5, 6};
constexpr float kTail = 1e-20f;

const Layout kLayouts[] = {
    {"OneShot", makeZone({1, 2, 3}, -1, 0), concat({1, 2, 3}, 60, kTail), 43, 5, 41},
    {"OneShotByLoopEndZero", makeZone({1, 2, 3}, 1, 0), concat({1, 2, 3}, 60, kTail), 43, 5, 41},
    {"OneShotByNegativeLoopStart", makeZone({1, 2, 3}, -5, 2), concat({1, 2, 3}, 60, kTail), 43, 5, 41},
    {"OneShotEmpty", makeZone({}, -1, 0), concat({}, 60, kTail), 40, 2, 38},
    {"LoopInside", makeZone(kOneToSix, 1, 3), concat({1, 2, 3, 4, 2, 6}, 12, 0), 6, 1, 3},
    {"LoopOfOneSample", makeZone(kOneToSix, 4, 4), concat({1, 2, 3, 4, 5, 5}, 12, 0), 6, 4, 4},
    {"LoopToLastSample", makeZone(kOneToSix, 0, 5), concat({1, 2, 3, 4, 5, 6, 1}, 11, 0), 6, 0, 5},
    {"LoopEndAtSampleCount", makeZone(kOneToSix, 2, 6), concat({1, 2, 3, 4, 5, 6, 0, 3}, 10, 0), 6, 2, 6},
    // Both loop points at sampleCount: the loop is the one guard sample behind the samples.
    {"LoopOfTheSampleBehindTheEnd", makeZone(kOneToSix, 6, 6), concat({1, 2, 3, 4, 5, 6, 0, 0}, 10, 0), 6, 6, 6},
    {"Tailless", makeZone({1, 2, 3, 4}, 0, -1), concat({1, 2, 3, 4}, 12, 0), 4, 0, -1},
    {"TaillessKeepsOddLoopPoints", makeZone({1, 2, 3, 4}, 9, -3), concat({1, 2, 3, 4}, 12, 0), 4, 9, -3},
    {"TaillessEmpty", makeZone({}, 0, -1), concat({}, 12, 0), 0, 0, -1},
};

TEST_F(QUORsndTest, EachZoneKindGetsItsGuardSamples)
{
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        Zone zone = layout.zone;
        zone.rootKey = 200;  // stored as they stand, however odd
        zone.velocityLow = -5;
        zone.velocityHigh = 64;
        zone.keyLow = 36;
        zone.keyHigh = 1000;
        expectLoaded(loadMemory(sampletools::encodeSampleFile(makeFile({zone}))));
        ASSERT_EQ(snd->chunkCount(), 1);
        const SampleChunk& entry = snd->chunk(0);
        EXPECT_EQ(entry.capacity, static_cast<std::int32_t>(layout.data.size()));
        EXPECT_EQ(contents(entry), layout.data);  // reads exactly the allocation: ASan sees a short one
        EXPECT_EQ(entry.sampleCount, layout.sampleCount);
        EXPECT_EQ(entry.loopStart, layout.loopStart);
        EXPECT_EQ(entry.loopEnd, layout.loopEnd);
        EXPECT_EQ(entry.rootKey, 200);
        EXPECT_EQ(entry.velocityLow, -5);
        EXPECT_EQ(entry.velocityHigh, 64);
        EXPECT_EQ(entry.keyLow, 36);
        EXPECT_EQ(entry.keyHigh, 1000);
        expectUnused(snd->chunk(1));
    }
}

// What no recording holds (NaN, infinities, samples beyond ±kLargestSample, +24 dBFS) becomes 0 as
// it is read, and the load says so; a subnormal becomes 0 without a word.
TEST_F(QUORsndTest, NonFiniteAndHugeSamplesAreRepairedAndReported)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kBound = library::kLargestSample;
    const std::vector<float> stored = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 1e30f, -1e30f, 0.5f,
                                       kBound, -16.0f, 1e-40f};
    const std::vector<float> repaired = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, kBound, 0.0f, 0.0f};
    const fs::path path = put("Damaged.QUORsnd", makeFile({makeZone(stored, 0, -1), makeZone(kOneToSix, 0, -1)}));
    const std::string errors = load(path);
    EXPECT_EQ(snd->lastLoadCode(), code::ok);
    EXPECT_FALSE(snd->loadFailed());
    EXPECT_EQ(contents(snd->chunk(0)), concat(repaired, 12, 0));
    EXPECT_EQ(snd->repairedSamples(), 6);
    EXPECT_NE(errors.find(path.string()), std::string::npos) << errors;
    EXPECT_NE(errors.find("6 samples"), std::string::npos) << errors;

    // A sound file loads without a word and counts nothing.
    expectLoaded(load(put("Sound.QUORsnd", kBase)));
    EXPECT_EQ(snd->repairedSamples(), 0);
}

// --- where the file ends ---

TEST_F(QUORsndTest, FileMayEndAfterTheLastZoneOrWithUpToThreeStrayBytes)
{
    for (std::size_t stray : {0, 1, 2, 3}) {
        SCOPED_TRACE(stray);
        Bytes bytes = sampletools::encodeSampleFile(kBase);
        appendBytes(bytes, stray);
        expectLoaded(load(put("Lute.QUORsnd", bytes)));
        EXPECT_EQ(snd->chunkCount(), 2);
        EXPECT_FALSE(snd->hasPicture());
    }
}

TEST_F(QUORsndTest, ShortFileReadsAsZeros)
{
    struct Case {
        const char* name;
        Zone zone;
        std::size_t bytesOfSamples;  // left in the file
        std::vector<float> data;
    };
    std::vector<float> big(100000, 0.0f);
    big[0] = 1;
    // Longer than one piece of reading; the file ends in its second piece, inside a sample.
    std::vector<float> ramp(100000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i % 1000) / 1000.0f;
    std::vector<float> rampRead(ramp.begin(), ramp.begin() + 70000);
    rampRead.resize(ramp.size(), 0.0f);
    const Case cases[] = {
        {"LongZoneCutInItsSecondPiece", makeZone(ramp, 0, -1), 70000 * 4 + 2, concat(rampRead, 12, 0)},
        {"OneShotCutInsideASample", makeZone({1, 2, 3, 0.1f, 5}), 3 * 4 + 2, concat({1, 2, 3, 0, 0}, 60, kTail)},
        {"OneShotNoSamples", makeZone({1, 2, 3}), 0, concat({0, 0, 0}, 60, kTail)},
        {"LoopedSeamCopiesWhatWasRead", makeZone(kOneToSix, 1, 4), 3 * 4, concat({1, 2, 3, 0, 0, 2}, 12, 0)},
        {"LoopedSeamOfMissingSamples", makeZone(kOneToSix, 4, 5), 4 * 4, concat({1, 2, 3, 4, 0, 0, 0}, 11, 0)},
        {"TaillessHalfRead", makeZone({1, 2, 3, 4}, 0, -1), 2 * 4, concat({1, 2, 0, 0}, 12, 0)},
        {"LargeZoneClaimedByAFewBytes", makeZone(big), 4, concat(big, 60, kTail)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleFile file = makeFile({c.zone});
        Bytes bytes = sampletools::encodeSampleFile(file);
        bytes.resize(zoneOffset(file, 0) + 44 + c.bytesOfSamples);
        for (bool fromFile : {true, false}) {
            SCOPED_TRACE(fromFile ? "file" : "memory");
            expectLoaded(fromFile ? load(put("Mbira.QUORsnd", bytes)) : loadMemory(bytes));
            ASSERT_EQ(snd->chunkCount(), 1);
            EXPECT_EQ(contents(snd->chunk(0)), c.data);
        }
    }
}

// A zone the file holds whole is written cell by cell, guard samples included: memory handed out
// again after the last load (here the one-shot tail of 1e-20 lies where the looped zone's guard
// zeros go) shows nothing of what it held.
TEST_F(QUORsndTest, GuardSamplesAreWrittenIntoRecycledMemory)
{
    const std::vector<float> looped(100, 0.25f);
    for (bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        const SampleFile before = makeFile({makeZone(std::vector<float>(52, 0.5f))});  // as large as the looped zone
        const SampleFile after = makeFile({makeZone(looped, 10, 20)});
        expectLoaded(fromFile ? load(put("Before.QUORsnd", before)) : loadMemory(sampletools::encodeSampleFile(before)));
        expectLoaded(fromFile ? load(put("After.QUORsnd", after)) : loadMemory(sampletools::encodeSampleFile(after)));
        EXPECT_EQ(contents(snd->chunk(0)), concat(looped, 12, 0));
    }
}

TEST_F(QUORsndTest, HeaderBytesAreNotInterpreted)
{
    SampleFile file = kBase;
    file.headerText.clear();
    for (int i = 0; i < 200; ++i)
        file.headerText.push_back(static_cast<char>(i * 151 + 7));  // every kind of byte, zeros too
    file.headerText.replace(40, 4, "chnk");
    expectLoaded(loadMemory(sampletools::encodeSampleFile(file)));
    EXPECT_EQ(snd->chunkCount(), 2);
    EXPECT_EQ(contents(snd->chunk(0)), concat({0.5f, -0.25f, 1.0f}, 60, kTail));
}

TEST_F(QUORsndTest, FullZoneTableLoads)
{
    SampleFile file = makeFile(std::vector<Zone>(library::kMaxSampleChunks));
    file.zones.back() = makeZone({9, 8}, 0, 1);
    file.zones.back().keyLow = 100;
    expectLoaded(loadMemory(sampletools::encodeSampleFile(file)));
    ASSERT_EQ(snd->chunkCount(), library::kMaxSampleChunks);
    const SampleChunk& last = snd->chunk(library::kMaxSampleChunks - 1);
    EXPECT_EQ(contents(last), concat({9, 8, 9}, 11, 0));
    EXPECT_EQ(last.keyLow, 100);
    EXPECT_EQ(snd->chunk(0).sampleCount, 40);
}

// --- the picture ---

TEST_F(QUORsndTest, PictureIsStoredInNaturalPixelOrder)
{
    SampleFile file = kBase;
    file.withPicture = true;
    for (std::size_t i = 0; i < file.picture.size(); ++i)
        file.picture[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
    // Row 0's first stored pixel is its last one; row 19's last stored pixel is its first.
    file.picture[0] = 10, file.picture[1] = 20, file.picture[2] = 30;
    const std::size_t lastStored = (19 * 129 + 128) * 3;
    file.picture[lastStored] = 40, file.picture[lastStored + 1] = 50, file.picture[lastStored + 2] = 60;
    Bytes bytes = sampletools::encodeSampleFile(file);
    appendBytes(bytes, 5);  // anything behind the picture is ignored

    expectLoaded(load(put("Sarod.QUORsnd", bytes)));
    ASSERT_TRUE(snd->hasPicture());
    EXPECT_EQ(snd->chunkCount(), 2);
    const auto& picture = snd->picture();
    auto pixel = [&](int row, int column) {
        const std::size_t at = (static_cast<std::size_t>(row) * 129 + column) * 3;
        return std::vector<int>{picture[at], picture[at + 1], picture[at + 2]};
    };
    EXPECT_EQ(pixel(0, 128), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(pixel(19, 0), (std::vector<int>{40, 50, 60}));
    for (int row = 0; row < 20; ++row)
        for (int column = 0; column < 129; ++column)
            for (int channel = 0; channel < 3; ++channel)
                ASSERT_EQ(picture[(row * 129 + column) * 3 + channel],
                          file.picture[(row * 129 + 128 - column) * 3 + channel])
                    << row << " " << column << " " << channel;

    expectLoaded(loadMemory(sampletools::encodeSampleFile(kBase)));
    EXPECT_FALSE(snd->hasPicture());
    EXPECT_EQ(snd->picture(), (std::array<std::uint8_t, library::kPictureBytes>{}));
}

// --- round trips and reuse ---

TEST_F(QUORsndTest, WrittenZonesComeBackAsWritten)
{
    // Samples come back bit for bit, odd ones too; only what no recording holds is repaired (above).
    const float smallestNormal = std::numeric_limits<float>::min();
    const float loudest = -library::kLargestSample;
    SampleFile file = makeFile({
        makeZone({0.25f, -0.0f, smallestNormal, loudest, -1.5f}, -1, 0),
        makeZone({0.5f, 0.75f, -0.125f, 0.0625f}, 1, 3),
        makeZone({3.0f, -3.0f}, 0, -1),
    });
    const std::int32_t ranges[3][5] = {{0, 63, 0, 59, 48}, {64, 127, 60, 127, 72}, {0, 127, 0, 127, 60}};
    for (int i = 0; i < 3; ++i) {
        Zone& zone = file.zones[i];
        zone.velocityLow = ranges[i][0], zone.velocityHigh = ranges[i][1];
        zone.keyLow = ranges[i][2], zone.keyHigh = ranges[i][3], zone.rootKey = ranges[i][4];
    }
    expectLoaded(load(put("Veena.QUORsnd", file)));
    ASSERT_EQ(snd->chunkCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Zone& zone = file.zones[i];
        const SampleChunk& entry = snd->chunk(i);
        ASSERT_GE(entry.capacity, static_cast<std::int32_t>(zone.samples.size()));
        EXPECT_EQ(std::memcmp(entry.data, zone.samples.data(), 4 * zone.samples.size()), 0);  // bit for bit
        EXPECT_EQ(entry.velocityLow, ranges[i][0]);
        EXPECT_EQ(entry.velocityHigh, ranges[i][1]);
        EXPECT_EQ(entry.keyLow, ranges[i][2]);
        EXPECT_EQ(entry.keyHigh, ranges[i][3]);
        EXPECT_EQ(entry.rootKey, ranges[i][4]);
    }
    EXPECT_EQ(snd->chunk(0).sampleCount, 45);
    EXPECT_EQ(snd->chunk(1).loopEnd, 3);
    EXPECT_EQ(snd->chunk(2).loopEnd, -1);
}

TEST_F(QUORsndTest, EachLoadStartsFromAnEmptyTable)
{
    const fs::path three = put("Three.QUORsnd", makeFile({makeZone({1}), makeZone({2}), makeZone({3})}));
    const fs::path one = put("One.QUORsnd", makeFile({makeZone({4}, 0, -1)}));

    expectLoaded(load(three));
    ASSERT_EQ(snd->chunkCount(), 3);
    expectLoaded(load(one));
    ASSERT_EQ(snd->chunkCount(), 1);
    EXPECT_EQ(snd->chunk(0).data[0], 4.0f);
    expectUnused(snd->chunk(1));
    expectUnused(snd->chunk(2));

    EXPECT_EQ(load(dir / "Gone.QUORsnd"), errorLine(code::fileMissing, (dir / "Gone.QUORsnd").string()));
    EXPECT_EQ(loadMemory(Bytes(10)), errorLine(code::shortHeader, "in memory"));
    expectFallback(*snd);

    expectLoaded(load(three));
    ASSERT_EQ(snd->chunkCount(), 3);
    EXPECT_EQ(snd->chunk(2).data[0], 3.0f);
    EXPECT_EQ(snd->chunk(2).sampleCount, 41);
}

// --- the writer ---

TEST(SampleFileWriter, EncodesTheLayoutTheReaderExpects)
{
    SampleFile file;
    file.headerText = "abc";
    Zone zone = makeZone({1.0f, -2.0f}, 3, 4);
    zone.velocityLow = 5, zone.velocityHigh = 6, zone.keyLow = 7, zone.keyHigh = 8, zone.rootKey = 9;
    file.zones = {zone};
    file.withPicture = true;
    file.picture[0] = 0xAB;
    file.picture.back() = 0xCD;

    const Bytes bytes = sampletools::encodeSampleFile(file);
    ASSERT_EQ(bytes.size(), 200u + 4 + 44 + 8 + 4 + 7740);
    EXPECT_EQ(asString(Bytes(bytes.begin(), bytes.begin() + 200)), "abc" + std::string(197, '\0'));
    EXPECT_EQ(int32At(bytes, 200), 1);
    EXPECT_EQ(asString(Bytes(bytes.begin() + 204, bytes.begin() + 208)), "chnk");
    const std::int32_t fields[] = {2, 5, 6, 7, 8, 3, 4, 9, 0, 0};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        EXPECT_EQ(int32At(bytes, 208 + 4 * i), fields[i]) << "field at " << 4 + 4 * i;
    EXPECT_EQ(int32At(bytes, 248), 0x3F800000);                              // 1.0f
    EXPECT_EQ(static_cast<std::uint32_t>(int32At(bytes, 252)), 0xC0000000u);  // -2.0f
    EXPECT_EQ(bytes[260], std::byte{0xAB});
    EXPECT_EQ(bytes.back(), std::byte{0xCD});

    file.headerText = std::string(250, 'h');
    file.withPicture = false;
    const Bytes cut = sampletools::encodeSampleFile(file);
    EXPECT_EQ(cut.size(), 200u + 4 + 44 + 8);
    EXPECT_EQ(int32At(cut, 200), 1);
}

TEST(SampleFileWriter, ReplacesTheFileAndLeavesNothingElse)
{
    test::TempDir dir;
    const std::string path = (dir / "Set.QUORsnd").string();
    test::writeFile(path, "old contents");
    std::string error;
    ASSERT_TRUE(sampletools::writeSampleFile(path, kBase, error)) << error;
    EXPECT_EQ(test::readFile(path), asString(sampletools::encodeSampleFile(kBase)));
    std::vector<fs::path> left(fs::directory_iterator(dir.path()), fs::directory_iterator{});
    EXPECT_EQ(left, std::vector<fs::path>{path});
}

TEST(SampleFileWriter, FailsWithAReasonAndCleansUp)
{
    test::TempDir dir;
    fs::create_directory(dir / "folder");
    const std::string targets[] = {(dir / "missing" / "Set.QUORsnd").string(), (dir / "folder").string()};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        std::string error;
        EXPECT_FALSE(sampletools::writeSampleFile(target, kBase, error));
        EXPECT_NE(error.find(target), std::string::npos) << error;
    }
    std::vector<fs::path> left(fs::directory_iterator(dir.path()), fs::directory_iterator{});
    EXPECT_EQ(left, std::vector<fs::path>{dir / "folder"});
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

}  // namespace
