// qrv-measure: what a listener hears around the notes of a rendering, in dB, for any synthesizer's
// rendering of a MIDI file (ours, or a reference synthesizer's of the same file).
//
//   qrv-measure dips MIDI.mid AUDIO.wav     the level dip at each note start (tools/measure/NoteMeasures.h)
//   qrv-measure ticks MIDI.mid AUDIO.wav    the largest step at each note start above the signal's own
//   qrv-measure band AUDIO.wav SECONDS LOW HIGH   the energy LOW … HIGH Hz of 0.19 s from SECONDS,
//                                                 relative to all of it
//
// The audio is mixed to mono. Note starts are the file's note-ons (velocity above 0), one per
// moment: notes that start within 1 ms of each other count once.
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/MidiFile.h"
#include "tools/measure/NoteMeasures.h"

namespace {

void usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: qrv-measure dips MIDI.mid AUDIO.wav\n"
                 "       qrv-measure ticks MIDI.mid AUDIO.wav\n"
                 "       qrv-measure band AUDIO.wav SECONDS LOW_HZ HIGH_HZ\n"
                 "       qrv-measure --help\n"
                 "dips: at each note start of MIDI.mid that follows sound, how far the level falls below the\n"
                 "  lower of the levels before and after it (dB). ticks: how far the largest second difference\n"
                 "  at each note start stands above the signal's own around it (dB; above 0 is a tick).\n"
                 "  Both print every figure's time and a summary line.\n"
                 "band: the energy from LOW_HZ to HIGH_HZ of the 8192 frames from SECONDS, relative to\n"
                 "  the whole energy there (dB): images above a low note, say.\n");
}

std::vector<float> readMono(const char* path, double& rate)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file)
        throw std::runtime_error(std::string("cannot read ") + path + ": " + sf_strerror(nullptr));
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    rate = info.samplerate;
    std::vector<float> mono(static_cast<std::size_t>(info.frames));
    for (std::size_t i = 0; i < mono.size(); ++i) {
        float sum = 0.0f;
        for (int c = 0; c < info.channels; ++c)
            sum += frames[i * static_cast<std::size_t>(info.channels) + static_cast<std::size_t>(c)];
        mono[i] = sum / static_cast<float>(info.channels);
    }
    return mono;
}

std::vector<double> noteStarts(const char* path)
{
    const midifile::File midi = midifile::read(path);
    std::vector<double> starts;
    for (const midifile::Event& e : midi.events)
        if (e.kind() == 0x90 && e.bytes[2] > 0 && (starts.empty() || e.seconds - starts.back() > 0.001))
            starts.push_back(e.seconds);
    return starts;
}

int notesMeasure(const char* what, const char* midiPath, const char* audioPath)
{
    double rate = 0.0;
    const std::vector<float> mono = readMono(audioPath, rate);
    const std::vector<double> starts = noteStarts(midiPath);
    const bool dips = !std::strcmp(what, "dips");
    const std::vector<measure::AtNote> figures =
        dips ? measure::restrikeDips(mono, rate, starts) : measure::stepTicks(mono, rate, starts);
    for (const measure::AtNote& f : figures)
        std::printf("%.4f s %.2f dB\n", f.seconds, f.db);
    const double threshold = dips ? 10.0 : 0.0;
    std::printf("%s: %s\n", what, measure::summarize(figures, threshold).describe("dB", threshold).c_str());
    return 0;
}

int run(int argc, char** argv)
{
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        usage(stdout);
        return 0;
    }
    if (argc == 4 && (!std::strcmp(argv[1], "dips") || !std::strcmp(argv[1], "ticks")))
        return notesMeasure(argv[1], argv[2], argv[3]);
    if (argc == 6 && !std::strcmp(argv[1], "band")) {
        double rate = 0.0;
        const std::vector<float> mono = readMono(argv[2], rate);
        const auto from = static_cast<std::size_t>(std::atof(argv[3]) * rate);
        std::printf("band %s … %s Hz: %.1f dB\n", argv[4], argv[5],
                    measure::bandLevelDb(mono, rate, from, std::atof(argv[4]), std::atof(argv[5])));
        return 0;
    }
    usage(stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qrv-measure: %s\n", e.what());
        return 1;
    }
}
