// Sample files from SoundFont presets: the library table reader and zones from regions.
#include "tools/sf2/Convert.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "tools/soundset/Layers.h"
#include "tools/soundset/LowPass.h"

namespace sf2 {
namespace {

constexpr double kSplitStepDb = 0.4;        // most a filter may take from one key of a zone more than from another

std::string trim(std::string_view text)
{
    std::size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return std::string(text.substr(first, last - first));
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        std::size_t end = pos;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > pos)
            out.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

bool wholeNumber(const std::string& text, int low, int high, int& value)
{
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    value = std::stoi(text);
    return value >= low && value <= high;
}

bool parseFileRecipe(const std::string& field, FileRecipe& recipe, std::string& error)
{
    const std::vector<std::string> items = words(field);
    if (items.size() < 2) {
        error = "expected 'BANK:PROGRAM oneshot SECONDS' or 'BANK:PROGRAM looped', found '" + field + "'";
        return false;
    }
    const std::size_t colon = items[0].find(':');
    if (colon == std::string::npos || !wholeNumber(items[0].substr(0, colon), 0, 16383, recipe.bank) ||
        !wholeNumber(items[0].substr(colon + 1), 0, 127, recipe.program)) {
        error = "'" + items[0] + "' is not BANK:PROGRAM (program 0..127)";
        return false;
    }
    std::size_t next = 2;
    if (items[1] == "looped") {
        recipe.looped = true;
    } else if (items[1] == "oneshot") {
        recipe.looped = false;
        char* end = nullptr;
        recipe.seconds = items.size() > 2 ? std::strtod(items[2].c_str(), &end) : 0;
        if (items.size() < 3 || *end != '\0' || !(recipe.seconds >= 0.1 && recipe.seconds <= 30)) {
            error = "oneshot needs its length in seconds, 0.1 to 30";
            return false;
        }
        next = 3;
    } else {
        error = "'" + items[1] + "' is neither 'oneshot' nor 'looped'";
        return false;
    }
    if (next < items.size()) {
        if (items[next] != "vel" || next + 2 != items.size() || !wholeNumber(items[next + 1], 1, 127, recipe.velocity)) {
            error = "after the rendering only 'vel V' (1..127) may follow, found '" + items[next] + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

bool parseLibraryTable(std::string_view text, std::vector<SoundSetRecipe>& sets, std::string& error)
{
    sets.clear();
    int lineNumber = 0, lastNumber = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNumber;
        if (const std::size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        line = trim(line);
        if (line.empty())
            continue;
        auto fail = [&](const std::string& message) {
            error = "line " + std::to_string(lineNumber) + ": " + message;
            sets.clear();
            return false;
        };
        std::vector<std::string> fields;
        for (std::size_t from = 0;;) {
            const std::size_t bar = line.find('|', from);
            fields.push_back(trim(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
        if (fields.size() != 4)
            return fail("expected 'folder | MainS | Symp | Drone', found " + std::to_string(fields.size()) + " fields");
        SoundSetRecipe set;
        set.folder = fields[0];
        set.line = lineNumber;
        int number = 0;
        if (set.folder.size() < 4 || set.folder[2] != '-' || !wholeNumber(set.folder.substr(0, 2), 1, 99, number) ||
            set.folder.find_first_of("/\\:") != std::string::npos || set.folder.size() > 250)
            return fail("'" + set.folder + "' is not a set folder name like 01-Sitar (01..99, a dash, a name)");
        if (number <= lastNumber)
            return fail("set number " + set.folder.substr(0, 2) + " does not rise above the one before");
        lastNumber = number;
        const char* names[3] = {"MainS", "Symp", "Drone"};
        FileRecipe* recipes[3] = {&set.mainS, &set.symp, &set.drone};
        for (int i = 0; i < 3; ++i) {
            std::string message;
            if (!parseFileRecipe(fields[1 + i], *recipes[i], message))
                return fail(std::string(names[i]) + ": " + message);
        }
        sets.push_back(std::move(set));
    }
    if (sets.empty()) {
        error = "the table names no sound set";
        return false;
    }
    return true;
}

std::vector<Region> collapseVelocityLayers(const std::vector<Region>& regions, int velocity)
{
    return soundset::collapseVelocityLayers(regions, velocity, [](const Region& region) {
        return std::make_tuple(region.keyLow, region.keyHigh, region.sample, region.rightSample);
    });
}

bool convertPreset(const SoundFont& font, const FileRecipe& recipe, sampletools::SampleFile& out,
                   std::vector<std::string>& notes, std::string& error)
{
    out = sampletools::SampleFile();
    std::vector<Region> resolved;
    if (!font.regions(recipe.bank, recipe.program, resolved, error))
        return false;
    std::vector<Region> regions;
    for (const Region& region : collapseVelocityLayers(resolved, recipe.velocity)) {
        // The same sound laid twice on the same keys (a mono sample panned both ways) sounds once;
        // the same sample tuned or attenuated otherwise (an octave layer) is a sound of its own.
        auto alikeButPan = [](const Region& x, const Region& y) {
            for (int oper = 0; oper < kGeneratorCount; ++oper)
                if (oper != kPan && x.generators[oper] != y.generators[oper])
                    return false;
            return true;
        };
        const bool repeated = std::any_of(regions.begin(), regions.end(), [&](const Region& r) {
            return r.sample == region.sample && r.rightSample == region.rightSample && r.keyLow == region.keyLow &&
                   r.keyHigh == region.keyHigh && r.velocityLow == region.velocityLow &&
                   r.velocityHigh == region.velocityHigh && alikeButPan(r, region);
        });
        if (!repeated)
            regions.push_back(region);
    }
    if (regions.empty()) {
        error = "preset " + std::to_string(recipe.bank) + ":" + std::to_string(recipe.program) + " has no regions";
        return false;
    }

    // Within each velocity range, the keys split where the set of sounding regions changes; a
    // stretch with several regions is one zone of them all (a looped zone keeps only the first).
    std::vector<std::pair<int, int>> velocityRanges;
    for (const Region& region : regions)
        if (std::find(velocityRanges.begin(), velocityRanges.end(), std::pair{region.velocityLow, region.velocityHigh}) ==
            velocityRanges.end())
            velocityRanges.emplace_back(region.velocityLow, region.velocityHigh);
    bool leftOutLayers = false, unloopedAsOneShot = false, decaysAway = false;
    for (const auto& [velocityLow, velocityHigh] : velocityRanges) {
        std::vector<const Region*> layer;
        for (const Region& region : regions)
            if (region.velocityLow == velocityLow && region.velocityHigh == velocityHigh)
                layer.push_back(&region);
        auto sounding = [&](int key) {
            std::vector<const Region*> set;
            for (const Region* region : layer)
                if (key >= region->keyLow && key <= region->keyHigh)
                    set.push_back(region);
            return set;
        };
        for (int key = 0; key <= 127;) {
            const std::vector<const Region*> set = sounding(key);
            int last = key;
            while (last < 127 && sounding(last + 1) == set)
                ++last;
            if (!set.empty()) {
                const Region& first = *set.front();
                // The stretch in pieces, each rendered for one of its keys: every key for itself
                // where the SoundFont tunes keys other than a semitone apart; where a filter takes
                // more level from some keys than from others, as many keys together as it takes
                // alike within kSplitStepDb (the instrument moves the filtered sound along with the
                // pitch, the SoundFont keeps the cutoff); else the whole stretch at its root key.
                bool scaled = false;
                for (const Region* region : set)
                    scaled = scaled || region->scaleTuning != 100;
                const std::vector<double> levels = filterLossDb(font, set, key, last, recipe.looped);
                for (const auto [low, high, played] :
                     soundset::piecesByLevel(levels, key, last, first.rootKey, scaled, kSplitStepDb)) {
                    Rendered rendered;
                    bool ok;
                    if (!recipe.looped) {
                        ok = renderOneShot(font, set, recipe.seconds, rendered, error, played);
                    } else if (first.looped()) {
                        leftOutLayers = leftOutLayers || set.size() > 1;
                        decaysAway = decaysAway || first.sustainVolEnv > kMaxLoopSustain;
                        ok = renderLooped(font, first, rendered, error, played);
                    } else {
                        // Nothing to loop: the sample as it is, however long it lasts.
                        unloopedAsOneShot = true;
                        leftOutLayers = leftOutLayers || set.size() > 1;
                        const double natural = (first.end - first.start) * resampleRatio(first, played) / kOutputRate;
                        ok = renderOneShot(font, {&first}, std::min(natural, 30.0), rendered, error, played);
                    }
                    if (!ok) {
                        error = "sample '" + font.samples()[first.sample].name + "': " + error;
                        return false;
                    }
                    sampletools::Zone zone;
                    zone.samples = std::move(rendered.samples);
                    zone.loopStart = rendered.loopStart;
                    zone.loopEnd = rendered.loopEnd;
                    zone.keyLow = low;
                    zone.keyHigh = high;
                    zone.velocityLow = velocityLow;
                    zone.velocityHigh = velocityHigh;
                    zone.rootKey = played;
                    out.zones.push_back(std::move(zone));
                }
            }
            key = last + 1;
        }
    }
    if (leftOutLayers)
        notes.push_back("looped zones keep only the first of the regions layered on their keys");
    if (decaysAway)
        notes.push_back("the preset decays to silence while held; its loops keep the recorded level (a one-shot suits it better)");
    if (unloopedAsOneShot)
        notes.push_back("regions without a loop were written as one-shots of their own length");

    soundset::coverKeys(out.zones);
    if (!soundset::normalisePeak(out.zones, soundset::kPeakDb)) {
        error = "every zone is silent";
        return false;
    }
    const PresetHeader* preset = font.findPreset(recipe.bank, recipe.program);
    char header[sampletools::kHeaderSize];
    std::snprintf(header, sizeof header, "Ombrelin-QRV sample file from %s preset %d:%d '%s', %s",
                  font.name().empty() ? "SoundFont" : font.name().c_str(), recipe.bank, recipe.program,
                  preset->name.c_str(), recipe.looped ? "looped" : "one-shot");
    out.headerText = header;
    return true;
}

}  // namespace sf2
