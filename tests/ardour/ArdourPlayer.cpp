// qrv-ardour-player: the MIDI side of the Ardour check. Writes the test tune as a Standard MIDI File,
// or turns a MIDI file into the Lua processor that plays its messages inside an Ardour session.
//
// Ardour's headless Lua session tool cannot import MIDI into a region, so a small Lua DSP placed
// before the instrument sends each channel message at its frame while the transport rolls.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "SmfBuilder.h"
#include "host/MidiFile.h"

namespace {

constexpr const char* kUsage =
    "usage: qrv-ardour-player --tune OUT.mid      write the test tune: a C major arpeggio up and down,\n"
    "                                             seven notes at 120 bpm\n"
    "       qrv-ardour-player IN.mid RATE         print the Lua processor \"SMF Player\" that plays the\n"
    "                                             file's channel messages at RATE Hz\n";

constexpr int kTicksPerQuarter = 480;
constexpr int kNoteTicks = 400;  // each note held for 400 of its 480 ticks
constexpr int kVelocity = 100;

bool writeTune(const std::string& path)
{
    using namespace test::smf;
    std::string events = tempo(0, 500000);
    std::uint32_t gap = 0;
    for (int note : {60, 64, 67, 72, 67, 64, 60}) {
        events += message(gap, {0x90, note, kVelocity});
        events += message(kNoteTicks, {0x80, note, 0});
        gap = kTicksPerQuarter - kNoteTicks;
    }
    const std::string bytes = file(0, kTicksPerQuarter, {track(events)});
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// The processor: a MIDI-in, MIDI-out Lua DSP whose table EV holds {frame, {bytes}} by time.
constexpr const char* kPlayerHead =
    "ardour { [\"type\"] = \"dsp\", name = \"SMF Player\", category = \"Utility\", license = \"MIT\",\n"
    "         author = \"Ombrelin-QRV tests\", description = [[Sends a MIDI file's messages at transport time]] }\n"
    "function dsp_ioconfig () return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } } end\n";

constexpr const char* kPlayerRun =
    "function dsp_run (_, _, n_samples)\n"
    "  if not Session:transport_rolling () then return end\n"
    "  local pos = Session:transport_sample ()\n"
    "  local m = 1\n"
    "  for i = 1, #EV do\n"
    "    local t = EV[i][1] - pos\n"
    "    if t >= 0 and t < n_samples then midiout[m] = { time = t + 1, data = EV[i][2] }; m = m + 1 end\n"
    "  end\n"
    "end\n";

bool printPlayer(const std::string& path, const std::string& rateText)
{
    char* end = nullptr;
    const long rate = std::strtol(rateText.c_str(), &end, 10);
    if (*end != '\0' || rate < 8000 || rate > 384000) {
        std::cerr << "qrv-ardour-player: RATE wants 8000..384000, not '" << rateText << "'\n";
        return false;
    }
    const midifile::File midi = midifile::read(path);
    std::cout << kPlayerHead << "EV = {\n";
    for (const midifile::Event& event : midi.events) {
        std::cout << "  {" << static_cast<long long>(event.seconds * static_cast<double>(rate) + 0.5) << ", {"
                  << int{event.bytes[0]};
        for (int i = 1; i < event.size; ++i)
            std::cout << ", " << int{event.bytes[i]};
        std::cout << "}},\n";
    }
    std::cout << "}\n" << kPlayerRun;
    return static_cast<bool>(std::cout);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::cout << kUsage;
        return 0;
    }
    try {
        if (argc == 3 && first == "--tune")
            return writeTune(argv[2]) ? 0 : (std::cerr << "qrv-ardour-player: cannot write " << argv[2] << "\n", 1);
        if (argc == 3 && !first.empty() && first[0] != '-')
            return printPlayer(first, argv[2]) ? 0 : 1;
    } catch (const std::exception& failure) {
        std::cerr << "qrv-ardour-player: " << failure.what() << "\n";
        return 1;
    }
    std::cerr << kUsage;
    return 2;
}
