// qrv-wavcompare: tells whether two renderings of the same music agree, as a listener would judge.
//
// Method: both files are mixed to mono; the lag that best aligns them (within ±MAX_LAG frames) is
// found by cross-correlation; then the loudness envelopes (RMS over 20 ms windows) are compared
// where either is above −60 dBFS, and the correlation of the aligned signals is reported.
// Exit 0 when every window agrees within the tolerance and the correlation is high enough.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Audio {
    std::vector<double> mono;
    int rate = 0;
};

bool readMono(const char* path, Audio& audio)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "qrv-wavcompare: cannot read %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    std::vector<double> frames(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    sf_readf_double(file, frames.data(), info.frames);
    sf_close(file);
    audio.rate = info.samplerate;
    audio.mono.assign(static_cast<std::size_t>(info.frames), 0.0);
    for (sf_count_t i = 0; i < info.frames; ++i)
        for (int c = 0; c < info.channels; ++c)
            audio.mono[static_cast<std::size_t>(i)] += frames[static_cast<std::size_t>(i * info.channels + c)] / info.channels;
    return true;
}

double correlationAt(const std::vector<double>& a, const std::vector<double>& b, long lag)
{
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const long j = static_cast<long>(i) + lag;
        if (j < 0 || j >= static_cast<long>(b.size()))
            continue;
        ab += a[i] * b[static_cast<std::size_t>(j)];
        aa += a[i] * a[i];
        bb += b[static_cast<std::size_t>(j)] * b[static_cast<std::size_t>(j)];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

double decibels(double rms) { return 20.0 * std::log10(std::max(rms, 1e-12)); }

void usage(std::FILE* out)
{
    std::fputs(
        "usage: qrv-wavcompare [--max-lag FRAMES] [--tolerance DB] [--min-correlation C] A.wav B.wav\n"
        "Aligns B to A, compares their 20 ms loudness envelopes where either is above -60 dBFS and\n"
        "their correlation. Defaults: --max-lag 4800, --tolerance 1.5, --min-correlation 0.95.\n"
        "Exit 0 when they agree, 1 when they differ or cannot be read, 2 for bad arguments.\n",
        out);
}

}  // namespace

int main(int argc, char** argv)
{
    long maxLag = 4800;
    double tolerance = 1.5, minCorrelation = 0.95;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            usage(stdout);
            return 0;
        } else if (arg == "--max-lag" && i + 1 < argc) {
            maxLag = std::atol(argv[++i]);
        } else if (arg == "--tolerance" && i + 1 < argc) {
            tolerance = std::atof(argv[++i]);
        } else if (arg == "--min-correlation" && i + 1 < argc) {
            minCorrelation = std::atof(argv[++i]);
        } else if (arg.rfind("--", 0) == 0) {
            usage(stderr);
            return 2;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) {
        usage(stderr);
        return 2;
    }
    Audio a, b;
    if (!readMono(files[0], a) || !readMono(files[1], b))
        return 1;
    if (a.rate != b.rate) {
        std::fprintf(stderr, "qrv-wavcompare: sample rates differ (%d and %d)\n", a.rate, b.rate);
        return 1;
    }
    // Coarse search on a decimated copy, then the exact lag around the best coarse one.
    long bestLag = 0;
    double best = -2.0;
    for (long lag = -maxLag; lag <= maxLag; lag += 16) {
        const double c = correlationAt(a.mono, b.mono, lag);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    for (long lag = bestLag - 16; lag <= bestLag + 16; ++lag) {
        const double c = correlationAt(a.mono, b.mono, lag);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    const std::size_t window = static_cast<std::size_t>(a.rate / 50);
    int compared = 0, differing = 0;
    double worst = 0.0;
    for (std::size_t start = 0; start + window <= a.mono.size(); start += window) {
        double ea = 0, eb = 0;
        for (std::size_t i = start; i < start + window; ++i) {
            const long j = static_cast<long>(i) + bestLag;
            ea += a.mono[i] * a.mono[i];
            if (j >= 0 && j < static_cast<long>(b.mono.size()))
                eb += b.mono[static_cast<std::size_t>(j)] * b.mono[static_cast<std::size_t>(j)];
        }
        const double da = decibels(std::sqrt(ea / window)), db = decibels(std::sqrt(eb / window));
        if (std::max(da, db) < -60.0)
            continue;
        ++compared;
        worst = std::max(worst, std::fabs(da - db));
        if (std::fabs(da - db) > tolerance)
            ++differing;
    }
    std::printf("lag %ld frames, correlation %.4f, %d windows compared, %d beyond %.1f dB, worst %.2f dB\n", bestLag,
                best, compared, differing, tolerance, worst);
    return compared > 0 && differing == 0 && best >= minCorrelation ? 0 : 1;
}
