// Reads SoundFont 2 files and resolves a preset into flat regions: one sample, its ranges and its settled generators.
//
// The whole file is kept in memory and every record is checked against the bytes before it is
// used, so a damaged file gives an error naming the record instead of a read out of bounds.
// Modulators are checked for their place in the file but not applied; the generators, the
// modulation envelope's among them, are all there is to a region.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sf2 {

// Generator operators, numbered as stored in pgen and igen.
enum Generator : int {
    kStartAddrsOffset = 0,
    kEndAddrsOffset = 1,
    kStartloopAddrsOffset = 2,
    kEndloopAddrsOffset = 3,
    kStartAddrsCoarseOffset = 4,
    kModEnvToPitch = 7,
    kInitialFilterFc = 8,
    kInitialFilterQ = 9,
    kEndAddrsCoarseOffset = 12,
    kModEnvToFilterFc = 11,
    kPan = 17,
    kDelayModEnv = 25,
    kAttackModEnv = 26,
    kHoldModEnv = 27,
    kDecayModEnv = 28,
    kSustainModEnv = 29,
    kDelayVolEnv = 33,
    kAttackVolEnv = 34,
    kHoldVolEnv = 35,
    kDecayVolEnv = 36,
    kSustainVolEnv = 37,
    kReleaseVolEnv = 38,
    kKeynumToVolEnvHold = 39,
    kKeynumToVolEnvDecay = 40,
    kInstrument = 41,
    kKeyRange = 43,
    kVelRange = 44,
    kStartloopAddrsCoarseOffset = 45,
    kKeynum = 46,
    kVelocity = 47,
    kInitialAttenuation = 48,
    kEndloopAddrsCoarseOffset = 50,
    kCoarseTune = 51,
    kFineTune = 52,
    kSampleID = 53,
    kSampleModes = 54,
    kScaleTuning = 56,
    kExclusiveClass = 57,
    kOverridingRootKey = 58,
    kEndOper = 60,
};
inline constexpr int kGeneratorCount = 61;

/// The value a generator has when no zone sets it.
int defaultGenerator(int oper);

struct SampleHeader {
    std::string name;
    std::uint32_t start = 0;      // first point in smpl
    std::uint32_t end = 0;        // one past the last point
    std::uint32_t startLoop = 0;  // first point of the loop
    std::uint32_t endLoop = 0;    // one past the last point of the loop
    std::uint32_t sampleRate = 0;
    int originalPitch = 60;       // 255: unpitched
    int pitchCorrection = 0;      // cents
    std::uint16_t sampleLink = 0;
    std::uint16_t sampleType = 0;
};

struct PresetHeader {
    std::string name;
    int program = 0;
    int bank = 0;
    std::size_t firstBag = 0;  // zones: bags [firstBag, endBag)
    std::size_t endBag = 0;
};

struct InstrumentHeader {
    std::string name;
    std::size_t firstBag = 0;
    std::size_t endBag = 0;
};

/// One sounding piece of a preset: a preset zone crossed with one of its instrument's zones.
struct Region {
    int keyLow = 0;
    int keyHigh = 127;
    int velocityLow = 0;
    int velocityHigh = 127;
    int instrument = -1;   // index into instruments()
    int sample = -1;       // index into samples(): the mono sample, or the left half of a pair
    int rightSample = -1;  // the right half, when a stereo pair was joined by name; else -1
    /// That right half's own region (one element) with its own tuning, attenuation and points, or
    /// empty. Its own rightSample is -1.
    std::vector<Region> rightHalf;

    // Absolute points in smpl with the address offsets applied; end and loopEnd are one past.
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    int sampleMode = 0;  // 1 and 3 loop; 0 and 2 play once, whatever loop points the sample has

    int rootKey = 60;
    int coarseTune = 0;        // semitones
    int fineTune = 0;          // cents
    int pitchCorrection = 0;   // cents, from the sample header
    int scaleTuning = 100;     // cents per key
    std::uint32_t sampleRate = 44100;

    double attenuation = 0;    // centibels
    double filterFc = 13500;   // absolute cents; 13500 and above leave the sound unfiltered
    double filterQ = 0;        // centibels of resonance
    double pan = 0;            // -500 (left) .. 500 (right), tenths of a percent
    // Volume envelope: times in timecents, sustain as centibels of attenuation.
    double delayVolEnv = -12000;
    double attackVolEnv = -12000;
    double holdVolEnv = -12000;
    double decayVolEnv = -12000;
    double sustainVolEnv = 0;
    double releaseVolEnv = -12000;
    double keynumToVolEnvHold = 0;   // timecents per key away from key 60
    double keynumToVolEnvDecay = 0;

    /// Every generator as it finally stands (instrument value plus preset addition, kept in range).
    std::array<int, kGeneratorCount> generators{};

    bool looped() const { return sampleMode == 1 || sampleMode == 3; }
    /// The whole tuning of the root key against the sample's own pitch, in cents.
    double tuningCents() const { return coarseTune * 100.0 + fineTune + pitchCorrection; }
};

class SoundFont {
public:
    /// Parses a whole file held in bytes, which the SoundFont then keeps. False with an error
    /// naming the damaged chunk or record; the SoundFont is then empty.
    bool parse(std::vector<std::uint8_t> bytes, std::string& error);
    /// Reads and parses the file at path.
    bool load(const std::string& path, std::string& error);

    const std::string& name() const { return name_; }  // INAM, may be empty
    const std::vector<PresetHeader>& presets() const { return presets_; }
    const std::vector<InstrumentHeader>& instruments() const { return instruments_; }
    const std::vector<SampleHeader>& samples() const { return samples_; }

    /// The number of 16-bit points in smpl.
    std::size_t sampleDataSize() const { return smplCount_; }
    /// Copies count points from first on as -1..1; the range must lie inside smpl.
    void readSamples(std::size_t first, std::size_t count, float* out) const;

    /// The other half of a stereo pair, found by name: the same name with its closing L and R
    /// exchanged. -1 when the sample has no such partner.
    int stereoPartner(int sample) const;
    /// True when the sample's name marks it as the left half (closing L) and a partner exists.
    bool isLeftHalf(int sample) const;

    /// The preset with that bank and program, or nullptr.
    const PresetHeader* findPreset(int bank, int program) const;

    /// Resolves the preset into regions, in the order of its zones, with stereo halves that
    /// share key and velocity ranges joined into one region. False with an error naming the
    /// preset, instrument and zone when a record is unusable (missing preset, sample or loop
    /// outside smpl, sample rate 0, ROM samples).
    bool regions(int bank, int program, std::vector<Region>& out, std::string& error) const;

private:
    struct GenRecord {
        std::uint16_t oper;
        std::uint16_t amount;
    };

    bool resolvePreset(const PresetHeader& preset, std::vector<Region>& out, std::string& error) const;
    void joinStereoPairs(std::vector<Region>& regions) const;

    std::vector<std::uint8_t> bytes_;
    std::size_t smplOffset_ = 0;
    std::size_t smplCount_ = 0;
    std::string name_;
    std::vector<PresetHeader> presets_;
    std::vector<InstrumentHeader> instruments_;
    std::vector<SampleHeader> samples_;
    std::vector<std::size_t> presetBagGen_;  // first generator of each preset bag, plus the end
    std::vector<std::size_t> instBagGen_;
    std::vector<GenRecord> presetGens_;
    std::vector<GenRecord> instGens_;
    std::vector<int> partner_;  // stereoPartner by sample
};

}  // namespace sf2
