// SoundFont reader and sound-set converter tests, on a tiny SoundFont built here in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "SignalMeasures.h"
#include "tools/samplefile/SampleFileWriter.h"
#include "tools/sf2/Convert.h"
#include "tools/sf2/SoundFont.h"

namespace {

using sf2::Region;
using sf2::SoundFont;
constexpr double kPi = 3.14159265358979323846;

// --- a small SoundFont writer ---------------------------------------------------------------

struct Gen {
    std::uint16_t oper;
    std::uint16_t amount;
};
Gen value(int oper, int amount) { return {static_cast<std::uint16_t>(oper), static_cast<std::uint16_t>(static_cast<std::int16_t>(amount))}; }
Gen range(int oper, int low, int high) { return {static_cast<std::uint16_t>(oper), static_cast<std::uint16_t>(low | (high << 8))}; }

struct FixtureSample {
    std::string name;
    std::vector<std::int16_t> points;
    std::uint32_t rate = 44100;
    std::uint8_t pitch = 60;
    std::int8_t correction = 0;
    std::uint32_t loopStart = 0;  // relative to the sample's start
    std::uint32_t loopEnd = 0;
};

struct FixtureZone {
    std::vector<Gen> gens;
};

struct FixtureInstrument {
    std::string name;
    std::vector<FixtureZone> zones;
};

struct FixturePreset {
    std::string name;
    std::uint16_t bank = 0;
    std::uint16_t program = 0;
    std::vector<FixtureZone> zones;
};

/// Changes a chunk (its id or its bytes) before the file is put together, to damage it.
using ChunkDamage = std::function<void(std::string& id, std::vector<std::uint8_t>& data)>;

struct Bytes {
    std::vector<std::uint8_t> data;
    void u8(unsigned v) { data.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) { u8(v & 0xff), u8((v >> 8) & 0xff); }
    void u32(std::uint32_t v) { u16(v & 0xffff), u16(v >> 16); }
    void name(const std::string& text, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            u8(i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    }
    void append(const std::vector<std::uint8_t>& more) { data.insert(data.end(), more.begin(), more.end()); }
};

struct FixtureFont {
    std::vector<FixtureSample> samples;
    std::vector<FixtureInstrument> instruments;
    std::vector<FixturePreset> presets;
    std::map<std::string, ChunkDamage> damage;

    std::vector<std::uint8_t> build() const
    {
        Bytes smpl, shdr;
        for (const FixtureSample& sample : samples) {
            const auto start = static_cast<std::uint32_t>(smpl.data.size() / 2);
            for (std::int16_t point : sample.points)
                smpl.u16(static_cast<std::uint16_t>(point));
            for (int i = 0; i < 46; ++i)
                smpl.u16(0);
            shdr.name(sample.name, 20);
            shdr.u32(start);
            shdr.u32(start + static_cast<std::uint32_t>(sample.points.size()));
            shdr.u32(start + sample.loopStart);
            shdr.u32(start + sample.loopEnd);
            shdr.u32(sample.rate);
            shdr.u8(sample.pitch);
            shdr.u8(static_cast<std::uint8_t>(sample.correction));
            shdr.u16(0);
            shdr.u16(1);
        }
        shdr.name("EOS", 20);
        for (int i = 0; i < 26; ++i)
            shdr.u8(0);

        Bytes inst, ibag, imod, igen;
        std::size_t bags = 0, gens = 0;
        for (const FixtureInstrument& instrument : instruments) {
            inst.name(instrument.name, 20);
            inst.u16(static_cast<unsigned>(bags));
            for (const FixtureZone& zone : instrument.zones) {
                ibag.u16(static_cast<unsigned>(gens)), ibag.u16(0);
                for (const Gen& gen : zone.gens)
                    igen.u16(gen.oper), igen.u16(gen.amount), ++gens;
                ++bags;
            }
        }
        inst.name("EOI", 20), inst.u16(static_cast<unsigned>(bags));
        ibag.u16(static_cast<unsigned>(gens)), ibag.u16(0);
        igen.u32(0);
        for (int i = 0; i < 10; ++i)
            imod.u8(0);

        Bytes phdr, pbag, pmod, pgen;
        bags = gens = 0;
        for (const FixturePreset& preset : presets) {
            phdr.name(preset.name, 20);
            phdr.u16(preset.program), phdr.u16(preset.bank), phdr.u16(static_cast<unsigned>(bags));
            phdr.u32(0), phdr.u32(0), phdr.u32(0);
            for (const FixtureZone& zone : preset.zones) {
                pbag.u16(static_cast<unsigned>(gens)), pbag.u16(0);
                for (const Gen& gen : zone.gens)
                    pgen.u16(gen.oper), pgen.u16(gen.amount), ++gens;
                ++bags;
            }
        }
        phdr.name("EOP", 20), phdr.u16(0), phdr.u16(0), phdr.u16(static_cast<unsigned>(bags));
        phdr.u32(0), phdr.u32(0), phdr.u32(0);
        pbag.u16(static_cast<unsigned>(gens)), pbag.u16(0);
        pgen.u32(0);
        for (int i = 0; i < 10; ++i)
            pmod.u8(0);

        auto chunk = [&](std::string id, std::vector<std::uint8_t> data) {
            if (const auto found = damage.find(id); found != damage.end())
                found->second(id, data);
            Bytes out;
            out.name(id, 4);
            out.u32(static_cast<std::uint32_t>(data.size()));
            out.append(data);
            if (data.size() & 1)
                out.u8(0);
            return out.data;
        };
        auto list = [&](const std::string& type, const std::vector<std::vector<std::uint8_t>>& chunks) {
            Bytes body;
            body.name(type, 4);
            for (const auto& part : chunks)
                body.append(part);
            return chunk("LIST", body.data);
        };
        Bytes ifil, inam;
        ifil.u16(2), ifil.u16(1);
        inam.name("Fixture", 8);
        Bytes riff;
        riff.name("sfbk", 4);
        riff.append(list("INFO", {chunk("ifil", ifil.data), chunk("INAM", inam.data)}));
        riff.append(list("sdta", {chunk("smpl", smpl.data)}));
        riff.append(list("pdta", {chunk("phdr", phdr.data), chunk("pbag", pbag.data), chunk("pmod", pmod.data),
                                  chunk("pgen", pgen.data), chunk("inst", inst.data), chunk("ibag", ibag.data),
                                  chunk("imod", imod.data), chunk("igen", igen.data), chunk("shdr", shdr.data)}));
        return chunk("RIFF", riff.data);
    }
};

std::vector<std::int16_t> sine(std::size_t count, double period, double amplitude = 16000, double phase = 0)
{
    std::vector<std::int16_t> points(count);
    for (std::size_t i = 0; i < count; ++i)
        points[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * kPi * i / period + phase)));
    return points;
}

// The fixture: a looped 500 Hz sine at 32 kHz (period 64, eight periods looped), a 441 Hz tone
// with loop points that plays once, and a stereo pair named by L and R.
//
// Instrument "Plucked": a global zone (keys 0..59, attenuation 6 dB, decay 1 s to silence), zone A
// on the sine (mode 1, root key 62 from its generator, fine tune +30) and zone B on the tone
// (keys 60..127, mode 0, coarse tune -1, address offsets).
// Preset 0:5 "Fixture": a global zone adding 4 dB and +1200 timecents of decay, one zone on
// "Plucked" narrowing keys to 10..80 and velocities to 10..120, adding fine tune +5.
// Preset 8:1 "Pair": instrument "Stereo", the two halves on all keys.
enum : int { kSine, kTone, kLeft, kRight };
constexpr double kSinePeriod = 64;     // at 32000 Hz: 500 Hz
constexpr double kTonePeriod = 100;    // at 44100 Hz: 441 Hz

FixtureFont fixture()
{
    FixtureFont font;
    font.samples.push_back({"Sine", sine(640, kSinePeriod), 32000, 60, -10, 128, 640});
    font.samples.push_back({"Tone", sine(4410, kTonePeriod), 44100, 69, 0, 1000, 2000});
    font.samples.push_back({"Pair L", sine(800, 80), 44100, 60, 0, 160, 800});
    font.samples.push_back({"Pair R", sine(800, 80, 8000), 44100, 60, 0, 160, 800});

    FixtureInstrument plucked{"Plucked", {}};
    plucked.zones.push_back({{range(sf2::kKeyRange, 0, 59), value(sf2::kInitialAttenuation, 60),
                              value(sf2::kDecayVolEnv, 0), value(sf2::kSustainVolEnv, 960),
                              value(sf2::kInitialFilterFc, 9000)}});
    plucked.zones.push_back({{value(sf2::kSampleModes, 1), value(sf2::kOverridingRootKey, 62),
                              value(sf2::kFineTune, 30), value(sf2::kSampleID, kSine)}});
    plucked.zones.push_back({{range(sf2::kKeyRange, 60, 127), value(sf2::kCoarseTune, -1),
                              value(sf2::kStartAddrsOffset, 4), value(sf2::kEndAddrsOffset, -16),
                              value(sf2::kStartloopAddrsCoarseOffset, 1), value(sf2::kStartloopAddrsOffset, -32758),
                              value(sf2::kEndloopAddrsOffset, 5), value(sf2::kSampleModes, 0),
                              value(sf2::kSampleID, kTone)}});
    FixtureInstrument stereo{"Stereo", {}};
    stereo.zones.push_back({{value(sf2::kPan, -500), value(sf2::kSampleModes, 1), value(sf2::kSampleID, kLeft)}});
    stereo.zones.push_back({{value(sf2::kPan, 500), value(sf2::kSampleModes, 1), value(sf2::kSampleID, kRight)}});
    font.instruments = {plucked, stereo};

    FixturePreset main{"Fixture", 0, 5, {}};
    main.zones.push_back({{value(sf2::kInitialAttenuation, 40), value(sf2::kDecayVolEnv, 1200)}});
    main.zones.push_back({{range(sf2::kKeyRange, 10, 80), range(sf2::kVelRange, 10, 120), value(sf2::kFineTune, 5),
                           value(sf2::kInstrument, 0)}});
    FixturePreset pair{"Pair", 8, 1, {}};
    pair.zones.push_back({{value(sf2::kInstrument, 1)}});
    font.presets = {main, pair};
    return font;
}

SoundFont parsed(const FixtureFont& fixtureFont)
{
    SoundFont font;
    std::string error;
    EXPECT_TRUE(font.parse(fixtureFont.build(), error)) << error;
    return font;
}

std::vector<Region> regionsOf(const SoundFont& font, int bank, int program)
{
    std::vector<Region> regions;
    std::string error;
    EXPECT_TRUE(font.regions(bank, program, regions, error)) << error;
    return regions;
}

// --- measuring rendered sound ---------------------------------------------------------------

/// Frequency from the rising zero crossings in [from, to), interpolated between samples.
double frequencyOf(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    return test::zeroCrossingFrequency(x, from, to, sf2::kOutputRate);
}

double cents(double measured, double expected) { return 1200 * std::log2(measured / expected); }

double rmsDb(const std::vector<float>& x, std::size_t from, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return 10 * std::log10(sum / static_cast<double>(count));
}

/// A looped zone as it plays: the samples up to the loop's end, then the loop again and again.
std::vector<float> played(const sampletools::Zone& zone, std::size_t length)
{
    std::vector<float> out(zone.samples.begin(), zone.samples.begin() + zone.loopEnd + 1);
    while (out.size() < length)
        out.insert(out.end(), zone.samples.begin() + zone.loopStart, zone.samples.begin() + zone.loopEnd + 1);
    return out;
}

/// Where a chunk's id stands in the file's bytes.
std::size_t chunkAt(const std::vector<std::uint8_t>& bytes, const char* id)
{
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], id, 4) == 0)
            return i;
    ADD_FAILURE() << "no chunk " << id;
    return 0;
}

std::vector<std::uint8_t> bytesOf(const sampletools::SampleFile& file)
{
    const std::vector<std::byte> encoded = sampletools::encodeSampleFile(file);
    std::vector<std::uint8_t> bytes(encoded.size());
    std::memcpy(bytes.data(), encoded.data(), encoded.size());
    return bytes;
}

sampletools::SampleFile converted(const SoundFont& font, sf2::FileRecipe recipe)
{
    sampletools::SampleFile file;
    std::vector<std::string> notes;
    std::string error;
    EXPECT_TRUE(sf2::convertPreset(font, recipe, file, notes, error)) << error;
    return file;
}

sf2::FileRecipe recipe(int bank, int program, bool looped, double seconds = 1.0)
{
    sf2::FileRecipe r;
    r.bank = bank, r.program = program, r.looped = looped, r.seconds = seconds;
    return r;
}

// --- reading the SoundFont --------------------------------------------------------------------

TEST(SoundFontRegions, ResolvesPresetZonesAgainstInstrumentZones)
{
    const SoundFont font = parsed(fixture());
    EXPECT_EQ(font.name(), "Fixture");
    ASSERT_EQ(font.presets().size(), 2u);
    const std::vector<Region> regions = regionsOf(font, 0, 5);
    ASSERT_EQ(regions.size(), 2u);
    const Region& a = regions[0];
    const Region& b = regions[1];
    const auto& sine = font.samples()[kSine];
    const auto& tone = font.samples()[kTone];

    // Ranges: the instrument's global keys 0..59 for A, B's own 60..127, both cut to the preset's 10..80.
    EXPECT_EQ(std::tie(a.keyLow, a.keyHigh, a.velocityLow, a.velocityHigh), std::make_tuple(10, 59, 10, 120));
    EXPECT_EQ(std::tie(b.keyLow, b.keyHigh, b.velocityLow, b.velocityHigh), std::make_tuple(60, 80, 10, 120));
    EXPECT_EQ(a.sample, kSine);
    EXPECT_EQ(b.sample, kTone);

    // The generator's root key before the header's; the header's when there is none.
    EXPECT_EQ(a.rootKey, 62);
    EXPECT_EQ(b.rootKey, 69);

    // Tuning: instrument value plus preset addition, and the header's correction.
    EXPECT_EQ(a.fineTune, 35);
    EXPECT_EQ(a.pitchCorrection, -10);
    EXPECT_DOUBLE_EQ(a.tuningCents(), 25.0);
    EXPECT_EQ(b.coarseTune, -1);
    EXPECT_DOUBLE_EQ(b.tuningCents(), -95.0);
    EXPECT_EQ(a.sampleRate, 32000u);

    // Inherited from the instrument's global zone, with the preset's additions.
    EXPECT_DOUBLE_EQ(a.attenuation, 100);
    EXPECT_DOUBLE_EQ(b.attenuation, 100);
    EXPECT_DOUBLE_EQ(a.decayVolEnv, 1200);
    EXPECT_DOUBLE_EQ(a.sustainVolEnv, 960);
    EXPECT_DOUBLE_EQ(a.filterFc, 9000);

    // Addresses: fine and coarse offsets (coarse counts 32768 points).
    EXPECT_EQ(a.start, sine.start);
    EXPECT_EQ(a.loopStart, sine.startLoop);
    EXPECT_EQ(a.loopEnd, sine.endLoop);
    EXPECT_EQ(b.start, tone.start + 4);
    EXPECT_EQ(b.end, tone.end - 16);
    EXPECT_EQ(b.loopStart, tone.startLoop + 10);
    EXPECT_EQ(b.loopEnd, tone.endLoop + 5);

    // Mode 1 loops; mode 0 plays once although the sample has loop points.
    EXPECT_TRUE(a.looped());
    EXPECT_FALSE(b.looped());
}

TEST(SoundFontRegions, PresetZonesOutsideTheInstrumentsRangesGiveNoRegion)
{
    FixtureFont fixtureFont = fixture();
    fixtureFont.presets[0].zones[1].gens[0] = range(sf2::kKeyRange, 100, 110);  // only zone B's keys
    const std::vector<Region> regions = regionsOf(parsed(fixtureFont), 0, 5);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].sample, kTone);
    EXPECT_EQ(std::tie(regions[0].keyLow, regions[0].keyHigh), std::make_tuple(100, 110));
}

TEST(SoundFontRegions, StereoHalvesJoinByNameIntoOneRegion)
{
    const SoundFont font = parsed(fixture());
    const std::vector<Region> regions = regionsOf(font, 8, 1);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].sample, kLeft);
    EXPECT_EQ(regions[0].rightSample, kRight);
}

TEST(SoundFontRegions, StereoPartnersAreFoundByTheirClosingLOrR)
{
    struct Case {
        const char* name;
        const char* partner;  // "" for none
    };
    const Case cases[] = {
        {"Harp C4 L", "Harp C4 R"}, {"Harp C4 R", "Harp C4 L"}, {"sitar_e2(L)", "sitar_e2(R)"},
        {"sitar_e2(R)", "sitar_e2(L)"}, {"Oud-L", ""},  // its R is missing
        {"Guitar", ""}, {"GuitaR", ""},             // a word's last letter is no half mark
        {"GuitaL", ""},
    };
    FixtureFont fixtureFont;
    for (const Case& c : cases)
        fixtureFont.samples.push_back({c.name, sine(100, 50), 44100, 60, 0, 0, 0});
    const SoundFont font = parsed(fixtureFont);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int partner = font.stereoPartner(static_cast<int>(i));
        EXPECT_EQ(partner < 0 ? std::string() : font.samples()[partner].name, cases[i].partner) << cases[i].name;
    }
}

TEST(SoundFontDamage, DamagedFilesAreRefusedWithAnErrorNamingTheRecord)
{
    struct Case {
        const char* what;
        std::function<void(FixtureFont&)> damage;
        std::function<void(std::vector<std::uint8_t>&)> damageBytes;
        const char* expected;  // a piece of the error
        bool atRegions;        // the file reads, the preset does not resolve
    };
    auto inChunk = [](const char* chunkId, ChunkDamage damage) {
        return [=](FixtureFont& font) { font.damage[chunkId] = damage; };
    };
    auto setU16 = [](std::vector<std::uint8_t>& data, std::size_t at, unsigned v) {
        data.at(at) = static_cast<std::uint8_t>(v & 0xff);
        data.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
    };
    auto setU32 = [&](std::vector<std::uint8_t>& data, std::size_t at, std::uint32_t v) {
        setU16(data, at, v & 0xffff);
        setU16(data, at + 2, v >> 16);
    };
    const Case cases[] = {
        {"not RIFF", nullptr, [](auto& b) { b[3] = 'X'; }, "not a SoundFont", false},
        {"file cut short", nullptr, [](auto& b) { b.erase(b.end() - 100, b.end()); }, "truncated", false},
        {"chunk longer than its list", nullptr, [&](auto& b) { setU32(b, chunkAt(b, "pgen") + 4, 0x7fffffff); },
         "chunk 'pgen'", false},
        {"generators cut short", inChunk("pgen", [](std::string&, auto& d) { d.resize(8); }), nullptr, "pbag record",
         false},
        {"missing chunk", inChunk("imod", [](std::string& id, auto&) { id = "xmod"; }), nullptr, "'imod'", false},
        {"records cut", inChunk("pbag", [](std::string&, auto& d) { d.push_back(0), d.push_back(0); }), nullptr,
         "whole number", false},
        {"preset bag index going back", inChunk("phdr", [&](std::string&, auto& d) { setU16(d, 2 * 38 + 24, 1); }),
         nullptr, "goes back", false},
        {"preset bag index beyond pbag", inChunk("phdr", [&](std::string&, auto& d) { setU16(d, 2 * 38 + 24, 90); }),
         nullptr, "phdr record 2", false},
        {"generator index beyond igen", inChunk("ibag", [&](std::string&, auto& d) { setU16(d, 5 * 4, 500); }), nullptr,
         "ibag record 5", false},
        {"instrument index beyond inst", inChunk("pgen", [&](std::string&, auto& d) { setU16(d, 6 * 4 + 2, 7); }),
         nullptr, "instrument index 7", false},
        {"sample index beyond shdr", inChunk("igen", [&](std::string&, auto& d) { setU16(d, 8 * 4 + 2, 40); }), nullptr,
         "sample index 40", false},
        {"sample end beyond smpl", inChunk("shdr", [&](std::string&, auto& d) { setU32(d, 46 + 24, 1u << 30); }),
         nullptr, "shdr record 1 ('Tone')", false},
        {"sample start behind its end", inChunk("shdr", [&](std::string&, auto& d) { setU32(d, 20, 5000); }), nullptr,
         "shdr record 0 ('Sine')", false},
        {"loop outside the sample", inChunk("shdr", [&](std::string&, auto& d) { setU32(d, 32, 100000); }), nullptr,
         "loop", true},
        {"sample rate 0", inChunk("shdr", [&](std::string&, auto& d) { setU32(d, 36, 0); }), nullptr, "sample rate 0",
         true},
    };
    for (const Case& c : cases) {
        FixtureFont fixtureFont = fixture();
        if (c.damage)
            c.damage(fixtureFont);
        std::vector<std::uint8_t> bytes = fixtureFont.build();
        if (c.damageBytes)
            c.damageBytes(bytes);
        SoundFont font;
        std::string error;
        const bool read = font.parse(bytes, error);
        if (!c.atRegions) {
            EXPECT_FALSE(read) << c.what;
            EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
            EXPECT_TRUE(font.presets().empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(read) << c.what << ": " << error;
        std::vector<Region> regions;
        EXPECT_FALSE(font.regions(0, 5, regions, error)) << c.what;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("'Sine'"), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(regions.empty());
    }
}

TEST(SoundFontDamage, CorruptedBytesNeverReadOutOfBounds)
{
    // Bytes of the file overwritten at random: whatever is refused is refused with an error, and
    // whatever reads resolves and renders inside its bounds (the sanitizer builds watch that).
    const std::vector<std::uint8_t> good = fixture().build();
    std::mt19937 random(20240601);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes = good;
        const int hits = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < hits; ++i)
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        if (round % 10 == 0)
            bytes.resize(random() % bytes.size());
        SoundFont font;
        std::string error;
        if (!font.parse(bytes, error)) {
            EXPECT_FALSE(error.empty());
            ++refused;
            continue;
        }
        for (const auto& preset : font.presets()) {
            std::vector<Region> regions;
            if (!font.regions(preset.bank, preset.program, regions, error))
                continue;
            for (const Region& region : regions) {
                EXPECT_LE(region.end, font.sampleDataSize());
                const sf2::SourceSound source = sf2::sourceSound(font, region);
                EXPECT_LE(source.loopEnd, source.samples.size());
            }
        }
    }
    EXPECT_GT(refused, 0);
}

// --- converting -------------------------------------------------------------------------------

TEST(SoundSetConvert, ZonesSoundAtTheFrequencyOfTheirRootKey)
{
    // Zone A: 500 Hz recorded, tuned +25 cents at its root; zone B: 441 Hz tuned -95 cents.
    const SoundFont font = parsed(fixture());
    const double expectedA = 500.0 * std::pow(2.0, 25 / 1200.0);
    const double expectedB = 441.0 * std::pow(2.0, -95 / 1200.0);
    for (const bool looped : {true, false}) {
        const sampletools::SampleFile file = converted(font, recipe(0, 5, looped));
        ASSERT_EQ(file.zones.size(), 2u);
        const sampletools::Zone& a = file.zones[0];
        const sampletools::Zone& b = file.zones[1];
        EXPECT_EQ(a.rootKey, 62);
        EXPECT_EQ(b.rootKey, 69);
        const std::vector<float> soundA = looped ? played(a, 44100) : a.samples;
        ASSERT_GE(soundA.size(), 30000u) << looped;
        EXPECT_NEAR(cents(frequencyOf(soundA, 2000, 30000), expectedA), 0, 0.5) << "looped " << looped;
        ASSERT_GE(b.samples.size(), 4000u);
        EXPECT_NEAR(cents(frequencyOf(b.samples, 500, 4000), expectedB), 0, 0.5) << "looped " << looped;
    }
}

TEST(SoundSetConvert, LoopedZoneLoopsSeamlesslyOnAWholeNumberOfSamples)
{
    const SoundFont font = parsed(fixture());
    const sampletools::SampleFile file = converted(font, recipe(0, 5, true));
    const sampletools::Zone& zone = file.zones[0];
    ASSERT_GE(zone.loopStart, 0);
    ASSERT_GT(zone.loopEnd, zone.loopStart);
    EXPECT_EQ(static_cast<std::size_t>(zone.loopEnd) + 1, zone.samples.size());  // the loop runs to the last sample

    const float* x = zone.samples.data();
    const double seam = std::abs(x[zone.loopStart] - x[zone.loopEnd]);
    double beside = 0;
    for (int k = 1; k <= 8; ++k) {
        beside = std::max(beside, static_cast<double>(std::abs(x[zone.loopEnd - k + 1] - x[zone.loopEnd - k])));
        beside = std::max(beside, static_cast<double>(std::abs(x[zone.loopStart + k] - x[zone.loopStart + k - 1])));
    }
    EXPECT_GT(beside, 0);
    EXPECT_LE(seam, 2 * beside);
    // Nor does the first pass into the loop jump.
    EXPECT_LE(std::abs(x[zone.loopStart] - x[zone.loopStart - 1]), 2 * beside);
}

TEST(SoundSetConvert, OneShotCarriesTheHeldNotesDecayAndFadesToZero)
{
    // Zone A decays 96 dB in 2 s (1 s from the instrument, +1200 timecents from the preset):
    // 24 dB between 0.1 s and 0.6 s.
    const SoundFont font = parsed(fixture());
    const sampletools::SampleFile file = converted(font, recipe(0, 5, false, 1.5));
    const sampletools::Zone& a = file.zones[0];
    EXPECT_EQ(a.loopStart, -1);
    EXPECT_EQ(a.loopEnd, 0);
    ASSERT_LE(a.samples.size(), 66150u);
    ASSERT_GE(a.samples.size(), 60000u);  // the sine's loop plays on under the envelope
    const std::size_t window = 2205;
    const double early = rmsDb(a.samples, 4410, window);
    const double later = rmsDb(a.samples, 26460, window);
    EXPECT_NEAR(early - later, 24.0, 1.5);
    EXPECT_EQ(a.samples.back(), 0.0f);

    // Zone B has loop points but mode 0: it lasts no longer than its sample.
    const sampletools::Zone& b = file.zones[1];
    const double bSeconds = 4390.0 / 44100 * resampleRatio(regionsOf(font, 0, 5)[1], 69);
    EXPECT_EQ(b.loopStart, -1);
    EXPECT_LE(b.samples.size(), static_cast<std::size_t>(bSeconds * 44100) + 64);
    EXPECT_EQ(b.samples.back(), 0.0f);
}

TEST(SoundSetConvert, FileCoversEveryKeyAndPeaksAtItsLevel)
{
    const SoundFont font = parsed(fixture());
    for (const bool looped : {true, false}) {
        const sampletools::SampleFile file = converted(font, recipe(0, 5, looped));
        ASSERT_EQ(file.zones.size(), 2u);
        EXPECT_EQ(file.zones[0].keyLow, 0);
        EXPECT_EQ(file.zones[0].keyHigh, 59);
        EXPECT_EQ(file.zones[1].keyLow, 60);
        EXPECT_EQ(file.zones[1].keyHigh, 127);
        float peak = 0;
        for (const auto& zone : file.zones) {
            EXPECT_EQ(std::tie(zone.velocityLow, zone.velocityHigh), std::make_tuple(0, 127));
            for (float sample : zone.samples)
                peak = std::max(peak, std::abs(sample));
        }
        EXPECT_NEAR(20 * std::log10(peak), soundset::kPeakDb, 1e-4);

        soundset::FileReport report;
        std::vector<std::string> faults;
        EXPECT_TRUE(soundset::checkSampleFile(bytesOf(file), true, report, faults)) << (faults.empty() ? "" : faults[0]);
        EXPECT_TRUE(report.coversAllKeys);
        EXPECT_EQ(report.loopedZones, looped ? 1 : 0);
    }
}

TEST(SoundSetConvert, StereoHalvesMixOnlyWhenTheyMoveTogether)
{
    // The right half at half the left's level mixes to three quarters; in opposite phase it would
    // cancel, so the left half stands alone.
    struct Case {
        double rightAmplitude;
        double expectedPeak;
    };
    for (const Case c : {Case{8000, 12000}, Case{-16000, 16000}}) {
        FixtureFont fixtureFont = fixture();
        fixtureFont.samples[kRight].points = sine(800, 80, c.rightAmplitude);
        const SoundFont font = parsed(fixtureFont);
        const sf2::SourceSound source = sf2::sourceSound(font, regionsOf(font, 8, 1).at(0));
        float peak = 0;
        for (float sample : source.samples)
            peak = std::max(peak, std::abs(sample));
        EXPECT_NEAR(peak * 32768, c.expectedPeak, 2) << "right amplitude " << c.rightAmplitude;
    }
}

TEST(SoundSetConvert, EveryTuningTheSoundFontGivesIsHonoured)
{
    // The sine (500 Hz recorded at key 60, pitch correction -10 cents) on every key, with the
    // tunings of each case at instrument and preset level. The instrument plays a zone at
    // 2^((key - zone root) / 12); what it plays must sound at the SoundFont's pitch for the key.
    struct Case {
        const char* what;
        std::vector<Gen> instrument;
        std::vector<Gen> preset;
        int key;
        double cents;  // against 500 Hz
    };
    const Case cases[] = {
        {"the sample's pitch correction", {}, {}, 60, -10},
        {"coarse and fine tune of the instrument", {value(sf2::kCoarseTune, 2), value(sf2::kFineTune, -30)}, {}, 60, 160},
        {"fine tune of both levels, coarse of the preset", {value(sf2::kFineTune, 20)},
         {value(sf2::kCoarseTune, -1), value(sf2::kFineTune, 7)}, 64, 400 - 100 + 27 - 10},
        {"a root key override", {value(sf2::kOverridingRootKey, 64)}, {}, 70, 600 - 10},
        {"half a semitone a key", {value(sf2::kScaleTuning, 50)}, {}, 67, 350 - 10},
        {"the same, below the root", {value(sf2::kScaleTuning, 50)}, {}, 54, -300 - 10},
        {"scale tuning added by the preset", {value(sf2::kScaleTuning, 50)}, {value(sf2::kScaleTuning, 100)}, 62, 300 - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureFont fixtureFont = fixture();
        FixtureInstrument tuned{"Tuned", {}};
        tuned.zones.push_back({c.instrument});
        tuned.zones.back().gens.push_back(value(sf2::kSampleModes, 1));
        tuned.zones.back().gens.push_back(value(sf2::kSampleID, kSine));
        fixtureFont.instruments.push_back(tuned);
        FixturePreset preset{"Tuned", 0, 9, {{c.preset}}};
        preset.zones.back().gens.push_back(value(sf2::kInstrument, 2));
        fixtureFont.presets.push_back(preset);
        const SoundFont font = parsed(fixtureFont);
        const sampletools::SampleFile file = converted(font, recipe(0, 9, false, 1.0));
        const sampletools::Zone* zone = nullptr;
        for (const sampletools::Zone& z : file.zones)
            if (c.key >= z.keyLow && c.key <= z.keyHigh)
                zone = &z;
        ASSERT_TRUE(zone);
        const double played = frequencyOf(zone->samples, 2000, 30000) * std::pow(2.0, (c.key - zone->rootKey) / 12.0);
        EXPECT_NEAR(cents(played, 500.0), c.cents, 0.5) << "zone root " << zone->rootKey;
    }
}

TEST(SoundSetConvert, StereoHalvesKeepTheirOwnTuningAndTheirLoudness)
{
    // A quiet left half at its pitch under a loud right half tuned +30 cents: the mix sounds at the
    // right half's pitch. A right half at half the left's level keeps the pair's loudness (the
    // mean power of both) whether it mixes in or, in opposite phase, leaves the left half alone.
    struct Case {
        double leftAmplitude, rightAmplitude;
        int rightFine;
        double cents;  // against the halves' recorded 551.25 Hz
    };
    const double pairLevel = 16000 * std::sqrt((1 + 0.25) / 2) / 32768;
    for (const Case c : {Case{2000, 16000, 30, 30}, Case{16000, 8000, 0, 0}, Case{16000, -8000, 0, 0}}) {
        SCOPED_TRACE(c.rightAmplitude);
        FixtureFont fixtureFont = fixture();
        fixtureFont.samples[kLeft].points = sine(800, 80, c.leftAmplitude);
        fixtureFont.samples[kRight].points = sine(800, 80, c.rightAmplitude);
        fixtureFont.instruments[1].zones[1].gens.insert(fixtureFont.instruments[1].zones[1].gens.begin(),
                                                        value(sf2::kFineTune, c.rightFine));
        const SoundFont font = parsed(fixtureFont);
        const std::vector<Region> regions = regionsOf(font, 8, 1);
        ASSERT_EQ(regions.size(), 1u);
        sf2::Rendered rendered;
        std::string error;
        ASSERT_TRUE(sf2::renderOneShot(font, {&regions[0]}, 1.0, rendered, error)) << error;
        EXPECT_NEAR(cents(frequencyOf(rendered.samples, 2000, 30000), 551.25), c.cents, 0.5);
        double peak = 0;
        for (std::size_t i = 2000; i < 30000; ++i)
            peak = std::max(peak, std::abs(static_cast<double>(rendered.samples[i])));
        if (c.leftAmplitude == 16000) {
            EXPECT_NEAR(peak, pairLevel, 0.01 * pairLevel);
        }
    }
}

TEST(SoundSetConvert, TheModulationEnvelopeBendsTheOneShotsPitch)
{
    // modEnvToPitch -100 cents over a one-second linear attack: -10 cents a tenth in, -90 at 0.9 s.
    FixtureFont fixtureFont = fixture();
    auto& gens = fixtureFont.instruments[1].zones[0].gens;
    gens.insert(gens.begin(), {value(sf2::kModEnvToPitch, -100), value(sf2::kAttackModEnv, 0),
                               value(sf2::kHoldModEnv, 1200)});
    const SoundFont font = parsed(fixtureFont);
    const std::vector<Region> regions = regionsOf(font, 8, 1);
    Region left = regions.at(0);
    left.rightSample = -1;
    left.rightHalf.clear();
    sf2::Rendered rendered;
    std::string error;
    ASSERT_TRUE(sf2::renderOneShot(font, {&left}, 1.2, rendered, error)) << error;
    for (const double t : {0.1, 0.5, 0.9}) {
        const auto at = static_cast<std::size_t>(t * sf2::kOutputRate);
        EXPECT_NEAR(cents(frequencyOf(rendered.samples, at - 882, at + 882), 551.25), -100 * t, 1.0) << t << " s";
    }
}

TEST(SoundSetConvert, VelocityLayersOfTheSameSamplesCollapse)
{
    auto layer = [](int low, int high, int sample, double attenuation) {
        Region r;
        r.velocityLow = low, r.velocityHigh = high, r.sample = sample, r.keyLow = 0, r.keyHigh = 60;
        r.attenuation = attenuation;
        return r;
    };
    // Same sample in three layers: one remains, the one holding velocity 100, over 0..127.
    const std::vector<Region> same = sf2::collapseVelocityLayers(
        {layer(0, 63, 1, 30), layer(64, 99, 1, 20), layer(100, 127, 1, 10)}, 100);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].attenuation, 10);
    EXPECT_EQ(std::tie(same[0].velocityLow, same[0].velocityHigh), std::make_tuple(0, 127));

    // Distinct samples are real layers and stay as they are.
    const std::vector<Region> real = sf2::collapseVelocityLayers({layer(0, 63, 1, 0), layer(64, 127, 2, 0)}, 100);
    ASSERT_EQ(real.size(), 2u);
    EXPECT_EQ(real[0].velocityHigh, 63);
    EXPECT_EQ(real[1].velocityLow, 64);
}

TEST(SoundSetConvert, CoverKeysClosesGapsHalfwayAndReachesBothEnds)
{
    struct Range {
        int keyLow, keyHigh, velocityLow, velocityHigh;
    };
    struct Case {
        const char* what;
        std::vector<Range> before;
        std::vector<Range> after;
    };
    const Case cases[] = {
        {"one zone", {{40, 50, 0, 127}}, {{0, 127, 0, 127}}},
        {"gap between two", {{20, 40, 0, 127}, {50, 90, 0, 127}}, {{0, 45, 0, 127}, {46, 127, 0, 127}}},
        {"odd gap", {{20, 40, 0, 127}, {43, 90, 0, 127}}, {{0, 41, 0, 127}, {42, 127, 0, 127}}},
        {"touching zones untouched", {{0, 40, 0, 127}, {41, 127, 0, 127}}, {{0, 40, 0, 127}, {41, 127, 0, 127}}},
        {"overlap kept, a zone inside another", {{10, 80, 0, 127}, {30, 40, 0, 127}, {90, 100, 0, 127}},
         {{0, 85, 0, 127}, {30, 40, 0, 127}, {86, 127, 0, 127}}},
        {"each velocity layer on its own, velocities widened",
         {{30, 60, 10, 63}, {61, 90, 10, 63}, {40, 70, 80, 120}},
         {{0, 60, 0, 71}, {61, 127, 0, 71}, {0, 127, 72, 127}}},
    };
    for (const Case& c : cases) {
        std::vector<sampletools::Zone> zones;
        for (const Range& r : c.before) {
            sampletools::Zone zone;
            zone.keyLow = r.keyLow, zone.keyHigh = r.keyHigh, zone.velocityLow = r.velocityLow,
            zone.velocityHigh = r.velocityHigh;
            zones.push_back(zone);
        }
        soundset::coverKeys(zones);
        ASSERT_EQ(zones.size(), c.after.size());
        for (std::size_t i = 0; i < zones.size(); ++i)
            EXPECT_EQ(std::tie(zones[i].keyLow, zones[i].keyHigh, zones[i].velocityLow, zones[i].velocityHigh),
                      std::tie(c.after[i].keyLow, c.after[i].keyHigh, c.after[i].velocityLow, c.after[i].velocityHigh))
                << c.what << ", zone " << i;
    }
}

// --- the library table and the read-back check ------------------------------------------------

TEST(SoundLibraryTable, ReadsSetsAndTheirFiles)
{
    const std::string text =
        "# comment\n"
        "\n"
        "01-Sitar  | 0:104 oneshot 3   | 0:104 oneshot 2.5 vel 90 | 0:109 looped  # trailing comment\n"
        "03-Steel Drums | 0:114 oneshot 2 | 8:25 looped vel 64 | 0:20 looped\n";
    std::vector<sf2::SoundSetRecipe> sets;
    std::string error;
    ASSERT_TRUE(sf2::parseLibraryTable(text, sets, error)) << error;
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].folder, "01-Sitar");
    EXPECT_EQ(sets[0].line, 3);
    EXPECT_EQ(std::tie(sets[0].mainS.bank, sets[0].mainS.program, sets[0].mainS.looped), std::make_tuple(0, 104, false));
    EXPECT_DOUBLE_EQ(sets[0].mainS.seconds, 3);
    EXPECT_EQ(sets[0].mainS.velocity, 100);
    EXPECT_DOUBLE_EQ(sets[0].symp.seconds, 2.5);
    EXPECT_EQ(sets[0].symp.velocity, 90);
    EXPECT_TRUE(sets[0].drone.looped);
    EXPECT_EQ(sets[1].folder, "03-Steel Drums");
    EXPECT_EQ(std::tie(sets[1].symp.bank, sets[1].symp.program, sets[1].symp.looped, sets[1].symp.velocity),
              std::make_tuple(8, 25, true, 64));
}

TEST(SoundLibraryTable, FaultsAreReportedWithTheirLine)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"01-Sitar | 0:104 oneshot 3 | 0:104 oneshot 3\n", "line 1: expected 'folder"},
        {"1-Sitar | 0:104 oneshot 3 | 0:104 oneshot 3 | 0:104 oneshot 3\n", "line 1: '1-Sitar'"},
        {"00-Sitar | 0:104 oneshot 3 | 0:104 oneshot 3 | 0:104 oneshot 3\n", "'00-Sitar'"},
        {"02-A | 0:1 looped | 0:1 looped | 0:1 looped\n01-B | 0:1 looped | 0:1 looped | 0:1 looped\n",
         "line 2: set number 01"},
        {"01-A | 0:128 looped | 0:1 looped | 0:1 looped\n", "MainS: '0:128'"},
        {"01-A | 0:1 looped | 0:1 oneshot | 0:1 looped\n", "Symp: oneshot needs"},
        {"01-A | 0:1 looped | 0:1 oneshot 90 | 0:1 looped\n", "Symp: oneshot needs"},
        {"01-A | 0:1 looped | 0:1 looped | 0:1 held\n", "Drone: 'held'"},
        {"01-A | 0:1 looped vel 0 | 0:1 looped | 0:1 looped\n", "MainS: after the rendering"},
        {"# nothing\n", "no sound set"},
    };
    for (const Case& c : cases) {
        std::vector<sf2::SoundSetRecipe> sets;
        std::string error;
        EXPECT_FALSE(sf2::parseLibraryTable(c.text, sets, error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " gave: " << error;
        EXPECT_TRUE(sets.empty());
    }
}

TEST(SoundSetCheck, FindsWhatIsWrongWithAWrittenFile)
{
    auto looped = [](double period, int count) {
        sampletools::Zone zone;
        for (int i = 0; i < count; ++i)
            zone.samples.push_back(static_cast<float>(0.5 * std::sin(2 * kPi * i / period)));
        zone.loopStart = 0;
        zone.loopEnd = static_cast<std::int32_t>(zone.samples.size()) - 1;
        return zone;
    };
    auto oneShot = [](float last) {
        sampletools::Zone zone;
        zone.samples = {0.0f, 0.5f, -0.5f, 0.25f, last};
        return zone;
    };
    struct Case {
        const char* what;
        std::function<void(sampletools::SampleFile&)> damage;
        const char* expected;  // "" for a sound file
    };
    const Case cases[] = {
        {"sound", nullptr, ""},
        {"loop cut a quarter period short", [&](auto& f) { f.zones[0] = looped(100, 325); }, "seam jumps"},
        {"above 0 dBFS", [](auto& f) { f.zones[1].samples[1] = 1.5f; }, "above 0 dBFS"},
        {"silent zone", [](auto& f) { std::fill(f.zones[1].samples.begin(), f.zones[1].samples.end(), 0.0f); }, "silent"},
        {"one-shot cut off", [&](auto& f) { f.zones[1] = oneShot(0.4f); }, "ends abruptly"},
        {"keys missing", [](auto& f) { f.zones[1].keyLow = 70; }, "key 61"},
        {"loop behind the samples", [](auto& f) { f.zones[0].loopEnd = static_cast<std::int32_t>(f.zones[0].samples.size()); }, "outside"},
        {"not a number", [](auto& f) { f.zones[0].samples[3] = std::nanf(""); }, "not finite"},
        {"ranges upside down", [](auto& f) { f.zones[0].velocityLow = 100, f.zones[0].velocityHigh = 20; }, "not sound"},
    };
    for (const Case& c : cases) {
        sampletools::SampleFile file;
        file.zones = {looped(100, 400), oneShot(0.0f)};
        file.zones[0].keyHigh = 60;
        file.zones[1].keyLow = 61;
        if (c.damage)
            c.damage(file);
        soundset::FileReport report;
        std::vector<std::string> faults;
        const bool sound = soundset::checkSampleFile(bytesOf(file), true, report, faults);
        if (*c.expected == '\0') {
            EXPECT_TRUE(sound) << c.what << ": " << (faults.empty() ? "" : faults[0]);
            EXPECT_EQ(report.zones, 2u);
            EXPECT_EQ(report.loopedZones, 1);
            EXPECT_TRUE(report.coversAllKeys);
            continue;
        }
        EXPECT_FALSE(sound) << c.what;
        std::string all;
        for (const auto& fault : faults)
            all += fault + "; ";
        EXPECT_NE(all.find(c.expected), std::string::npos) << c.what << " gave: " << all;
    }

    // Bytes missing at the end are a fault, not a read beyond them.
    sampletools::SampleFile file;
    file.zones = {looped(100, 400)};
    std::vector<std::uint8_t> bytes = bytesOf(file);
    for (std::size_t size : {std::size_t{0}, std::size_t{203}, std::size_t{230}, bytes.size() - 4}) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        soundset::FileReport report;
        std::vector<std::string> faults;
        EXPECT_FALSE(soundset::checkSampleFile(cut, false, report, faults)) << size;
        EXPECT_FALSE(faults.empty());
    }
}

}  // namespace
