// Fuzz target for the sample-set reader: each input is loaded from memory and from a file, and both
// loads must agree and leave a zone table that players can read without leaving any array.
//
// Built with -DQRV_FUZZ_SEED_WRITER instead, this file is a small program that writes a seed
// corpus of well-formed sample files into the folder it is given.
#if !defined(QRV_FUZZ_SEED_WRITER)

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "library/QUORsnd.h"

namespace {

using library::QUORsnd;
using library::SampleChunk;

// Far below libFuzzer's malloc limit, so that a zone claiming two billion samples fails as out of
// memory instead of ending the run; the same failure path real allocation failures take.
constexpr std::size_t kSampleMemoryLimit = std::size_t{16} << 20;

QUORsnd* fromMemory = nullptr;
QUORsnd* fromFile = nullptr;
std::string inputPath;
int inputFile = -1;

// A broken invariant stops the run; libFuzzer reports it with the stack and keeps the input.
#define EXPECT(condition)             \
    do {                              \
        if (!(condition))             \
            __builtin_trap();         \
    } while (false)

void removeInputFile() { ::unlink(inputPath.c_str()); }

bool sameEntry(const SampleChunk& a, const SampleChunk& b)
{
    if (a.sampleCount != b.sampleCount || a.loopStart != b.loopStart || a.loopEnd != b.loopEnd ||
        a.rootKey != b.rootKey || a.velocityLow != b.velocityLow || a.velocityHigh != b.velocityHigh ||
        a.keyLow != b.keyLow || a.keyHigh != b.keyHigh || a.capacity != b.capacity)
        return false;
    if (!a.data || !b.data)
        return a.data == b.data;
    return std::memcmp(a.data, b.data, sizeof(float) * static_cast<std::size_t>(a.capacity)) == 0;
}

// What a player relies on: every zone has its array, and what it plays or loops lies inside it.
void checkTable(const QUORsnd& snd)
{
    const int count = snd.chunkCount();
    EXPECT(count >= 1 && count <= library::kMaxSampleChunks);
    if (snd.lastLoadCode() != library::sampleload::ok) {
        EXPECT(count == 1 && snd.chunk(0).sampleCount == 90 && snd.chunk(0).capacity == 100);
        EXPECT(!snd.hasPicture());
    }
    for (int i = 0; i < count; ++i) {
        const SampleChunk& entry = snd.chunk(i);
        EXPECT(entry.data != nullptr);
        EXPECT(entry.sampleCount >= 0 && entry.sampleCount <= entry.capacity);
        if (entry.loopStart >= 0 && entry.loopEnd > 0) {
            EXPECT(entry.loopStart <= entry.loopEnd && entry.loopEnd + 1 < entry.capacity);
            EXPECT(std::memcmp(&entry.data[entry.loopEnd + 1], &entry.data[entry.loopStart], sizeof(float)) == 0);
        }
        volatile float last = entry.data[entry.capacity - 1];  // the allocation holds capacity floats
        (void)last;
    }
    for (int i : {count, library::kMaxSampleChunks - 1})
        EXPECT(i >= library::kMaxSampleChunks || snd.chunk(i).data == nullptr);
}

bool writeInput(const std::uint8_t* data, std::size_t size)
{
    if (::ftruncate(inputFile, 0) != 0)
        return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(inputFile, data + done, size - done, static_cast<off_t>(done));
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/fuzz-input-XXXXXX.QUORsnd";
    inputFile = ::mkstemps(pattern.data(), 8);
    if (inputFile < 0)
        std::abort();
    inputPath = pattern;
    std::atexit(removeInputFile);
    fromMemory = new QUORsnd;
    fromFile = new QUORsnd;
    fromMemory->setSampleMemoryLimit(kSampleMemoryLimit);
    fromFile->setSampleMemoryLimit(kSampleMemoryLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fromMemory->loadFromMemory(std::span(reinterpret_cast<const std::byte*>(data), size), "fuzz input");
    checkTable(*fromMemory);

    if (!writeInput(data, size))
        std::abort();
    fromFile->loadFile(inputPath.c_str());
    checkTable(*fromFile);

    EXPECT(fromMemory->lastLoadCode() == fromFile->lastLoadCode());
    EXPECT(fromMemory->chunkCount() == fromFile->chunkCount());
    for (int i = 0; i < fromMemory->chunkCount(); ++i)
        EXPECT(sameEntry(fromMemory->chunk(i), fromFile->chunk(i)));
    EXPECT(fromMemory->hasPicture() == fromFile->hasPicture());
    EXPECT(fromMemory->picture() == fromFile->picture());
    return 0;
}

#else  // QRV_FUZZ_SEED_WRITER

#include <cstdio>
#include <string>
#include <vector>

#include "tools/samplefile/SampleFileWriter.h"

int main(int argc, char** argv)
{
    using sampletools::SampleFile;
    using sampletools::Zone;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    auto zone = [](std::size_t length, std::int32_t loopStart, std::int32_t loopEnd) {
        Zone made;
        for (std::size_t i = 0; i < length; ++i)
            made.samples.push_back(static_cast<float>(i) * 0.125f - 0.5f);
        made.loopStart = loopStart;
        made.loopEnd = loopEnd;
        return made;
    };
    struct Seed {
        const char* name;
        SampleFile file;
    };
    std::vector<Seed> seeds;
    seeds.push_back({"one-shot", {"one-shot", {zone(8, -1, 0)}}});
    seeds.push_back({"looped", {"looped", {zone(8, 2, 6)}}});
    seeds.push_back({"loop-to-end", {"loop to end", {zone(8, 0, 8)}}});
    seeds.push_back({"tailless", {"tailless", {zone(5, 0, -1)}}});
    seeds.push_back({"three-zones", {"three zones", {zone(4, -1, 0), zone(6, 1, 3), zone(3, 0, -1)}}});
    SampleFile pictured{"with picture", {zone(4, 1, 2), zone(2, -1, 0)}};
    pictured.withPicture = true;
    for (std::size_t i = 0; i < pictured.picture.size(); ++i)
        pictured.picture[i] = static_cast<std::uint8_t>(i);
    seeds.push_back({"picture", pictured});
    for (const Seed& seed : seeds) {
        std::string error;
        if (!sampletools::writeSampleFile(std::string(argv[1]) + "/" + seed.name + ".QUORsnd", seed.file, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

#endif
