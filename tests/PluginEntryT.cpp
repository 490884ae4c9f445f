// The built plug-in loaded through its entry point, as a DAW loads it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "params/ParameterIndex.h"
#include "plugin/HostChunk.h"
#include "host/VstHost.h"

namespace {

namespace fs = std::filesystem;

// Loads the built shared library at QRV_PLUGIN_PATH and checks what a host can observe of it:
// properties, parameters, programs, text lengths, chunks and rendered audio. The fixture's tests
// call load() and work through the host::Plugin it returns; that object is local to the test body,
// so the isolated settings exist before the plug-in and outlive it. The two tests at the end do
// without this helper and resolve the entry points themselves, to see which symbols are exported
// and how they answer a host callback.
class PluginEntryTest : public ::testing::Test {
protected:
    test::IsolatedSettings settings;

    std::unique_ptr<host::Plugin> load()
    {
        std::string error;
        auto plugin = host::Plugin::load(QRV_PLUGIN_PATH, error);
        // A fatal assertion cannot be used in a function that returns a value, so a failed load is
        // recorded here and null is returned; callers must assert on the pointer before using it.
        EXPECT_TRUE(plugin) << error;
        return plugin;
    }
};

TEST_F(PluginEntryTest, PropertiesAsTheHostSeesThem)
{
    auto plugin = load();
    ASSERT_TRUE(plugin);
    const host::Properties p = plugin->properties();
    EXPECT_EQ(p.name, "Ombrelin-QRV");
    EXPECT_LE(p.nameBytes, 33u);
    EXPECT_EQ(p.product, "Ombrelin-QRV");
    EXPECT_FALSE(p.vendor.empty());
    EXPECT_EQ(p.vendorVersion, 1);
    EXPECT_EQ(p.vstVersion, 2400);
    EXPECT_EQ(p.category, vst::kPlugCategSynth);
    // The flags are compared as a whole, so an extra flag fails as much as a missing one.
    EXPECT_EQ(p.flags,
              vst::effFlagsIsSynth | vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsHasEditor);
    EXPECT_EQ(p.uniqueID, vst::fourCC('k', 'Q', 'R', 'V'));
    EXPECT_EQ(p.version, 1);
    EXPECT_EQ(p.numPrograms, 128);
    EXPECT_EQ(p.numParams, 57);
    EXPECT_EQ(p.numInputs, 0);
    EXPECT_EQ(p.numOutputs, 2);
    EXPECT_EQ(p.midiInputChannels, 1);
    EXPECT_EQ(p.midiOutputChannels, 0);
    EXPECT_TRUE(p.inputPins.empty());
    ASSERT_EQ(p.outputPins.size(), 2u);
    EXPECT_EQ(p.outputPins[0].label, "Ombrelin-QRV 1");
    EXPECT_EQ(p.outputPins[1].label, "Ombrelin-QRV 2");
    EXPECT_EQ(p.outputPins[0].flags, vst::kVstPinIsActive | vst::kVstPinIsStereo);
    // The same two bits as for the first pin, active (1) and stereo (2), written as the number a
    // host receives.
    EXPECT_EQ(p.outputPins[1].flags, 3);

    EXPECT_EQ(plugin->dispatch(vst::effGetCurrentMidiProgram), -1);
    EXPECT_EQ(plugin->dispatch(vst::effGetTailSize), 0);
    // Hosts keep automation within 0 ... 1: the codes beyond it (a split note, a sound set, the
    // deviations, the root, the volume type) cannot be automated; values in it, the modes' thirds
    // included, can.
    for (int index = 0; index < qrv::kNumParameters; ++index) {
        // Six of the 57 indices answer 0 and the other 51 answer 1.
        const bool coded = index == qrv::param::DroneSplitNote || index == qrv::param::SoundSet ||
                           index == qrv::param::PitchDeviation || index == qrv::param::ToneDeviation ||
                           index == qrv::param::MicroTuningRoot || index == qrv::param::VolumeType;
        EXPECT_EQ(plugin->dispatch(vst::effCanBeAutomated, index), coded ? 0 : 1) << index;
    }
    // The answer 0 declines a value given as text. The cast is there because the opcode's pointer
    // is not const; the literal must not be written to.
    EXPECT_EQ(plugin->dispatch(vst::effString2Parameter, 3, 0, const_cast<char*>("0.5")), 0);
    // A wheel turn with no editor to take it.
    EXPECT_EQ(plugin->dispatch(vst::effVendorSpecific, vst::fourCC('s', 't', 'C', 'A'), vst::fourCC('W', 'h', 'e', 'e'),
                               nullptr, 1.0f),
              0);
}

TEST_F(PluginEntryTest, CanDoAnswers)
{
    auto plugin = load();
    ASSERT_TRUE(plugin);
    const struct {
        const char* ask;
        // The whole text has to match: "receiveVstEventsX" begins with an accepted name and still
        // gets -1. Unknown and empty questions also get -1, not 0.
        vst::intptr answer;
    } cases[] = {{"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"", -1},
                 {"sendVstEvents", -1},   {"receiveVstTimeInfo", -1}, {"receiveVstEventsX", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(plugin->canDo(c.ask), c.answer) << '"' << c.ask << '"';
}

TEST_F(PluginEntryTest, ParametersAndProgramsThroughTheDispatcher)
{
    auto plugin = load();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->parameterName(26), "Tone  Deviation ");
    EXPECT_EQ(plugin->parameterName(31), "Vib FX       ");
    EXPECT_EQ(plugin->parameterLabel(5), "");
    plugin->setProgram(111);
    EXPECT_EQ(plugin->getProgram(), 111);
    EXPECT_EQ(plugin->parameterDisplay(25), "2.000");
    EXPECT_EQ(plugin->parameterDisplay(23), "0.600");
    plugin->setParameter(13, 1.5f);
    EXPECT_EQ(plugin->getParameter(13), 1.0f);
    EXPECT_EQ(plugin->getParameter(57), 0.0f);

    // Programs run from 0 to 127; a number outside them leaves the current program as it is.
    plugin->setProgram(200);
    EXPECT_EQ(plugin->getProgram(), 111);
    plugin->setProgramName("Thirty characters of a name..");
    // The name is cut to 23 characters, the last of them a blank, which leaves room for the
    // terminator in the 24 bytes a program name may take.
    EXPECT_EQ(plugin->programName(), "Thirty characters of a ");
    EXPECT_EQ(plugin->programNameIndexed(127), "Init");
    // One past the last program gives no answer at all, which differs from an empty name.
    EXPECT_EQ(plugin->programNameIndexed(128), std::nullopt);
}

TEST_F(PluginEntryTest, NoTextAnswerWritesPastTheInterfacesLimit)
{
    // Every value a host or a bank can leave in a parameter, read back through every text opcode;
    // the host's helper writes over a sentinel and sees how far the plug-in wrote, zero included.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // A display has eight bytes, the terminator included, so seven characters are the most.
    // "3.4e+38" just fits; with a minus sign it would take eight and becomes "-3e+38". In the same
    // way 1234.5678 loses its third decimal and -99999.25 loses them all.
    const struct {
        float value;
        const char* display;  // of Pitch Deviation, a whole-number parameter that keeps any finite value
    } cases[] = {
        {1e30f, "1e+30"},   {-1e30f, "-1e+30"}, {3.4e38f, "3.4e+38"}, {-3.4e38f, "-3e+38"}, {1234.5678f, "1234.57"},
        {-99999.25f, "-99999"}, {127.0f, "127.000"}, {1e-40f, "0.000"},  {kInf, nullptr}, {-kInf, nullptr},
        {std::numeric_limits<float>::quiet_NaN(), nullptr},
    };
    auto plugin = load();
    ASSERT_TRUE(plugin);
    const int pitchDeviation = 25;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Finite values come in by way of a bank, since setParameter would clamp normalised
        // parameters before the value could reach the display. The others go through setParameter,
        // which turns NaN away and takes an infinity as the end of a range; their rows name no
        // text, so only the checks that apply to every row remain.
        if (std::isfinite(c.value)) {
            // A bank whose every value, global and in program 0, is this one.
            qrv::BankImage bank;
            qrv::initialiseBank(bank);
            for (int index = 0; index < qrv::kNumParameters; ++index) {
                bank.parameters[index].value = c.value;
                bank.programs[0].values[index] = c.value;
            }
            std::vector<std::uint8_t> bytes(qrv::chunk::kBankChunkSize);
            // writeBank fills the full-size buffer before resize runs, and its result then trims
            // the vector to the bytes written.
            bytes.resize(qrv::chunk::writeBank(bank, 0, std::as_writable_bytes(std::span(bytes))));
            // A refused bank would leave the values of the row before in place, and the checks
            // below would then test those again.
            ASSERT_EQ(plugin->setChunk(bytes, false), 1);
        } else {
            for (int index = 0; index < qrv::kNumParameters; ++index)
                plugin->setParameter(index, c.value);
        }
        if (c.display) {
            EXPECT_EQ(plugin->parameterDisplay(pitchDeviation), c.display);
        }
        // Runs from one index below the parameters to one above; even those two must give a
        // display that is not empty.
        for (int index = -1; index <= qrv::kNumParameters; ++index) {
            SCOPED_TRACE(index);
            EXPECT_LE(plugin->queryText(vst::effGetParamDisplay, index).written, vst::kVstMaxParamStrLen);
            EXPECT_LE(plugin->queryText(vst::effGetParamLabel, index).written, vst::kVstMaxParamStrLen);
            // Names have a bound of their own: the 16 bytes of the name field and a terminator.
            EXPECT_LE(plugin->queryText(vst::effGetParamName, index).written, qrv::kParameterNameSize + 1);
            EXPECT_FALSE(plugin->parameterDisplay(index).empty());
        }
    }
    // The names, whatever a host or a bank made of them.
    plugin->setProgramName(std::string(100, 'n'));
    // Equality, not just a bound: a name of 100 characters fills the space to its last byte. The
    // query by index sees the same name because program 0 is the current one.
    EXPECT_EQ(plugin->queryText(vst::effGetProgramName).written, vst::kVstMaxProgNameLen);
    EXPECT_EQ(plugin->queryText(vst::effGetProgramNameIndexed, 0).written, vst::kVstMaxProgNameLen);
    EXPECT_LE(plugin->queryText(vst::effGetEffectName).written, vst::kVstMaxEffectNameLen);
    EXPECT_LE(plugin->queryText(vst::effGetVendorString).written, vst::kVstMaxVendorStrLen);
    EXPECT_LE(plugin->queryText(vst::effGetProductString).written, vst::kVstMaxProductStrLen);
}

TEST_F(PluginEntryTest, ChunksRoundTripAcrossInstances)
{
    // Declared outside the block so that it outlives the first instance, which is gone before the
    // second is loaded; the state can pass between them only in these bytes.
    std::vector<std::uint8_t> bank;
    {
        auto plugin = load();
        ASSERT_TRUE(plugin);
        plugin->setProgram(42);
        plugin->setParameter(19, 0.625f);
        // Parameter 30 is the volume type, which is global, while 19 is stored in program 42; the
        // chunk has to carry both kinds.
        plugin->setParameter(30, 0.0f);
        plugin->setProgramName("Saved with the song");
        bank = plugin->getChunk(false);
    }
    auto plugin = load();
    ASSERT_TRUE(plugin);
    // A new instance starts at program 0, so the 42 below can only come from the chunk.
    EXPECT_EQ(plugin->getProgram(), 0);
    EXPECT_EQ(plugin->setChunk(bank, false), 1);
    EXPECT_EQ(plugin->getProgram(), 42);
    EXPECT_EQ(plugin->getParameter(19), 0.625f);
    EXPECT_EQ(plugin->getParameter(30), 0.0f);
    EXPECT_EQ(plugin->programName(), "Saved with the song");
    EXPECT_EQ(plugin->getChunk(false), bank);

    auto broken = bank;
    // One flipped bit is enough to have the chunk refused, and the state saved afterwards must
    // equal the good bank byte for byte: a refused chunk leaves nothing half loaded.
    broken[100] ^= 0x40;
    EXPECT_EQ(plugin->setChunk(broken, false), 0);
    EXPECT_EQ(plugin->getChunk(false), bank);
}

TEST_F(PluginEntryTest, RendersSilenceAndKeepsNoEvents)
{
    auto plugin = load();
    ASSERT_TRUE(plugin);
    plugin->setSampleRate(48000);
    plugin->setBlockSize(256);
    plugin->resume();
    EXPECT_GE(plugin->hostCallCount(vst::audioMasterWantMidi), 1);
    // The buffers start at 0.5, so a plug-in that wrote nothing, or added to what is there, would
    // not pass as silent.
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    float* outputs[] = {left.data(), right.data()};
    const host::MidiMessage noteOn{0, {0x90, 60, 100}, 3};
    plugin->process({&noteOn, 1}, 256, outputs);
    // This block overwrites the first one in the same buffers, and it is the one examined: a note
    // kept from the block before would show up here.
    plugin->process({}, 256, outputs);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(left[i], 0.0f);
        ASSERT_EQ(right[i], 0.0f);
    }
}

// --- the entry point itself ---

vst::intptr VST_CALLBACK noHost(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float)
{
    return 0;  // answers no request, the version request included
}

TEST(EntryPoint, OnlyTheTwoEntryPointsAreExported)
{
    // RTLD_NOW resolves every function at once, so a missing dependency fails here and not at some
    // later call; RTLD_LOCAL keeps the library's symbols from serving others loaded afterwards.
    void* library = dlopen(QRV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    using Entry = vst::AEffect* (*)(vst::HostCallback);
    auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    auto oldEntry = reinterpret_cast<Entry>(dlsym(library, "main"));
    ASSERT_TRUE(entry);
    ASSERT_TRUE(oldEntry);
    // A host that reports version 0 gets no effect from either entry point, and a null callback is
    // turned down too.
    EXPECT_EQ(entry(&noHost), nullptr);
    EXPECT_EQ(oldEntry(&noHost), nullptr);
    EXPECT_EQ(entry(nullptr), nullptr);
    // The mangled name of the VstSynth constructor that takes the host callback; it stands for the
    // internal symbols, which must stay hidden.
    EXPECT_EQ(dlsym(library, "_ZN3qrv8VstSynthC1EPFlPN3vst7AEffectEiilPvfE"), nullptr);
    dlclose(library);
}

TEST(EntryPoint, MainAnswersLikeVSTPluginMain)
{
    // This test does not use the fixture and creates a real effect, so it needs isolated settings
    // of its own.
    test::IsolatedSettings settings;
    void* library = dlopen(QRV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    using Entry = vst::AEffect* (*)(vst::HostCallback);
    auto oldEntry = reinterpret_cast<Entry>(dlsym(library, "main"));
    // The smallest host that gets an effect: it answers the version request with 2400 and
    // everything else with 0. A lambda without captures converts to the plain function pointer the
    // entry point takes.
    vst::AEffect* effect = oldEntry([](vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*,
                                       float) -> vst::intptr { return opcode == vst::audioMasterVersion ? 2400 : 0; });
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->magic, vst::kEffectMagic);
    EXPECT_EQ(effect->uniqueID, vst::fourCC('k', 'Q', 'R', 'V'));
    // Closing comes before dlclose, because the dispatcher's code lives in the library; the effect
    // must not be touched after this call.
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    dlclose(library);
}

}  // namespace
