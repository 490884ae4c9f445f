// Planning a folder of recordings: reading, trimming, keys, tuning, layers, levels.
#include "tools/recordings/FolderPlan.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "tools/recordings/Loudness.h"

namespace recordings {
namespace {

namespace fs = std::filesystem;

// Turns a folder of audio files into a plan for a sound set, in two passes. The first takes the
// files one by one in name order: read, reject if silent, trim, find key and tuning, search a loop
// if asked, measure loudness. The second needs the whole list: it shares out velocity bands, drops
// duplicates and balances gains. What stops the plan returns false with an error; lesser matters
// become notes. Moving the frames into regions leaves the figures and loop points behind, so the
// plan can be printed before or after.
constexpr double kStartDb = 50.0;         // a note starts at its first sample this close to its peak ...
constexpr double kLeadSeconds = 0.001;    // ... less this much
constexpr double kEndDb = 80.0;           // and ends at its last sample this close to its peak ...
constexpr double kTailSeconds = 0.01;     // ... plus this much
constexpr double kSilentDbfs = -90.0;     // a recording whose peak lies lower is silent
constexpr double kLargestGainDb = 24.0;   // balancing moves no recording further
constexpr double kLoopEndMargin = 0.05;   // a found loop ends this long before the recording
constexpr double kShortestLoop = 0.25;    // seconds, and at least ten periods
constexpr double kLongestLoop = 25.0;     // seconds, within the zone's loop limit
constexpr int kSeamPeriods = 2;           // the periods compared either side of a seam
constexpr double kHeldLevelDb = 1.5;      // a held note stands this close to its median level

// Entries must be lower case and keep their dot, since a file's extension is lowered before it is
// compared.
const char* const kAudioExtensions[] = {".wav", ".wave", ".flac", ".aif", ".aiff", ".aifc", ".ogg", ".oga"};

bool isAudioName(const fs::path& path)
{
    std::string extension = path.extension().string();
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char may hold in names beyond ASCII.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(std::begin(kAudioExtensions), std::end(kAudioExtensions), extension) != std::end(kAudioExtensions);
}

double peakOf(const std::vector<float>& x)
{
    // Starts at zero, so an empty recording has peak 0 and counts as silent.
    float peak = 0;
    for (float v : x)
        peak = std::max(peak, std::abs(v));
    return peak;
}

/// Cuts the silence before the note and after it has died away; a loop stays whole.
void trim(Recording& recording)
{
    const std::vector<float>& x = recording.mono;
    const double peak = peakOf(x);
    // Both levels follow the recording's own peak, so a quiet take is trimmed like a loud one. A
    // peak of 0.5 starts the note at about 0.00158 and ends it at 0.00005. If all samples are zero
    // both levels are zero, no sample lies below them and nothing is cut.
    const double startLevel = peak * std::pow(10.0, -kStartDb / 20.0), endLevel = peak * std::pow(10.0, -kEndDb / 20.0);
    std::size_t first = 0, last = x.size();
    while (first < x.size() && std::abs(x[first]) < startLevel)
        ++first;
    while (last > first && std::abs(x[last - 1]) < endLevel)
        --last;
    const auto lead = static_cast<std::size_t>(kLeadSeconds * recording.rate);
    const auto tail = static_cast<std::size_t>(kTailSeconds * recording.rate);
    // The sizes are unsigned, so a note starting within the lead must stop at 0 rather than wrap
    // round.
    std::size_t from = first > lead ? first - lead : 0;
    std::size_t to = std::min(x.size(), last + tail);
    // Widens the kept range to hold the file's whole loop, even where it reaches into parts the
    // levels would cut.
    if (recording.looped)
        from = std::min(from, recording.loopStart), to = std::max(to, recording.loopEnd);
    if (from > 0 || to < x.size())
        keepFrames(recording, from, to);
}

std::string signedCents(double cents)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f cents", cents);
    return text;
}

std::string hertz(double hz)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f Hz", hz);
    return text;
}

const char* schemeWord(LayerScheme scheme) { return scheme == LayerScheme::dynamics ? "dynamics (pp, mf, ...)" : "numbered layers (v1, v2, ...)"; }

/// Root key and tuning from the name and the measure.
bool placeTake(Take& take, std::vector<std::string>& notes, std::string& error)
{
    const PitchMeasure& pitch = take.pitch;
    // An unclear pitch is only noted; the measure is still used below for tuning and, without a
    // name, for the key.
    if (pitch.found && pitch.clarity < kUnclearPitch)
        notes.push_back(take.file + ": its pitch is uncertain (clarity " + std::to_string(pitch.clarity).substr(0, 4) +
                        "): a noisy recording or not a single note");
    // A key in the name wins over the measure, which then only tunes. This branch cannot fail:
    // without a usable pitch tuneCents stays 0 and the take is kept.
    if (take.name.key >= 0) {
        take.rootKey = take.name.key;
        take.keyFromName = true;
        if (!pitch.found) {
            notes.push_back(take.file + ": left as recorded, its pitch could not be measured (" + pitch.problem + ")");
            return true;
        }
        const double cents = 1200.0 * std::log2(pitch.hz / keyHz(take.rootKey));
        // Splits the offset into whole octaves and a rest within 600 cents either way. A file
        // named for A4 (440 Hz) and measured at 884 Hz is 1215.7 cents off: one octave and 15.7
        // cents, so it is tuned by -15.7 and keeps its key.
        const double octaves = std::round(cents / 1200.0);
        take.centsOff = cents - 1200.0 * octaves;
        // Returns before tuneCents is set, but centsOff keeps the measured offset, so the printed
        // table shows the distance next to a correction of 0.
        if (std::abs(take.centsOff) > kFarFromKeyCents) {
            notes.push_back(take.file + ": left as recorded, measured at " + hertz(pitch.hz) + ", " +
                            signedCents(take.centsOff) + " from " + keyName(take.rootKey) + ": is its name right?");
            return true;
        }
        if (octaves != 0)
            notes.push_back(take.file + ": measured " + std::to_string(static_cast<int>(std::abs(octaves))) + " octave" +
                            (std::abs(octaves) > 1 ? "s " : " ") + (octaves > 0 ? "above" : "below") + " its name's " +
                            keyName(take.rootKey) + "; kept at the name's key");
        take.tuneCents = -take.centsOff;
        return true;
    }
    if (!pitch.found) {
        error = take.file + ": no key: " + (take.name.doubt.empty() ? "its name has none" : take.name.doubt) +
                " and its pitch cannot be measured (" + pitch.problem +
                "); name it after its note (sitar_C#3.wav, 61.wav) or take it out of the folder";
        return false;
    }
    // nearestKey also fills centsOff, here at most about half a semitone, as the key is the
    // closest one.
    take.rootKey = nearestKey(pitch.hz, &take.centsOff);
    // Negative keys must not get through: planFolder later uses a negative rootKey to mark takes
    // to be dropped.
    if (take.rootKey < 0 || take.rootKey > 127) {
        error = take.file + ": its pitch, " + hertz(pitch.hz) + ", lies beyond the keys 0..127";
        return false;
    }
    if (!take.name.doubt.empty())
        notes.push_back(take.file + ": " + take.name.doubt + "; placed by its measured pitch");
    take.tuneCents = -take.centsOff;
    return true;
}

/// The correlation of the `width` samples centred on a with those centred on b, and their level
/// difference in dB.
double seamLikeness(const std::vector<float>& x, std::size_t a, std::size_t b, std::size_t width, double& levelDb)
{
    // Both windows must lie inside x, as nothing is checked here; findLoop picks its limits so
    // that they do. The correlation is divided by both energies and so ignores loudness, which is
    // why the level difference is returned separately.
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const double p = x[a - width / 2 + i], q = x[b - width / 2 + i];
        ab += p * q, aa += p * p, bb += q * q;
    }
    // A silent window gives 200 dB and a correlation of 0, which fails both seam tests and avoids
    // a division by zero.
    levelDb = aa > 0 && bb > 0 ? 10.0 * std::log10(aa / bb) : 200.0;
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

/// Gives a held note without a loop of its own the longest loop whose seam is whole (see the header).
void findLoop(Take& take, std::vector<std::string>& notes)
{
    Recording& r = take.recording;
    // A loop from the file is kept as it is, and loopFound stays false so that the progress line
    // does not claim it was searched.
    if (r.looped)
        return;
    if (!take.pitch.found) {
        notes.push_back(take.file + ": no loop searched, its pitch is unknown");
        return;
    }
    const std::vector<float>& x = r.mono;
    const double period = r.rate / take.pitch.hz;
    // At 48000 Hz a 440 Hz note has a period of 109.09 samples, so the window is 218 samples wide.
    // The floor of 32 keeps very high notes from being judged on a handful of samples.
    const auto width = static_cast<std::size_t>(std::max(32.0, kSeamPeriods * period));
    const auto margin = static_cast<std::size_t>(kLoopEndMargin * r.rate);
    // Ten periods outlast a quarter of a second only for notes below 40 Hz.
    const auto shortest = static_cast<std::size_t>(std::max(kShortestLoop * r.rate, 10 * period));
    // Starts where the pitch measure began, past the attack, and at least a window's width in, so
    // the window centred on a start never reaches before the first sample.
    const auto earliest = std::max(static_cast<std::size_t>(take.pitch.fromSeconds * r.rate), width);
    // Besides refusing short notes, this keeps the subtraction of the margin below from wrapping
    // and ensures there is at least one level block to take a median of.
    if (x.size() < earliest + shortest + margin + width) {
        notes.push_back(take.file + ": no loop, it is too short for one");
        return;
    }
    // The held part ends where the note last stands within 1.5 dB of its median level after the
    // attack: a release or a fade at the end of the recording stays out of the loop.
    const auto hop = std::max<std::size_t>(1, static_cast<std::size_t>(0.01 * r.rate));
    std::vector<double> levels;
    for (std::size_t at = earliest; at + hop <= x.size(); at += hop) {
        double sum = 0;
        for (std::size_t i = at; i < at + hop; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        // The tiny addend keeps the logarithm finite for a block of zeros.
        levels.push_back(10.0 * std::log10(sum / static_cast<double>(hop) + 1e-30));
    }
    // A copy, because nth_element reorders its input while the scan from the end needs the levels
    // in time order.
    std::vector<double> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    std::size_t held = levels.size();
    // Only blocks at the end are dropped; a dip in the middle does not end the held part. With a
    // median of -20 dB, trailing blocks below -21.5 dB go.
    while (held > 0 && levels[held - 1] < sorted[sorted.size() / 2] - kHeldLevelDb)
        --held;
    const std::size_t heldEnd = std::min(x.size() - margin, earliest + held * hop);
    // Leaves room for the shortest loop and a whole window, so the first start and the last end
    // cannot cross.
    if (heldEnd < earliest + shortest + width) {
        notes.push_back(take.file + ": no loop, it holds its level too briefly for one");
        return;
    }
    // Half a window before the held end, so the samples compared around the loop's end stay in the
    // held part too.
    const std::size_t lastEnd = heldEnd - width / 2;
    // Limits the loop's length by moving the first start later. With the last end at 30 s, the
    // search starts no earlier than 5 s. The comparison comes before the subtraction because the
    // sizes are unsigned.
    const std::size_t firstStart =
        std::max(earliest, lastEnd > static_cast<std::size_t>(kLongestLoop * r.rate) ? lastEnd - static_cast<std::size_t>(kLongestLoop * r.rate) : 0);
    // Whole periods can be skipped between starts, because for each start the ends tried cover a
    // full period, and one of them falls near the same phase.
    const auto step = std::max<std::size_t>(1, static_cast<std::size_t>(period));  // the ends searched span a period
    double bestCorrelation = -1, bestLevel = 0;
    // From the earliest start on, each with the end within the last period that matches it best:
    // the first seam judged whole gives the longest loop.
    for (std::size_t start = firstStart; start + shortest <= lastEnd; start += step) {
        double correlation = -1, levelDb = 0;
        std::size_t end = 0;
        for (std::size_t at = lastEnd - std::min(lastEnd, static_cast<std::size_t>(std::ceil(period))); at <= lastEnd; ++at) {
            double level = 0;
            // An end too close to the start scores -1, which never beats the initial -1; if no end
            // qualifies, the start fails the seam test below.
            const double c = at >= start + shortest ? seamLikeness(x, start, at, width, level) : -1;
            if (c > correlation)
                correlation = c, levelDb = level, end = at;
        }
        // Remembered only for the note written when the search fails; it does not affect which
        // loop is chosen.
        if (correlation > bestCorrelation)
            bestCorrelation = correlation, bestLevel = levelDb;
        // The level is tested only at the best correlating end. If it differs too much there, the
        // search goes on to the next start, not to another end.
        if (correlation >= kSeamCorrelation && std::abs(levelDb) <= kSeamLevelDb) {
            r.looped = true;
            r.loopStart = start;
            r.loopEnd = end;
            take.loopFound = true;
            take.seamCorrelation = correlation;
            return;
        }
    }
    char text[160];
    std::snprintf(text, sizeof text, ": no loop, no seam is whole (the best correlates by %.3f, %.1f dB apart): played once",
                  bestCorrelation, bestLevel);
    notes.push_back(take.file + text);
}

}  // namespace

std::string describeTake(const Take& take)
{
    std::string text = keyName(take.rootKey) + (take.keyFromName ? " from its name" : " by its pitch");
    // centsOff is meaningful only when a pitch was found, so the measure is left out otherwise.
    if (take.pitch.found)
        text += ", " + hertz(take.pitch.hz) + " measured, " + signedCents(take.centsOff);
    if (take.name.scheme != LayerScheme::none)
        text += ", layer " + take.name.layerWord;
    if (take.loopFound) {
        char loop[96];
        std::snprintf(loop, sizeof loop, ", loop %.2f s found (seam correlation %.4f)",
                      static_cast<double>(take.recording.loopEnd - take.recording.loopStart) / take.recording.rate,
                      take.seamCorrelation);
        text += loop;
    }
    return text;
}

bool planFolder(const std::string& folder, const PlanOptions& options,
                const std::function<void(std::size_t, std::size_t, const Take&)>& progress, Plan& plan,
                std::string& error)
{
    // Clears whatever an earlier call left. The takes are stored only at the very end, so after a
    // failure the plan may hold notes but no takes.
    plan = Plan();
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) {
        error = folder + ": " + (fs::exists(folder, failure) ? "not a folder" : "no such folder");
        return false;
    }
    std::vector<fs::path> files;
    std::size_t others = 0, folders = 0;
    // The error code forms are used so that a folder that cannot be listed ends the loop and is
    // reported below instead of throwing.
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        const fs::path& path = it->path();
        // Names starting with a dot are skipped without being counted in the notes.
        if (path.filename().string().starts_with("."))
            continue;
        // Tested before the extension, so a folder called piano.wav counts as a subfolder.
        if (it->is_directory(failure))
            ++folders;
        else if (isAudioName(path))
            files.push_back(path);
        else
            ++others;
    }
    if (failure) {
        error = folder + ": cannot be listed: " + failure.message();
        return false;
    }
    if (files.empty()) {
        error = folder + ": holds no recording (.wav, .flac, .aif, .aiff or .ogg)";
        return false;
    }
    // Directory order is unspecified. Sorting makes the result repeatable and decides which of two
    // recordings for the same key and layer is kept: the first by name.
    std::sort(files.begin(), files.end());
    if (others > 0)
        plan.notes.push_back(std::to_string(others) + " file" + (others > 1 ? "s" : "") +
                             " of other kinds left alone");
    if (folders > 0)
        plan.notes.push_back(std::to_string(folders) + " subfolder" + (folders > 1 ? "s" : "") +
                             " left alone (only the folder's own files are read)");

    std::vector<Take> takes;
    for (const fs::path& path : files) {
        Take take;
        take.file = path.filename().string();
        std::string problem;
        if (!readRecording(path.string(), take.recording, problem)) {
            error = take.file + ": " + problem;
            return false;
        }
        // The floor turns a peak of zero into -600 dB. A peak of 0.00003 is about -90.5 dB and
        // already counts as silent.
        if (20.0 * std::log10(std::max(peakOf(take.recording.mono), 1e-30)) < kSilentDbfs) {
            error = take.file + ": it is silent";
            return false;
        }
        // Must come before the measuring: the pitch's start time and any loop found are positions
        // in the trimmed sound.
        trim(take.recording);
        take.name = readRecordingName(path.stem().string(), options.middleC);
        take.pitch = measurePitch(take.recording.mono, take.recording.rate);
        if (!placeTake(take, plan.notes, error))
            return false;
        if (options.findLoops)
            findLoop(take, plan.notes);
        take.loudness = loudnessLufs(take.recording.frames, take.recording.channels, take.recording.rate);
        // Assigning a new vector gives the memory back, where clear() would keep it; with many
        // recordings in hand this halves what a mono file needs. Pitch and loop search are done
        // with it by now.
        take.recording.mono = std::vector<float>();
        takes.push_back(std::move(take));
        // The callback may be empty. It gets the stored take, since the local one has been moved
        // from.
        if (progress)
            progress(takes.size(), files.size(), takes.back());
    }

    // A whole folder an octave from its names: another convention for the octave numbers.
    int above = 0, below = 0, named = 0;
    for (const Take& take : takes)
        if (take.keyFromName && take.pitch.found) {
            ++named;
            // Computed afresh because centsOff has its octaves folded away. For a file named A3
            // (220 Hz) and measured at 442 Hz this is 1207.9 cents, within 50 of an octave, so it
            // counts as above.
            const double cents = 1200.0 * std::log2(take.pitch.hz / keyHz(take.rootKey));
            above += std::abs(cents - 1200) < kFarFromKeyCents;
            below += std::abs(cents + 1200) < kFarFromKeyCents;
        }
    // Needs at least two measured names that all agree, and speaks only if the other convention is
    // not already chosen. It is a hint: no key is changed.
    if (named >= 2 && above == named && options.middleC == MiddleC::c4)
        plan.notes.push_back("every named recording sounds an octave above its name: its names may call key 60 C3 "
                             "(--middle-c C3)");
    if (named >= 2 && below == named && options.middleC == MiddleC::c3)
        plan.notes.push_back("every named recording sounds an octave below its name: its names may call key 60 C4 "
                             "(--middle-c C4)");

    // Velocity layers: one scheme for the whole folder, on every file or on none.
    const Take* marked = nullptr;
    const Take* unmarked = nullptr;
    for (const Take& take : takes) {
        if (take.name.scheme == LayerScheme::none) {
            unmarked = &take;
            continue;
        }
        // Comparing with the latest marked take is enough, as all marked ones before it shared its
        // scheme.
        if (marked && marked->name.scheme != take.name.scheme) {
            error = "the names mix two ways of marking velocity layers: " + marked->file + " (" +
                    schemeWord(marked->name.scheme) + ") and " + take.file + " (" + schemeWord(take.name.scheme) + ")";
            return false;
        }
        marked = &take;
    }
    if (marked && unmarked) {
        error = unmarked->file + ": its name marks no velocity layer while others do (" + marked->file + ": " +
                marked->name.layerWord + ")";
        return false;
    }
    if (marked) {
        plan.scheme = marked->name.scheme;
        // The set drops repeated ranks and sorts them, so a rank's place in the list is its order
        // from soft to loud or low to high number.
        std::set<int> ranks;
        for (const Take& take : takes)
            ranks.insert(take.name.layer);
        plan.layers.assign(ranks.begin(), ranks.end());
    }
    // At least 1, so a folder without layers divides by one and its takes get velocities 1 to 127.
    const int layerCount = std::max<int>(1, static_cast<int>(plan.layers.size()));
    for (Take& take : takes) {
        const int index = plan.layers.empty()
                              ? 0
                              : static_cast<int>(std::lower_bound(plan.layers.begin(), plan.layers.end(), take.name.layer) -
                                                 plan.layers.begin());
        // Multiplying before the integer division makes neighbouring bands meet without gap or
        // overlap. Three layers get 1-42, 43-84 and 85-127.
        take.velocityLow = 1 + 127 * index / layerCount;
        take.velocityHigh = 127 * (index + 1) / layerCount;
    }

    // One recording a key and layer: the set format holds no round robins.
    std::map<std::pair<int, int>, std::string> placed;
    for (Take& take : takes) {
        // The low velocity stands for the layer here. emplace leaves an existing entry alone, so
        // the earlier file stays and its name can be given in the note.
        const auto [at, fresh] = placed.emplace(std::make_pair(take.rootKey, take.velocityLow), take.file);
        if (!fresh) {
            plan.notes.push_back(take.file + ": left out, " + at->second + " has its key " + keyName(take.rootKey) +
                                 (plan.layers.empty() ? "" : " and layer") + " already (a set holds one recording a key)");
            // Only marked here, after the note has used the key; the erase follows once the loop
            // over takes is done.
            take.rootKey = -1;
        }
    }
    std::erase_if(takes, [](const Take& take) { return take.rootKey < 0; });

    // Comes after the duplicates are gone, so that they do not shift a layer's median.
    if (options.level == Level::balanced) {
        std::map<int, std::vector<double>> byLayer;
        for (const Take& take : takes)
            if (take.loudness > kSilentLufs)
                byLayer[take.velocityLow].push_back(take.loudness);
        for (Take& take : takes) {
            std::vector<double>& levels = byLayer[take.velocityLow];
            if (levels.empty() || take.loudness <= kSilentLufs)
                continue;
            // Reordering is harmless, as only the median is read, and repeating it for the next
            // take gives the same value. With an even count the upper middle one is taken: of -24
            // and -20, -20.
            std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
            // In a layer at -30, -22 and -20 LUFS the gains are +8, 0 and -2 dB. One at -50 would
            // need +28 and gets +24.
            take.gainDb = std::clamp(levels[levels.size() / 2] - take.loudness, -kLargestGainDb, kLargestGainDb);
        }
    }
    plan.takes = std::move(takes);
    return true;
}

std::vector<soundset::Region> moveIntoRegions(Plan& plan)
{
    // Meant to be called once for a plan: the frames are moved out, and a second call would find
    // them gone.
    std::vector<soundset::Region> regions;
    for (Take& take : plan.takes) {
        soundset::Region region;
        region.frames = std::move(take.recording.frames);
        region.channels = take.recording.channels;
        region.sampleRate = take.recording.rate;
        region.keyLow = region.keyHigh = region.rootKey = take.rootKey;
        region.velocityLow = take.velocityLow;
        region.velocityHigh = take.velocityHigh;
        region.tuneCents = take.tuneCents;
        region.gainDb = take.gainDb;
        // Without a loop the region's loop fields keep their defaults.
        if (take.recording.looped) {
            region.loopStart = static_cast<std::int64_t>(take.recording.loopStart);
            region.loopEnd = static_cast<std::int64_t>(take.recording.loopEnd);
        }
        region.sample = region.name = take.file;
        regions.push_back(std::move(region));
    }
    return regions;
}

void printPlan(std::FILE* out, const Plan& plan)
{
    // The column widths must match those of the row format below, or the headings drift from their
    // figures.
    std::fprintf(out, "%-32s %-10s %-5s %11s %9s %9s %-7s %-9s %8s %7s\n", "recording", "key", "from", "measured",
                 "off", "tuned", "vel", "loop", "LUFS", "gain");
    for (const Take& take : plan.takes) {
        // The placeholders stand when no pitch was measured or the take has no loop.
        char measured[24] = "-", off[24] = "-", loop[24] = "one-shot", velocities[16];
        if (take.pitch.found) {
            std::snprintf(measured, sizeof measured, "%.2f Hz", take.pitch.hz);
            std::snprintf(off, sizeof off, "%+.2f", take.centsOff);
        }
        if (take.recording.looped)
            std::snprintf(loop, sizeof loop, "%.2f s", static_cast<double>(take.recording.loopEnd - take.recording.loopStart) /
                                                             take.recording.rate);
        std::snprintf(velocities, sizeof velocities, "%d-%d", take.velocityLow, take.velocityHigh);
        std::fprintf(out, "%-32s %-10s %-5s %11s %9s %+9.2f %-7s %-9s %8.1f %+7.1f\n", take.file.c_str(),
                     keyName(take.rootKey).c_str(), take.keyFromName ? "name" : "pitch", measured, off, take.tuneCents,
                     velocities, loop, take.loudness, take.gainDb);
    }
    for (const std::string& note : plan.notes)
        std::fprintf(out, "note: %s\n", note.c_str());
}

}  // namespace recordings
