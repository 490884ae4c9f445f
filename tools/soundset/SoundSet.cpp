// Finishing, limits, writing and checking of sound sets.
#include "tools/soundset/SoundSet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <tuple>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace soundset {
namespace {

namespace fs = std::filesystem;

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

// Assembles a little-endian value byte by byte, so neither the host's byte order nor the alignment
// of p matters. The caller must have made sure that four bytes are there.
std::int32_t readInt32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

float readFloat(const std::uint8_t* p)
{
    // The bits are copied with memcpy because reading an integer through a float pointer is
    // undefined behaviour.
    const auto bits = static_cast<std::uint32_t>(readInt32(p));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool readBytes(const fs::path& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

/// A hidden name beside the set for this process's work on it.
std::string hiddenName(const std::string& folder, const char* purpose)
{
#if defined(_WIN32)
    const long id = 0;
#else
    // The process id keeps two converters that write the same set at once out of each other's
    // working folders.
    const long id = static_cast<long>(::getpid());
#endif
    return "." + folder + "." + purpose + "-" + std::to_string(id);
}

}  // namespace

// Accepts 01 to 99 and refuses 00. Refusing separators and colons keeps the name a single path
// component, which writeSet relies on when it joins the name to the data folder. The casts are
// needed because isdigit is undefined for negative char values.
bool isSetFolderName(const std::string& name)
{
    return name.size() >= 3 && name.size() <= 250 && std::isdigit(static_cast<unsigned char>(name[0])) &&
           std::isdigit(static_cast<unsigned char>(name[1])) && name[2] == '-' && !(name[0] == '0' && name[1] == '0') &&
           name.find_first_of("/\\:") == std::string::npos;
}

// Works in two passes whose order matters: the key pass groups zones by their exact velocity
// range, so those ranges must still be unchanged when it runs. Overlapping zones keep their
// overlap; only gaps are closed.
void coverKeys(std::vector<sampletools::Zone>& zones)
{
    // Both passes take front() of their lists, which needs at least one zone.
    if (zones.empty())
        return;
    using Range = std::pair<std::int32_t, std::int32_t>;
    // The set holds each distinct range once, sorted by low and then high velocity, and the
    // velocity pass below relies on that order.
    std::set<Range> velocityRanges;
    for (const auto& zone : zones)
        velocityRanges.insert({zone.velocityLow, zone.velocityHigh});

    // Keys, within each velocity range.
    for (const Range& range : velocityRanges) {
        std::vector<sampletools::Zone*> group;
        for (auto& zone : zones)
            if (zone.velocityLow == range.first && zone.velocityHigh == range.second)
                group.push_back(&zone);
        std::sort(group.begin(), group.end(), [](const auto* a, const auto* b) {
            return std::tie(a->keyLow, a->keyHigh) < std::tie(b->keyLow, b->keyHigh);
        });
        group.front()->keyLow = 0;
        // reach is the zone with the highest keyHigh so far, not simply the previous one, so a
        // zone nested inside a wider one does not open a false gap. Keys 40..50, 42..45 and 60..70
        // become 0..55, 42..45 and 56..127.
        sampletools::Zone* reach = group.front();
        for (std::size_t i = 1; i < group.size(); ++i) {
            sampletools::Zone* next = group[i];
            // The + 1 lets ranges that merely touch, such as 40..50 and 51..60, count as having no
            // gap.
            if (next->keyLow > reach->keyHigh + 1) {
                const std::int32_t middle = (reach->keyHigh + next->keyLow) / 2;
                reach->keyHigh = middle;
                next->keyLow = middle + 1;
            }
            if (next->keyHigh > reach->keyHigh)
                reach = next;
        }
        reach->keyHigh = 127;
    }

    // Velocities: each range as a whole, in order of its lowest velocity.
    std::vector<Range> ordered(velocityRanges.begin(), velocityRanges.end());
    // ordered keeps the original ranges for the lookup below while widened changes; the same index
    // in both means the same range. Neither may be re-sorted on its own.
    std::vector<Range> widened = ordered;
    widened.front().first = 0;
    std::size_t reach = 0;
    for (std::size_t i = 1; i < widened.size(); ++i) {
        // The same gap rule as for keys: velocities 1..60 and 100..127 meet at 80 and become 0..80
        // and 81..127.
        if (widened[i].first > widened[reach].second + 1) {
            const std::int32_t middle = (widened[reach].second + widened[i].first) / 2;
            widened[reach].second = middle;
            widened[i].first = middle + 1;
        }
        if (widened[i].second > widened[reach].second)
            reach = i;
    }
    widened[reach].second = 127;
    for (auto& zone : zones) {
        // The search finds its range because a zone's velocities are rewritten only in its own
        // turn, after the lookup.
        const auto at = std::find(ordered.begin(), ordered.end(), Range{zone.velocityLow, zone.velocityHigh});
        const Range& to = widened[static_cast<std::size_t>(at - ordered.begin())];
        zone.velocityLow = to.first;
        zone.velocityHigh = to.second;
    }
}

// Finds the peak over all zones before scaling any, so the loudness relations between zones
// survive. A peak of 0.25 with peakDb -1 gives a gain of about 0.891 / 0.25 = 3.57.
bool normalisePeak(std::vector<sampletools::Zone>& zones, double peakDb)
{
    float peak = 0;
    for (const auto& zone : zones)
        for (float sample : zone.samples)
            peak = std::max(peak, std::abs(sample));
    // Catches an empty table and all-zero samples before the division by peak. The samples are
    // then left untouched.
    if (!(peak > 0))
        return false;
    const double gain = dbToGain(peakDb) / peak;
    for (auto& zone : zones)
        for (float& sample : zone.samples)
            sample = static_cast<float>(sample * gain);
    return true;
}

bool withinLimits(const sampletools::SampleFile& file, std::string& error)
{
    if (file.zones.empty()) {
        error = "the file would hold no zone";
        return false;
    }
    if (file.zones.size() > kMaxZones) {
        error = std::to_string(file.zones.size()) + " zones, more than the " + std::to_string(kMaxZones) +
                " a sample file holds (fewer key or velocity layers would fit)";
        return false;
    }
    // 60 s at 44100 Hz makes 2646000 samples.
    const auto longest = static_cast<std::size_t>(kMaxZoneSeconds * kOutputRate);
    for (std::size_t z = 0; z < file.zones.size(); ++z) {
        const sampletools::Zone& zone = file.zones[z];
        const std::string label = "zone " + std::to_string(z) + " (keys " + std::to_string(zone.keyLow) + ".." +
                                  std::to_string(zone.keyHigh) + ")";
        if (zone.samples.empty()) {
            error = label + " has no samples";
            return false;
        }
        if (zone.samples.size() > longest) {
            error = label + " lasts " + std::to_string(static_cast<double>(zone.samples.size()) / kOutputRate) +
                    " s, longer than the " + std::to_string(static_cast<int>(kMaxZoneSeconds)) + " s a zone may";
            return false;
        }
        // A negative loopStart or a loopEnd of 0 or less marks a one-shot, whose loop fields are
        // then not checked.
        const bool looped = zone.loopStart >= 0 && zone.loopEnd > 0;
        // loopEnd is inclusive, so in a zone of 1000 samples 999 is the last value allowed. The
        // cast to an unsigned type is sound because looped already requires loopEnd to be
        // positive.
        if (looped && (zone.loopStart >= zone.loopEnd || static_cast<std::size_t>(zone.loopEnd) >= zone.samples.size())) {
            error = label + ": loop " + std::to_string(zone.loopStart) + ".." + std::to_string(zone.loopEnd) +
                    " lies outside its " + std::to_string(zone.samples.size()) + " samples";
            return false;
        }
    }
    return true;
}

// Adds up the layout that checkSampleFile walks: the header, a four-byte zone count, then a header
// and four bytes per sample for each zone, and the optional picture with four bytes of its own. A
// change to the format has to be made in both places.
std::size_t encodedBytes(const sampletools::SampleFile& file)
{
    std::size_t bytes = sampletools::kHeaderSize + 4 + (file.withPicture ? 4 + sampletools::kPictureSize : 0);
    for (const auto& zone : file.zones)
        bytes += sampletools::kZoneHeaderSize + 4 * zone.samples.size();
    return bytes;
}

bool writeSet(const std::string& dataFolder, const std::string& folder,
              const std::array<const sampletools::SampleFile*, 3>& files, std::string& error)
{
    if (!isSetFolderName(folder)) {
        error = "'" + folder + "' is not a set folder name like 17-My Sitar (01..99, a dash, a name)";
        return false;
    }
    // All three files are checked before anything on disk is touched. The null test comes first,
    // as withinLimits takes a reference.
    for (int which = 0; which < 3; ++which)
        if (!files[which] || !withinLimits(*files[which], error)) {
            error = std::string(kSetFileNames[which]) + ": " + (files[which] ? error : "missing");
            return false;
        }
    const fs::path root(dataFolder);
    std::error_code failure;
    fs::create_directories(root, failure);
    if (failure) {
        error = "cannot create " + root.string() + ": " + failure.message();
        return false;
    }
    // The instrument keeps one of two folders with the same number, whichever it lists last.
    for (const auto& entry : fs::directory_iterator(root, failure)) {
        const std::string name = entry.path().filename().string();
        // A folder with exactly the new name is let through, because it is the set to be replaced.
        // Only another name with the same two digits is a conflict.
        if (name != folder && isSetFolderName(name) && name.compare(0, 2, folder, 0, 2) == 0 && entry.is_directory()) {
            error = "the data folder already holds set " + folder.substr(0, 2) + " as '" + name +
                    "'; give the new set another number or remove that folder";
            return false;
        }
    }
    if (failure) {
        error = "cannot list " + root.string() + ": " + failure.message();
        return false;
    }

    // All three paths lie directly in root, so the renames below stay within one folder and move
    // whole directories without copying their contents.
    const fs::path target = root / folder, work = root / hiddenName(folder, "new"), old = root / hiddenName(folder, "old");
    // Clears what an earlier run with the same hidden name may have left, so that its files do not
    // end up in the new set.
    fs::remove_all(work, failure);
    fs::create_directory(work, failure);
    if (failure) {
        error = "cannot create " + work.string() + ": " + failure.message();
        return false;
    }
    // Uses its own error code for the cleanup and returns false, so a failing step can return its
    // result directly. It removes only the work folder; an earlier set that was already moved
    // aside has to be put back by the caller.
    auto abandon = [&](const std::string& message) {
        error = message;
        std::error_code ignored;
        fs::remove_all(work, ignored);
        return false;
    };
    // The files go into the work folder, so a failed write leaves an existing set of this name
    // untouched.
    for (int which = 0; which < 3; ++which)
        if (!sampletools::writeSampleFile((work / kSetFileNames[which]).string(), *files[which], error))
            return abandon(error);
    const bool replacing = fs::exists(target, failure);
    if (replacing) {
        // Whatever else the earlier set folder holds stays with the set.
        for (const auto& entry : fs::directory_iterator(target, failure)) {
            const std::string name = entry.path().filename().string();
            // The three set files are skipped because their new versions already stand in work.
            // The rest is copied, not moved, so the earlier folder stays complete if a later step
            // fails. Subfolders are copied whole, and symbolic links stay links.
            if (name != kSetFileNames[0] && name != kSetFileNames[1] && name != kSetFileNames[2])
                fs::copy(entry.path(), work / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks, failure);
            if (failure)
                return abandon("cannot keep " + entry.path().string() + " with the new set: " + failure.message());
        }
        if (failure)
            return abandon("cannot list the earlier " + target.string() + ": " + failure.message());
        // A leftover folder of this name has to go first, since a directory cannot be renamed onto
        // one that is not empty.
        fs::remove_all(old, failure);
        fs::rename(target, old, failure);
        if (failure)
            return abandon("cannot move the earlier " + target.string() + " aside: " + failure.message());
    }
    // Until this rename succeeds the earlier set exists only under its hidden name, which is why
    // the failure branch moves it back.
    fs::rename(work, target, failure);
    if (failure) {
        // The message is built before the earlier set is restored, because that rename overwrites
        // failure.
        const std::string message = "cannot move the new set into " + target.string() + ": " + failure.message();
        if (replacing)
            fs::rename(old, target, failure);
        return abandon(message);
    }
    // The new set is in place by now, so trouble in deleting the old folder does not turn the
    // result into a failure.
    if (replacing)
        fs::remove_all(old, failure);
    return true;
}

// Walks the file front to back with pos. Faults that make the position of later data unknowable
// end the check at once; faults in a zone's contents are noted and the walk goes on. Figures such
// as the peak and the length are filled in only when the walk reaches the end.
bool checkSampleFile(const std::vector<std::uint8_t>& bytes, bool requireCoverage, FileReport& report,
                     std::vector<std::string>& faults)
{
    report = FileReport();
    // faults may already hold entries from the caller, so the result compares sizes instead of
    // asking whether the list is empty.
    const std::size_t faultsBefore = faults.size();
    if (bytes.size() < sampletools::kHeaderSize + 4) {
        faults.push_back("shorter than its header");
        return false;
    }
    const std::int32_t count = readInt32(&bytes[sampletools::kHeaderSize]);
    if (count < 1 || count > 4024) {
        faults.push_back("zone count " + std::to_string(count) + " outside 1..4024");
        return false;
    }
    // Indexed by key, then velocity; true once some zone answers there.
    std::vector<std::array<bool, 128>> covered(128);
    for (auto& row : covered)
        row.fill(false);
    double sumSquares = 0, peak = 0;
    std::size_t totalSamples = 0;
    std::size_t pos = sampletools::kHeaderSize + 4;
    for (std::int32_t z = 0; z < count; ++z) {
        const std::string label = "zone " + std::to_string(z);
        // pos never passes the end of the bytes, as the size tests here and below precede each
        // advance, so this unsigned subtraction cannot wrap.
        if (bytes.size() - pos < sampletools::kZoneHeaderSize) {
            faults.push_back(label + ": header truncated");
            return false;
        }
        const std::uint8_t* header = &bytes[pos];
        if (std::memcmp(header, "chnk", 4) != 0) {
            faults.push_back(label + ": no 'chnk' tag");
            return false;
        }
        const std::int32_t n = readInt32(header + 4);
        // In the zone header the velocity range comes before the key range.
        const std::int32_t velLow = readInt32(header + 8), velHigh = readInt32(header + 12);
        const std::int32_t keyLow = readInt32(header + 16), keyHigh = readInt32(header + 20);
        const std::int32_t loopStart = readInt32(header + 24), loopEnd = readInt32(header + 28);
        const std::int32_t root = readInt32(header + 32);
        pos += sampletools::kZoneHeaderSize;
        // Dividing the remaining bytes avoids the overflow that multiplying n by four could bring:
        // 10 bytes left allow 2 samples. The test for n below 1 comes first so that no negative
        // count is cast.
        if (n < 1 || static_cast<std::size_t>(n) > (bytes.size() - pos) / 4) {
            faults.push_back(label + ": " + std::to_string(n) + " samples, the file holds fewer");
            return false;
        }
        std::vector<float> x(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = readFloat(&bytes[pos + 4 * i]);
        pos += 4 * x.size();
        totalSamples += x.size();

        // The ranges are proved to lie in 0..127 before they index the coverage grid. A zone with
        // bad ranges covers nothing but still has its sound checked.
        if (!(0 <= velLow && velLow <= velHigh && velHigh <= 127 && 0 <= keyLow && keyLow <= keyHigh && keyHigh <= 127))
            faults.push_back(label + ": ranges keys " + std::to_string(keyLow) + ".." + std::to_string(keyHigh) +
                             " velocities " + std::to_string(velLow) + ".." + std::to_string(velHigh) + " are not sound");
        else
            for (int key = keyLow; key <= keyHigh; ++key)
                for (int vel = velLow; vel <= velHigh; ++vel)
                    covered[key][vel] = true;
        if (root < 0 || root > 127)
            faults.push_back(label + ": root key " + std::to_string(root));

        double zonePeak = 0;
        bool finite = true;
        for (float sample : x) {
            // A NaN would slip past the peak, because std::max keeps its first argument when the
            // comparison is false, so finiteness is tracked separately.
            finite = finite && std::isfinite(sample);
            zonePeak = std::max(zonePeak, static_cast<double>(std::abs(sample)));
            sumSquares += static_cast<double>(sample) * sample;
        }
        if (!finite)
            faults.push_back(label + ": samples that are not finite numbers");
        // -60 dB is an amplitude of 0.001.
        if (zonePeak < dbToGain(-60))
            faults.push_back(label + ": silent (peak below -60 dBFS)");
        peak = std::max(peak, zonePeak);

        const bool oneShot = loopStart < 0 || loopEnd == 0;
        if (oneShot) {
            // A one-shot's last sample must have died down to 0.001, or the jump to silence could
            // be heard as a click.
            if (std::abs(x.back()) > dbToGain(-60))
                faults.push_back(label + ": one-shot ends abruptly at " + std::to_string(x.back()));
        } else if (loopEnd > 0) {
            if (loopStart >= loopEnd || loopEnd >= n) {
                faults.push_back(label + ": loop " + std::to_string(loopStart) + ".." + std::to_string(loopEnd) +
                                 " outside its " + std::to_string(n) + " samples");
                // The seam test would index outside x with such a loop. The zone's peak, energy
                // and coverage are already counted, but it is left out of loopedZones.
                continue;
            }
            ++report.loopedZones;
            // The seam plays sample loopEnd, then loopStart: a step no larger than those beside it.
            const double seam = std::abs(x[loopStart] - x[loopEnd]);
            // The largest of up to eight steps before loopEnd and eight after loopStart, the
            // measure of how fast the wave moves there anyway. The index tests keep short zones in
            // bounds.
            double beside = 0;
            for (int k = 1; k <= 8; ++k) {
                if (loopEnd - k >= 0)
                    beside = std::max(beside, static_cast<double>(std::abs(x[loopEnd - k + 1] - x[loopEnd - k])));
                if (loopStart + k < n)
                    beside = std::max(beside, static_cast<double>(std::abs(x[loopStart + k] - x[loopStart + k - 1])));
            }
            // The floor of 1e-9 avoids a division by zero where the sound beside the seam is flat.
            report.worstSeamRatio = std::max(report.worstSeamRatio, seam / std::max(beside, 1e-9));
            // A seam of 0.05 beside steps of 0.02 fails, being above 0.0401. The small constant
            // excuses tiny jumps in flat sound: 0.00005 beside steps of 0 passes, though its ratio
            // is reported as 50000.
            if (seam > 2 * beside + 1e-4)
                faults.push_back(label + ": loop seam jumps by " + std::to_string(seam) + ", steps beside it reach " +
                                 std::to_string(beside));
        }
    }
    // What follows the zones must be nothing or exactly the picture part that encodedBytes counts.
    const std::size_t rest = bytes.size() - pos;
    if (rest != 0 && rest != 4 + sampletools::kPictureSize)
        faults.push_back(std::to_string(rest) + " bytes behind the last zone that are no picture");

    report.zones = static_cast<std::size_t>(count);
    report.seconds = static_cast<double>(totalSamples) / kOutputRate;
    report.peakDb = peak > 0 ? 20 * std::log10(peak) : -200;
    // The mean of the squares needs a factor of 10 where an amplitude takes 20; a constant 0.1
    // gives -20 dB. Every zone has at least one sample here, so the divisor is not zero.
    report.rmsDb = sumSquares > 0 ? 10 * std::log10(sumSquares / static_cast<double>(totalSamples)) : -200;
    if (peak > 1.0)
        faults.push_back("peak " + std::to_string(report.peakDb) + " dBFS lies above 0 dBFS");
    report.coversAllKeys = true;
    // Stops at the first gap, so a file with many uncovered keys yields one coverage fault, not
    // thousands. Velocity 0 is not asked for.
    for (int key = 0; key <= 127 && report.coversAllKeys; ++key)
        for (int vel = 1; vel <= 127; ++vel)
            if (!covered[key][vel]) {
                report.coversAllKeys = false;
                if (requireCoverage)
                    faults.push_back("key " + std::to_string(key) + " at velocity " + std::to_string(vel) +
                                     " finds no zone");
                break;
            }
    return faults.size() == faultsBefore;
}

int checkSets(const std::string& dataFolder, const char* tool, std::FILE* out, std::FILE* err)
{
    std::error_code failure;
    std::vector<fs::path> setFolders;
    // A name that fits is not enough: the folder must also hold the first set file, or it is
    // searched as a data folder.
    if (isSetFolderName(fs::path(dataFolder).filename().string()) && fs::exists(fs::path(dataFolder) / kSetFileNames[0])) {
        setFolders.push_back(dataFolder);
    } else {
        for (const auto& entry : fs::directory_iterator(dataFolder, failure)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_directory() && name.size() > 3 && std::isdigit(static_cast<unsigned char>(name[0])) &&
                std::isdigit(static_cast<unsigned char>(name[1])) && name[2] == '-')
                setFolders.push_back(entry.path());
        }
        if (failure) {
            std::fprintf(err, "%s: cannot list %s: %s\n", tool, dataFolder.c_str(), failure.message().c_str());
            return 1;
        }
    }
    if (setFolders.empty()) {
        std::fprintf(err, "%s: %s holds no set folder (NN-Name)\n", tool, dataFolder.c_str());
        return 1;
    }
    // Directory iteration has no defined order; sorting makes the report repeatable and puts the
    // sets in order of their numbers.
    std::sort(setFolders.begin(), setFolders.end());
    int faultCount = 0;
    for (const fs::path& setFolder : setFolders) {
        std::string line = setFolder.filename().string();
        // Pads short names to 20 characters so the columns line up; longer ones are kept whole.
        line.resize(std::max<std::size_t>(line.size(), 20), ' ');
        for (int which = 0; which < 3; ++which) {
            const fs::path path = setFolder / kSetFileNames[which];
            std::vector<std::uint8_t> bytes;
            std::vector<std::string> faults;
            // A fresh report for each file, so figures from the previous one cannot carry over.
            FileReport report;
            if (!readBytes(path, bytes))
                faults.push_back("cannot be read");
            else
                checkSampleFile(bytes, which == 0, report, faults);
            char part[160];
            std::snprintf(part, sizeof part, " | %s %3zu zones %6.1f s keys %s, %d looped (seam %.2f), peak %5.1f rms %5.1f dBFS",
                          which == 0 ? "MainS" : which == 1 ? "Symp " : "Drone", report.zones, report.seconds,
                          report.coversAllKeys ? "0-127" : "gaps ", report.loopedZones, report.worstSeamRatio,
                          report.peakDb, report.rmsDb);
            // A file with any fault shows FAULTY in place of its figures, which may be incomplete
            // after an early return; the details go to err.
            line += faults.empty() ? part : std::string(" | ") + kSetFileNames[which] + " FAULTY";
            for (const auto& fault : faults)
                std::fprintf(err, "%s: %s\n", path.string().c_str(), fault.c_str());
            // Counts single faults, not files, so one damaged file can add several to the closing
            // total.
            faultCount += static_cast<int>(faults.size());
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
    std::fprintf(out, "%zu sets checked, %d faults\n", setFolders.size(), faultCount);
    return faultCount == 0 ? 0 : 1;
}

}  // namespace soundset
