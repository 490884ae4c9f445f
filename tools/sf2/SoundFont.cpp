// SoundFont 2 reader: RIFF chunks, the nine hydra records of pdta, and preset resolution into regions.
#include "tools/sf2/SoundFont.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace sf2 {
namespace {

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::int16_t s16(const std::uint8_t* p) { return static_cast<std::int16_t>(u16(p)); }
std::uint32_t u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Chunk {
    std::string id;
    std::size_t offset = 0;  // of the data, behind the 8-byte header
    std::size_t size = 0;
};

std::string fourcc(const std::uint8_t* p)
{
    std::string id(reinterpret_cast<const char*>(p), 4);
    for (char& c : id)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = '?';
    return id;
}

/// The chunks laid one behind the other in [begin, end); false when one claims more than is there.
bool readChunks(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end, const std::string& where,
                std::vector<Chunk>& out, std::string& error)
{
    std::size_t pos = begin;
    while (pos < end) {
        if (end - pos < 8) {
            error = where + ": chunk header truncated at byte " + std::to_string(pos);
            return false;
        }
        Chunk chunk{fourcc(&bytes[pos]), pos + 8, u32(&bytes[pos + 4])};
        if (chunk.size > end - pos - 8) {
            error = where + ": chunk '" + chunk.id + "' at byte " + std::to_string(pos) + " claims " +
                    std::to_string(chunk.size) + " bytes, only " + std::to_string(end - pos - 8) + " remain";
            return false;
        }
        out.push_back(chunk);
        const std::size_t padded = chunk.size + (chunk.size & 1);
        if (padded >= end - pos - 8)
            break;
        pos += 8 + padded;
    }
    return true;
}

const Chunk* findChunk(const std::vector<Chunk>& chunks, const char* id)
{
    for (const Chunk& chunk : chunks)
        if (chunk.id == id)
            return &chunk;
    return nullptr;
}

std::string fixedName(const std::uint8_t* p, std::size_t size)
{
    std::string name;
    for (std::size_t i = 0; i < size && p[i] != 0; ++i)
        name += (p[i] >= 0x20 && p[i] < 0x7f) ? static_cast<char>(p[i]) : '?';
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

/// Where a name holds its L or R half mark: the last letter or digit, when it is a capital L or
/// R that does not close a word ("Harp C4 L", "sitar_e2(L)", "Oud-R", but not "Guitar"); npos
/// otherwise.
std::size_t stereoMark(const std::string& name)
{
    std::size_t last = name.size();
    while (last > 0 && !std::isalnum(static_cast<unsigned char>(name[last - 1])))
        --last;
    if (last < 2)
        return std::string::npos;
    const std::size_t mark = last - 1;
    if (name[mark] != 'L' && name[mark] != 'R')
        return std::string::npos;
    return std::isalpha(static_cast<unsigned char>(name[mark - 1])) ? std::string::npos : mark;
}

struct Limits {
    int low;
    int high;
};

/// The range a summed generator is kept in; generators without one are left as they are.
bool generatorLimits(int oper, Limits& limits)
{
    switch (oper) {
    case kInitialFilterFc: limits = {1500, 13500}; return true;
    case kInitialFilterQ: limits = {0, 960}; return true;
    case kPan: limits = {-500, 500}; return true;
    case kDelayVolEnv: case kHoldVolEnv: limits = {-12000, 5000}; return true;
    case kAttackVolEnv: case kDecayVolEnv: case kReleaseVolEnv: limits = {-12000, 8000}; return true;
    case kSustainVolEnv: case kInitialAttenuation: limits = {0, 1440}; return true;
    case kKeynumToVolEnvHold: case kKeynumToVolEnvDecay: limits = {-1200, 1200}; return true;
    case kCoarseTune: limits = {-120, 120}; return true;
    case kFineTune: limits = {-99, 99}; return true;
    case kScaleTuning: limits = {0, 1200}; return true;
    case kOverridingRootKey: limits = {-1, 127}; return true;
    default: return false;
    }
}

/// Generators a preset zone may not set (addresses, modes, fixed keys); there they are ignored.
bool instrumentOnly(int oper)
{
    switch (oper) {
    case kStartAddrsOffset: case kEndAddrsOffset: case kStartloopAddrsOffset: case kEndloopAddrsOffset:
    case kStartAddrsCoarseOffset: case kEndAddrsCoarseOffset: case kStartloopAddrsCoarseOffset:
    case kEndloopAddrsCoarseOffset: case kKeynum: case kVelocity: case kSampleModes: case kExclusiveClass:
    case kOverridingRootKey: case kSampleID:
        return true;
    default:
        return false;
    }
}

/// What one zone's generator list says.
struct ZoneGenerators {
    std::array<int, kGeneratorCount> value{};
    std::bitset<kGeneratorCount> set;
    int keyLow = 0, keyHigh = 127, velLow = 0, velHigh = 127;
    bool hasKeys = false, hasVelocities = false;
    int terminal = -1;  // the instrument or sample the zone names; -1 for none (a global zone)
};

}  // namespace

int defaultGenerator(int oper)
{
    switch (oper) {
    case kInitialFilterFc: return 13500;
    case 21: case 23: case 25: case 26: case 27: case 28: case 30:  // LFO delays, modulation envelope
    case kDelayVolEnv: case kAttackVolEnv: case kHoldVolEnv: case kDecayVolEnv: case kReleaseVolEnv:
        return -12000;
    case kScaleTuning: return 100;
    case kKeynum: case kVelocity: case kOverridingRootKey: return -1;
    default: return 0;
    }
}

bool SoundFont::load(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        error = "cannot read " + path;
        return false;
    }
    if (!parse(std::move(bytes), error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool SoundFont::parse(std::vector<std::uint8_t> bytes, std::string& error)
{
    *this = SoundFont();
    auto fail = [&](std::string message) {
        *this = SoundFont();
        error = std::move(message);
        return false;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "sfbk", 4) != 0)
        return fail("not a SoundFont 2 file (no RIFF 'sfbk' header)");
    const std::size_t riffSize = u32(&bytes[4]);
    if (riffSize < 4 || riffSize > bytes.size() - 8)
        return fail("RIFF chunk claims " + std::to_string(riffSize) + " bytes, the file holds " +
                    std::to_string(bytes.size() - 8) + " (truncated)");

    std::vector<Chunk> top;
    if (!readChunks(bytes, 12, 8 + riffSize, "sfbk", top, error))
        return fail(error);
    std::vector<Chunk> info, sdta, pdta;
    for (const Chunk& chunk : top) {
        if (chunk.id != "LIST" || chunk.size < 4)
            continue;
        const std::string type = fourcc(&bytes[chunk.offset]);
        std::vector<Chunk>* into = type == "INFO" ? &info : type == "sdta" ? &sdta : type == "pdta" ? &pdta : nullptr;
        if (into && !readChunks(bytes, chunk.offset + 4, chunk.offset + chunk.size, "LIST " + type, *into, error))
            return fail(error);
    }
    if (const Chunk* inam = findChunk(info, "INAM"))
        name_ = fixedName(&bytes[inam->offset], inam->size);
    if (const Chunk* smpl = findChunk(sdta, "smpl")) {
        smplOffset_ = smpl->offset;
        smplCount_ = smpl->size / 2;
    }

    // The hydra: nine record arrays, each closed by a terminal record.
    struct Table {
        const char* id;
        std::size_t recordSize;
        const Chunk* chunk = nullptr;
        std::size_t count = 0;
        const std::uint8_t* record(std::size_t i, const std::vector<std::uint8_t>& b) const
        {
            return &b[chunk->offset + i * recordSize];
        }
    };
    Table phdr{"phdr", 38}, pbag{"pbag", 4}, pmod{"pmod", 10}, pgen{"pgen", 4}, inst{"inst", 22},
        ibag{"ibag", 4}, imod{"imod", 10}, igen{"igen", 4}, shdr{"shdr", 46};
    for (Table* table : {&phdr, &pbag, &pmod, &pgen, &inst, &ibag, &imod, &igen, &shdr}) {
        table->chunk = findChunk(pdta, table->id);
        if (!table->chunk)
            return fail(std::string("pdta lacks its '") + table->id + "' chunk");
        if (table->chunk->size % table->recordSize != 0)
            return fail(std::string("'") + table->id + "' chunk of " + std::to_string(table->chunk->size) +
                        " bytes is not a whole number of " + std::to_string(table->recordSize) + "-byte records");
        table->count = table->chunk->size / table->recordSize;
    }
    for (Table* table : {&phdr, &pbag, &pgen, &inst, &ibag, &igen, &shdr})
        if (table->count == 0)
            return fail(std::string("'") + table->id + "' chunk lacks its terminal record");

    // Headers point into bags, bags into generators and modulators: each index must rise and
    // stay inside the array it points into, terminal record included.
    auto readHeaders = [&](const Table& headers, std::size_t nameSize, std::size_t bagField, const Table& bags,
                           std::vector<std::size_t>& firstBags) -> bool {
        std::size_t previous = 0;
        for (std::size_t i = 0; i < headers.count; ++i) {
            const std::uint8_t* record = headers.record(i, bytes);
            const std::size_t bag = u16(record + bagField);
            const std::string label = std::string(headers.id) + " record " + std::to_string(i) + " ('" +
                                      fixedName(record, nameSize) + "')";
            if (bag < previous) {
                error = label + ": bag index " + std::to_string(bag) + " goes back below " + std::to_string(previous);
                return false;
            }
            if (bag >= bags.count) {
                error = label + ": bag index " + std::to_string(bag) + " lies beyond the " +
                        std::to_string(bags.count) + " records of '" + bags.id + "'";
                return false;
            }
            firstBags.push_back(bag);
            previous = bag;
        }
        return true;
    };
    auto readBags = [&](const Table& bags, std::size_t usedBags, const Table& gens, const Table& mods,
                        std::vector<std::size_t>& bagGens) -> bool {
        std::size_t previousGen = 0, previousMod = 0;
        for (std::size_t j = 0; j <= usedBags; ++j) {
            const std::uint8_t* record = bags.record(j, bytes);
            const std::size_t gen = u16(record), mod = u16(record + 2);
            const std::string label = std::string(bags.id) + " record " + std::to_string(j);
            if (gen < previousGen || mod < previousMod) {
                error = label + ": generator or modulator index goes back";
                return false;
            }
            if (gen > gens.count || mod > mods.count) {
                error = label + ": index lies beyond '" + (gen > gens.count ? gens.id : mods.id) + "'";
                return false;
            }
            bagGens.push_back(gen);
            previousGen = gen;
            previousMod = mod;
        }
        return true;
    };

    std::vector<std::size_t> presetBags, instBags;
    if (!readHeaders(phdr, 20, 24, pbag, presetBags) || !readBags(pbag, presetBags.back(), pgen, pmod, presetBagGen_) ||
        !readHeaders(inst, 20, 20, ibag, instBags) || !readBags(ibag, instBags.back(), igen, imod, instBagGen_))
        return fail(error);

    for (std::size_t i = 0; i + 1 < phdr.count; ++i) {
        const std::uint8_t* record = phdr.record(i, bytes);
        presets_.push_back({fixedName(record, 20), u16(record + 20), u16(record + 22), presetBags[i], presetBags[i + 1]});
    }
    for (std::size_t i = 0; i + 1 < inst.count; ++i)
        instruments_.push_back({fixedName(inst.record(i, bytes), 20), instBags[i], instBags[i + 1]});

    for (std::size_t i = 0; i + 1 < shdr.count; ++i) {
        const std::uint8_t* record = shdr.record(i, bytes);
        SampleHeader sample;
        sample.name = fixedName(record, 20);
        sample.start = u32(record + 20);
        sample.end = u32(record + 24);
        sample.startLoop = u32(record + 28);
        sample.endLoop = u32(record + 32);
        sample.sampleRate = u32(record + 36);
        sample.originalPitch = record[40];
        sample.pitchCorrection = static_cast<std::int8_t>(record[41]);
        sample.sampleLink = u16(record + 42);
        sample.sampleType = u16(record + 44);
        if ((sample.sampleType & 0x8000) == 0 && (sample.start > sample.end || sample.end > smplCount_))
            return fail("shdr record " + std::to_string(i) + " ('" + sample.name + "'): points " +
                        std::to_string(sample.start) + ".." + std::to_string(sample.end) +
                        " lie outside smpl (" + std::to_string(smplCount_) + " points)");
        samples_.push_back(std::move(sample));
    }

    auto readGens = [&](const Table& gens, std::size_t used, int terminalOper, std::size_t limit, const char* what,
                        std::vector<GenRecord>& out) -> bool {
        for (std::size_t k = 0; k < used; ++k) {
            const std::uint8_t* record = gens.record(k, bytes);
            const GenRecord gen{u16(record), u16(record + 2)};
            if (gen.oper == terminalOper && gen.amount >= limit) {
                error = std::string(gens.id) + " record " + std::to_string(k) + ": " + what + " index " +
                        std::to_string(gen.amount) + " lies beyond the " + std::to_string(limit) + " there are";
                return false;
            }
            out.push_back(gen);
        }
        return true;
    };
    if (!readGens(pgen, presetBagGen_.back(), kInstrument, instruments_.size(), "instrument", presetGens_) ||
        !readGens(igen, instBagGen_.back(), kSampleID, samples_.size(), "sample", instGens_))
        return fail(error);

    // Stereo halves by name: "Oud C4 L" and "Oud C4 R" belong together.
    std::unordered_map<std::string, int> byName;
    for (std::size_t i = 0; i < samples_.size(); ++i)
        byName.emplace(samples_[i].name, static_cast<int>(i));
    partner_.assign(samples_.size(), -1);
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        std::string other = samples_[i].name;
        const std::size_t mark = stereoMark(other);
        if (mark == std::string::npos)
            continue;
        other[mark] = other[mark] == 'L' ? 'R' : 'L';
        const auto found = byName.find(other);
        if (found != byName.end() && found->second != static_cast<int>(i))
            partner_[i] = found->second;
    }

    bytes_ = std::move(bytes);
    return true;
}

void SoundFont::readSamples(std::size_t first, std::size_t count, float* out) const
{
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t point = first + k;
        out[k] = point < smplCount_ ? s16(&bytes_[smplOffset_ + 2 * point]) / 32768.0f : 0.0f;
    }
}

int SoundFont::stereoPartner(int sample) const
{
    return sample >= 0 && static_cast<std::size_t>(sample) < partner_.size() ? partner_[sample] : -1;
}

bool SoundFont::isLeftHalf(int sample) const
{
    if (stereoPartner(sample) < 0)
        return false;
    const std::string& name = samples_[sample].name;
    return name[stereoMark(name)] == 'L';
}

const PresetHeader* SoundFont::findPreset(int bank, int program) const
{
    for (const PresetHeader& preset : presets_)
        if (preset.bank == bank && preset.program == program)
            return &preset;
    return nullptr;
}

bool SoundFont::regions(int bank, int program, std::vector<Region>& out, std::string& error) const
{
    out.clear();
    const PresetHeader* preset = findPreset(bank, program);
    if (!preset) {
        error = "no preset " + std::to_string(bank) + ":" + std::to_string(program);
        return false;
    }
    if (!resolvePreset(*preset, out, error)) {
        out.clear();
        return false;
    }
    joinStereoPairs(out);
    return true;
}

bool SoundFont::resolvePreset(const PresetHeader& preset, std::vector<Region>& out, std::string& error) const
{
    auto readZone = [](const std::vector<GenRecord>& gens, std::size_t first, std::size_t end, int terminalOper) {
        ZoneGenerators zone;
        for (std::size_t k = first; k < end && k < gens.size(); ++k) {
            const GenRecord& gen = gens[k];
            if (gen.oper == kKeyRange || gen.oper == kVelRange) {
                const int low = gen.amount & 0xff, high = gen.amount >> 8;
                if (gen.oper == kKeyRange) {
                    zone.keyLow = low, zone.keyHigh = high, zone.hasKeys = true;
                } else {
                    zone.velLow = low, zone.velHigh = high, zone.hasVelocities = true;
                }
            } else if (gen.oper == terminalOper) {
                zone.terminal = gen.amount;
                break;  // whatever follows the zone's instrument or sample is ignored
            } else if (gen.oper < kGeneratorCount) {
                zone.value[gen.oper] = static_cast<std::int16_t>(gen.amount);
                zone.set[gen.oper] = true;
            }
        }
        return zone;
    };
    auto overlay = [](std::array<int, kGeneratorCount>& values, const ZoneGenerators& zone) {
        for (int oper = 0; oper < kGeneratorCount; ++oper)
            if (zone.set[oper])
                values[oper] = zone.value[oper];
    };
    auto zoneRange = [](bool local, int localLow, int localHigh, bool global, int globalLow, int globalHigh,
                        int& low, int& high) {
        low = local ? localLow : global ? globalLow : 0;
        high = local ? localHigh : global ? globalHigh : 127;
    };

    const std::string presetLabel =
        "preset " + std::to_string(preset.bank) + ":" + std::to_string(preset.program) + " '" + preset.name + "'";
    ZoneGenerators presetGlobal;
    for (std::size_t bag = preset.firstBag; bag < preset.endBag; ++bag) {
        const ZoneGenerators presetZone =
            readZone(presetGens_, presetBagGen_[bag], presetBagGen_[bag + 1], kInstrument);
        if (presetZone.terminal < 0) {
            if (bag == preset.firstBag)
                presetGlobal = presetZone;
            continue;  // a later zone without an instrument says nothing
        }
        std::array<int, kGeneratorCount> added{};
        overlay(added, presetGlobal);
        overlay(added, presetZone);
        int pKeyLow, pKeyHigh, pVelLow, pVelHigh;
        zoneRange(presetZone.hasKeys, presetZone.keyLow, presetZone.keyHigh, presetGlobal.hasKeys,
                  presetGlobal.keyLow, presetGlobal.keyHigh, pKeyLow, pKeyHigh);
        zoneRange(presetZone.hasVelocities, presetZone.velLow, presetZone.velHigh, presetGlobal.hasVelocities,
                  presetGlobal.velLow, presetGlobal.velHigh, pVelLow, pVelHigh);

        const InstrumentHeader& instrument = instruments_[presetZone.terminal];
        ZoneGenerators instGlobal;
        for (std::size_t ibag = instrument.firstBag; ibag < instrument.endBag; ++ibag) {
            const ZoneGenerators zone = readZone(instGens_, instBagGen_[ibag], instBagGen_[ibag + 1], kSampleID);
            if (zone.terminal < 0) {
                if (ibag == instrument.firstBag)
                    instGlobal = zone;
                continue;
            }
            const std::string label = presetLabel + ", instrument '" + instrument.name + "' zone " +
                                      std::to_string(ibag - instrument.firstBag) + ", sample '" +
                                      samples_[zone.terminal].name + "'";
            Region region;
            int iLow, iHigh;
            zoneRange(zone.hasKeys, zone.keyLow, zone.keyHigh, instGlobal.hasKeys, instGlobal.keyLow,
                      instGlobal.keyHigh, iLow, iHigh);
            region.keyLow = std::max(iLow, pKeyLow);
            region.keyHigh = std::min({iHigh, pKeyHigh, 127});
            zoneRange(zone.hasVelocities, zone.velLow, zone.velHigh, instGlobal.hasVelocities, instGlobal.velLow,
                      instGlobal.velHigh, iLow, iHigh);
            region.velocityLow = std::max(iLow, pVelLow);
            region.velocityHigh = std::min({iHigh, pVelHigh, 127});
            if (region.keyLow > region.keyHigh || region.velocityLow > region.velocityHigh)
                continue;  // the preset zone and this instrument zone never sound together

            std::array<int, kGeneratorCount>& g = region.generators;
            for (int oper = 0; oper < kGeneratorCount; ++oper)
                g[oper] = defaultGenerator(oper);
            overlay(g, instGlobal);
            overlay(g, zone);
            for (int oper = 0; oper < kGeneratorCount; ++oper) {
                if (!instrumentOnly(oper) && oper != kInstrument && oper != kKeyRange && oper != kVelRange)
                    g[oper] += added[oper];
                Limits limits;
                if (generatorLimits(oper, limits))
                    g[oper] = std::clamp(g[oper], limits.low, limits.high);
            }

            const SampleHeader& sample = samples_[zone.terminal];
            if (sample.sampleType & 0x8000) {
                error = label + ": ROM samples are not held in the file";
                return false;
            }
            if (sample.sampleRate == 0) {
                error = label + ": sample rate 0";
                return false;
            }
            const std::int64_t start =
                std::int64_t{sample.start} + g[kStartAddrsOffset] + 32768LL * g[kStartAddrsCoarseOffset];
            const std::int64_t end =
                std::int64_t{sample.end} + g[kEndAddrsOffset] + 32768LL * g[kEndAddrsCoarseOffset];
            const std::int64_t loopStart =
                std::int64_t{sample.startLoop} + g[kStartloopAddrsOffset] + 32768LL * g[kStartloopAddrsCoarseOffset];
            const std::int64_t loopEnd =
                std::int64_t{sample.endLoop} + g[kEndloopAddrsOffset] + 32768LL * g[kEndloopAddrsCoarseOffset];
            if (start < 0 || start >= end || end > static_cast<std::int64_t>(smplCount_)) {
                error = label + ": points " + std::to_string(start) + ".." + std::to_string(end) +
                        " lie outside smpl (" + std::to_string(smplCount_) + " points)";
                return false;
            }
            region.sampleMode = g[kSampleModes] & 3;
            if (region.looped() && (loopStart < start || loopStart >= loopEnd || loopEnd > end)) {
                error = label + ": loop " + std::to_string(loopStart) + ".." + std::to_string(loopEnd) +
                        " lies outside the sample's points " + std::to_string(start) + ".." + std::to_string(end);
                return false;
            }
            region.instrument = presetZone.terminal;
            region.sample = zone.terminal;
            region.start = static_cast<std::uint32_t>(start);
            region.end = static_cast<std::uint32_t>(end);
            region.loopStart = static_cast<std::uint32_t>(std::clamp(loopStart, start, end));
            region.loopEnd = static_cast<std::uint32_t>(std::clamp(loopEnd, start, end));
            region.rootKey = g[kOverridingRootKey] >= 0 ? g[kOverridingRootKey]
                             : sample.originalPitch <= 127 ? sample.originalPitch
                                                           : 60;
            region.coarseTune = g[kCoarseTune];
            region.fineTune = g[kFineTune];
            region.pitchCorrection = sample.pitchCorrection;
            region.scaleTuning = g[kScaleTuning];
            region.sampleRate = sample.sampleRate;
            region.attenuation = g[kInitialAttenuation];
            region.filterFc = g[kInitialFilterFc];
            region.filterQ = g[kInitialFilterQ];
            region.pan = g[kPan];
            region.delayVolEnv = g[kDelayVolEnv];
            region.attackVolEnv = g[kAttackVolEnv];
            region.holdVolEnv = g[kHoldVolEnv];
            region.decayVolEnv = g[kDecayVolEnv];
            region.sustainVolEnv = g[kSustainVolEnv];
            region.releaseVolEnv = g[kReleaseVolEnv];
            region.keynumToVolEnvHold = g[kKeynumToVolEnvHold];
            region.keynumToVolEnvDecay = g[kKeynumToVolEnvDecay];
            out.push_back(region);
        }
    }
    return true;
}

void SoundFont::joinStereoPairs(std::vector<Region>& regions) const
{
    std::vector<bool> joined(regions.size(), false);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        Region& left = regions[i];
        if (joined[i] || !isLeftHalf(left.sample))
            continue;
        const int right = stereoPartner(left.sample);
        for (std::size_t j = 0; j < regions.size(); ++j) {
            const Region& other = regions[j];
            if (j != i && !joined[j] && other.sample == right && other.keyLow == left.keyLow &&
                other.keyHigh == left.keyHigh && other.velocityLow == left.velocityLow &&
                other.velocityHigh == left.velocityHigh) {
                left.rightSample = right;
                left.rightHalf.assign(1, other);
                joined[j] = true;
                break;
            }
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (!joined[i])
            regions[kept++] = regions[i];
    regions.resize(kept);
}

}  // namespace sf2
