/*
 * Loads VST 2 plug-ins from shared libraries and plays the host's side of their ABI. Calls go out
 * through the effect's dispatcher and function pointers and come back through hostCallback, which
 * finds the State behind the effect pointer, counts the call and answers from what the setters
 * stored. load() registers a State, runs the entry point and opens the effect; process() resumes
 * it and feeds it events and audio block by block. The registry mutex guards what both sides share
 * and must be released before any call into the plug-in, because the plug-in may call back on the
 * same thread.
 */
#include "host/VstHost.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

namespace {

// Library loading: the only platform-specific part of the host.
#if defined(_WIN32)
void* openLibrary(const std::string& path, std::string& error)
{
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        // Read at once, before another system call can overwrite it.
        DWORD code = GetLastError();
        char text[512] = {};
        // Without FORMAT_MESSAGE_IGNORE_INSERTS, a message holding placeholders such as %1 would
        // ask for arguments that are not given here.
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      text, sizeof text, nullptr);
        // System messages end in a line break, which would split the error text load() builds
        // around them. The length test comes first, so an empty message is never indexed at -1.
        while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
            text[--length] = '\0';
        error = length > 0 ? std::string(text) : "error " + std::to_string(code);
    }
    return reinterpret_cast<void*>(module);
}

void* findSymbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) { FreeLibrary(reinterpret_cast<HMODULE>(library)); }
#else
void* openLibrary(const std::string& path, std::string& error)
{
    // RTLD_NOW makes an unresolved symbol fail here, with a reason, and not in the middle of a
    // later call. RTLD_LOCAL keeps one plug-in's symbols from satisfying those of a library loaded
    // after it.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror() may return null, and a std::string must not be assigned from null.
        const char* text = dlerror();
        error = text ? text : "unknown error";
    }
    return library;
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) { dlclose(library); }
#endif

using EntryPoint = vst::AEffect*(VST_CALLBACK*)(vst::HostCallback callback);

// Answers of audioMasterGetCurrentProcessLevel and audioMasterGetLanguage.
constexpr intptr kProcessLevelUser = 1;
constexpr intptr kProcessLevelRealtime = 2;
constexpr intptr kProcessLevelOffline = 4;
constexpr intptr kLanguageEnglish = 1;

constexpr const char* kHostName = "Ombrelin test host";
constexpr std::size_t kTextBufferSize = 256;
constexpr unsigned char kSentinel = 0xA5;
// Largest window side a plug-in may ask for; an editor rectangle holds 16-bit coordinates.
constexpr int32 kMaxWindowSide = 32767;

// Set while this thread is inside processReplacing, so the host knows the call comes from "its" audio thread.
thread_local bool tlInProcess = false;

// The same block as vst::VstEvents, with room for many events.
struct EventBlock {
    int32 numEvents = 0;
    intptr reserved = 0;
    vst::VstEvent* events[Plugin::kMaxEvents] = {};
};
// process() hands the plug-in an EventBlock cast to VstEvents, which works only while both layouts
// agree on these offsets.
static_assert(offsetof(EventBlock, numEvents) == offsetof(vst::VstEvents, numEvents));
static_assert(offsetof(EventBlock, events) == offsetof(vst::VstEvents, events));

// Length of the text in a buffer, which need not hold a terminating zero.
std::size_t boundedLength(const char* text, std::size_t size)
{
    // std::find returns the end when there is no zero, so the result is then size itself.
    return static_cast<std::size_t>(std::find(text, text + size, '\0') - text);
}

// Writes up to limit characters and then a zero, so the destination needs room for limit + 1
// bytes. A null destination is left alone.
void copyHostString(void* destination, const char* text, std::size_t limit)
{
    if (!destination)
        return;
    auto* out = static_cast<char*>(destination);
    std::size_t length = std::min(std::strlen(text), limit);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace

// Lives behind a unique_ptr so that its address survives a move of the Plugin: the registry holds
// that raw address, and the plug-in is given a pointer to timeInfo inside it.
struct Plugin::State {
    std::string path;
    void* library = nullptr;
    // Null until the entry point has returned; during that time findState() reaches this State
    // through gLoading.
    vst::AEffect* effect = nullptr;
    bool opened = false;
    bool resumed = false;

    // What the host tells; guarded by the registry mutex when the callback may read it.
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool timeInfoAvailable = true;
    bool playing = false;
    bool offline = false;
    // Raised by setPlaying() on a real change and cleared by the first audioMasterGetTime answer
    // that reports it.
    bool transportChanged = false;
    double tempo = 120.0;
    double samplePos = 0.0;
    // The plug-in receives a pointer to this member, so it cannot be a local of answer(). The next
    // audioMasterGetTime overwrites it.
    vst::VstTimeInfo timeInfo = {};

    // What the plug-in asked; guarded by the registry mutex. Counting allocates nothing, so the host
    // adds no allocation of its own to a plug-in's audio path; the lists have room reserved.
    std::array<int, 128> callCounts = {};
    std::map<int32, int> otherCallCounts;  // opcodes beyond the array, should a plug-in send any
    std::vector<Automation> automations;
    std::vector<EditReport> edits;
    std::vector<std::string> canDoQuestions;
    // Holds the latest request only; a newer one replaces one not yet taken.
    std::optional<WindowSize> sizeRequest;

    State()
    {
        automations.reserve(4096);
        edits.reserve(4096);
        canDoQuestions.reserve(64);
        // Enough for one full block. A run of several blocks may carry more events, and then the
        // list grows once and keeps its capacity.
        order.reserve(kMaxEvents);
    }

    void count(int32 opcode)
    {
        if (opcode >= 0 && static_cast<std::size_t>(opcode) < callCounts.size())
            ++callCounts[static_cast<std::size_t>(opcode)];
        else
            ++otherCallCounts[opcode];
    }

    // Processing storage, touched by the processing thread only; reused, so a steady run allocates nothing.
    std::vector<const MidiMessage*> order;
    std::vector<std::vector<float>> inputs;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    // Both event vectors have kMaxEvents slots because a block may consist wholly of either kind.
    // eventBlock points at their elements, so they must not be resized while a block is being
    // delivered.
    std::vector<vst::VstMidiEvent> midiEvents = std::vector<vst::VstMidiEvent>(kMaxEvents);
    std::vector<vst::VstMidiSysexEvent> sysexEvents = std::vector<vst::VstMidiSysexEvent>(kMaxEvents);
    std::unique_ptr<EventBlock> eventBlock = std::make_unique<EventBlock>();

    // Runs with the registry mutex held. It must not call a Plugin method that locks it, such as
    // blockSize(), since std::mutex is not recursive.
    intptr answer(int32 opcode, int32 index, intptr value, void* ptr, float opt);
};

namespace {

// Every loaded plug-in, so the callback finds the state behind an effect pointer. The one being loaded
// is also known before its effect exists: plug-ins call back from inside their entry point already.
// The mutex also guards everything the callback reads or writes in a state.
std::mutex gRegistryMutex;
// Pointers are not owned. Each must be erased before its State is freed, as forget() in load() and
// the destructor do.
std::vector<Plugin::State*> gRegistry;
Plugin::State* gLoading = nullptr;
// Loads one after another, so "the one being loaded" is well defined.
std::mutex gLoadMutex;

// The caller holds the registry mutex. A null effect is not compared, as it would match a State
// whose effect is still unset. When nothing matches, the answer is the State being loaded, or null
// when no entry point is running.
Plugin::State* findState(vst::AEffect* effect)
{
    if (effect) {
        for (Plugin::State* state : gRegistry)
            if (state->effect == effect)
                return state;
    }
    return gLoading;
}

// The lock covers both the lookup and the answer, so a State cannot be unregistered by another
// thread halfway through, and calls from several threads are answered one at a time.
intptr VST_CALLBACK hostCallback(vst::AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr, float opt)
{
    std::lock_guard lock(gRegistryMutex);
    if (Plugin::State* state = findState(effect)) {
        state->count(opcode);
        return state->answer(opcode, index, value, ptr, opt);
    }
    // A call nobody can be found for: answer what needs no state.
    switch (opcode) {
    case vst::audioMasterVersion:
        return vst::kVstVersion;
    case vst::audioMasterCanDo:
        return hostCanDo(static_cast<const char*>(ptr));
    default:
        return 0;
    }
}

}  // namespace

intptr Plugin::State::answer(int32 opcode, int32 index, intptr value, void* ptr, float opt)
{
    switch (opcode) {
    case vst::audioMasterAutomate:
        // Kept twice: automations holds the values alone, while edits preserves their order among
        // the begin and end calls.
        automations.push_back({index, opt});
        edits.push_back({EditReport::Kind::automate, index, opt});
        return 0;
    case vst::audioMasterVersion:
        return vst::kVstVersion;
    case vst::audioMasterWantMidi:
        return 1;
    case vst::audioMasterGetTime: {
        // Zero reaches the plug-in as a null pointer, meaning that no time information is
        // available.
        if (!timeInfoAvailable)
            return 0;
        // Start from zero, so that no flag of the previous answer remains.
        timeInfo = {};
        timeInfo.samplePos = samplePos;
        timeInfo.sampleRate = sampleRate;
        timeInfo.tempo = tempo;
        // Seconds times quarter notes per second, reckoned as if one tempo had held from sample 0.
        // At 44100 Hz and 120 bpm, sample 132300 is 3 s, so 6 quarter notes. The test avoids
        // dividing by a rate of zero.
        timeInfo.ppqPos = sampleRate > 0.0 ? samplePos / sampleRate * tempo / 60.0 : 0.0;
        timeInfo.timeSigNumerator = 4;
        timeInfo.timeSigDenominator = 4;
        // A bar of 4/4 is four quarter notes long: position 6 gives floor(6 / 4) * 4 = 4, the
        // start of the second bar.
        timeInfo.barStartPos = std::floor(timeInfo.ppqPos / 4.0) * 4.0;
        timeInfo.flags = vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTimeSigValid | vst::kVstBarsValid;
        if (playing)
            timeInfo.flags |= vst::kVstTransportPlaying;
        if (transportChanged)
            timeInfo.flags |= vst::kVstTransportChanged;
        // The change is reported once; later answers omit the flag until the transport changes
        // again.
        transportChanged = false;
        return reinterpret_cast<intptr>(&timeInfo);
    }
    case vst::audioMasterIOChanged:
        return 1;
    case vst::audioMasterSizeWindow:
        // The width comes in index and the height in value. A side of zero or less records no
        // request, though the answer is still 1. The height is limited as an intptr before it is
        // narrowed, so a huge value becomes 32767 and is not cut to its low bits.
        if (index > 0 && value > 0)
            sizeRequest = WindowSize{std::min(index, kMaxWindowSide), static_cast<int>(std::min<intptr>(value, kMaxWindowSide))};
        return 1;
    case vst::audioMasterGetSampleRate:
        return static_cast<intptr>(sampleRate);
    case vst::audioMasterGetBlockSize:
        return blockSize;
    case vst::audioMasterGetCurrentProcessLevel:
        // tlInProcess belongs to one thread, so a call from an editor thread gets the user level
        // even while another thread is processing. The offline level is likewise given only from
        // inside the audio call.
        return tlInProcess ? (offline ? kProcessLevelOffline : kProcessLevelRealtime) : kProcessLevelUser;
    case vst::audioMasterGetVendorString:
        copyHostString(ptr, kHostName, vst::kVstMaxVendorStrLen);
        return 1;
    case vst::audioMasterGetProductString:
        copyHostString(ptr, kHostName, vst::kVstMaxProductStrLen);
        return 1;
    case vst::audioMasterGetVendorVersion:
        return 1;
    case vst::audioMasterCanDo:
        // A null question is recorded as empty text, since a std::string must not be built from
        // null; hostCanDo() answers it with 0.
        canDoQuestions.emplace_back(ptr ? static_cast<const char*>(ptr) : "");
        return hostCanDo(static_cast<const char*>(ptr));
    case vst::audioMasterGetLanguage:
        return kLanguageEnglish;
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
        edits.push_back({opcode == vst::audioMasterBeginEdit ? EditReport::Kind::begin : EditReport::Kind::end, index});
        return 1;
    case vst::audioMasterUpdateDisplay:
        return 1;
    default:
        return 0;
    }
}

// The match is exact and case-sensitive. Anything else, null included, gets 0, never the -1 that
// stands for a firm no.
intptr hostCanDo(const char* what)
{
    if (!what)
        return 0;
    for (const char* known : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "sizeWindow"})
        if (std::strcmp(what, known) == 0)
            return 1;
    return 0;
}

const char* categoryName(intptr category)
{
    switch (category) {
    case vst::kPlugCategUnknown: return "unknown";
    case vst::kPlugCategEffect: return "effect";
    case vst::kPlugCategSynth: return "synth";
    case vst::kPlugCategAnalysis: return "analysis";
    case vst::kPlugCategMastering: return "mastering";
    case vst::kPlugCategSpacializer: return "spacializer";
    case vst::kPlugCategRoomFx: return "room fx";
    case vst::kPlugSurroundFx: return "surround fx";
    case vst::kPlugCategRestoration: return "restoration";
    case vst::kPlugCategOfflineProcess: return "offline process";
    case vst::kPlugCategShell: return "shell";
    case vst::kPlugCategGenerator: return "generator";
    default: return "unknown";
    }
}

// --- loading and unloading ---

std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string& error)
{
    // Held until load() returns, so a second thread's load waits and gLoading can only mean this
    // one.
    std::lock_guard loadLock(gLoadMutex);
    auto state = std::make_unique<State>();
    state->path = path;

    std::string reason;
    state->library = openLibrary(path, reason);
    if (!state->library) {
        error = "cannot open " + path + ": " + reason;
        return nullptr;
    }
    auto entry = reinterpret_cast<EntryPoint>(findSymbol(state->library, "VSTPluginMain"));
    // Older plug-ins export their entry point under this name, so it is tried second.
    if (!entry)
        entry = reinterpret_cast<EntryPoint>(findSymbol(state->library, "main"));
    if (!entry) {
        // State has no destructor that unloads the library, so each failing path has to close it
        // by hand.
        closeLibrary(state->library);
        error = path + " has no VSTPluginMain or main entry point";
        return nullptr;
    }

    {
        // Registered before the entry point runs, so calls from inside it find this State. The
        // scope ends before that call because hostCallback locks the same mutex.
        std::lock_guard lock(gRegistryMutex);
        gLoading = state.get();
        gRegistry.push_back(state.get());
    }
    vst::AEffect* effect = entry(&hostCallback);
    {
        // Clearing gLoading and storing the effect happen under one lock, so a callback finds the
        // State one way or the other and never falls between the two.
        std::lock_guard lock(gRegistryMutex);
        gLoading = nullptr;
        state->effect = effect;
    }
    // Every failure from here on must call this before returning, or the registry would keep a
    // pointer to a State freed with the unique_ptr.
    auto forget = [&] {
        std::lock_guard lock(gRegistryMutex);
        std::erase(gRegistry, state.get());
    };
    if (!effect) {
        forget();
        closeLibrary(state->library);
        error = path + " returned no effect";
        return nullptr;
    }
    // Checked before any other field is read, since the rest of the structure means something only
    // when the magic is right.
    if (effect->magic != vst::kEffectMagic) {
        // Not an effect we may call into, not even to close it.
        forget();
        closeLibrary(state->library);
        char magic[16];
        std::snprintf(magic, sizeof magic, "0x%08x", static_cast<unsigned>(effect->magic));
        error = path + " returned an effect with bad magic " + magic;
        return nullptr;
    }

    // Later calls go through the dispatcher without testing it, so an effect lacking one is
    // refused here.
    if (!effect->dispatcher) {
        forget();
        closeLibrary(state->library);
        error = path + " returned an effect without a dispatcher";
        return nullptr;
    }

    // gLoading is already null here; calls made from inside effOpen are matched by the effect
    // pointer stored above.
    effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
    state->opened = true;
    return std::unique_ptr<Plugin>(new Plugin(std::move(state)));
}

Plugin::Plugin(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Leaves other with a null state_. Such an object may only be destroyed or assigned to, as the
// other methods dereference state_ without a test.
Plugin::Plugin(Plugin&& other) noexcept = default;

Plugin& Plugin::operator=(Plugin&& other) noexcept
{
    if (this != &other) {
        // Moves the current plug-in into a local, whose destructor suspends, closes and unloads it
        // at the end of this scope. Assigning over state_ directly would free the State while the
        // registry still pointed to it and leave the plug-in open.
        Plugin old(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

// The order matters. The plug-in may call back while it stops and closes, so its State stays
// registered until effClose has returned. The library goes last, because the effect's code lives
// in it.
Plugin::~Plugin()
{
    // Null after a move: there is nothing to close.
    if (!state_)
        return;
    if (state_->resumed)
        suspend();
    if (state_->opened)
        state_->effect->dispatcher(state_->effect, vst::effClose, 0, 0, nullptr, 0.0f);
    {
        std::lock_guard lock(gRegistryMutex);
        std::erase(gRegistry, state_.get());
    }
    closeLibrary(state_->library);
}

vst::AEffect* Plugin::effect() const { return state_->effect; }

const std::string& Plugin::path() const { return state_->path; }

// The registry mutex must not be held here: the plug-in may call the host from inside the
// dispatcher, and hostCallback would then wait for a lock its own thread holds.
intptr Plugin::dispatch(int32 opcode, int32 index, intptr value, void* ptr, float opt)
{
    return state_->effect->dispatcher(state_->effect, opcode, index, value, ptr, opt);
}

// Sends the opcode twice, so the plug-in sees two requests for each text, and any calls it makes
// to the host while answering are counted twice.
Text Plugin::queryText(int32 opcode, int32 index, intptr value)
{
    // First as a DAW asks: a zeroed buffer, so text the plug-in leaves unterminated still ends.
    std::vector<char> buffer(kTextBufferSize, '\0');
    dispatch(opcode, index, value, buffer.data());
    Text result;
    // The last byte is left out of the search, so a text has at most 255 characters.
    result.text.assign(buffer.data(), boundedLength(buffer.data(), buffer.size() - 1));

    // Then once more over a sentinel, to see how far it writes. The first byte stays zero for
    // plug-ins that append to what they find.
    std::vector<unsigned char> marked(kTextBufferSize, kSentinel);
    marked[0] = 0;
    dispatch(opcode, index, value, marked.data());
    std::size_t written = 0;
    // Looks from the end for the last byte that changed. "Gain" with its zero fills bytes 0 to 4,
    // so written becomes 5. Byte 0 is skipped because the host itself put the zero there.
    for (std::size_t i = marked.size() - 1; i >= 1; --i)
        if (marked[i] != kSentinel) {
            written = i + 1;
            break;
        }
    // Text found in the first pass needs its length plus a zero at the least. This covers a
    // one-character text left without a terminator, which the scan above cannot see: it counts as
    // 2.
    if (!result.text.empty())
        written = std::max(written, result.text.size() + 1);
    result.written = written;
    return result;
}

// --- properties ---

Properties Plugin::properties()
{
    Properties p;
    const vst::AEffect& e = *state_->effect;
    Text name = queryText(vst::effGetEffectName);
    p.name = name.text;
    p.nameBytes = name.written;
    p.vendor = queryText(vst::effGetVendorString).text;
    p.product = queryText(vst::effGetProductString).text;
    p.vendorVersion = dispatch(vst::effGetVendorVersion);
    p.vstVersion = dispatch(vst::effGetVstVersion);
    p.category = dispatch(vst::effGetPlugCategory);
    p.flags = e.flags;
    p.uniqueID = e.uniqueID;
    p.version = e.version;
    p.numPrograms = e.numPrograms;
    p.numParams = e.numParams;
    p.numInputs = e.numInputs;
    p.numOutputs = e.numOutputs;
    p.initialDelay = e.initialDelay;
    p.midiInputChannels = dispatch(vst::effGetNumMidiInputChannels);
    p.midiOutputChannels = dispatch(vst::effGetNumMidiOutputChannels);
    auto readPins = [this](int32 opcode) {
        std::vector<Pin> pins;
        for (int32 i = 0; i < 256; ++i) {  // bounded, should a plug-in answer every index
            vst::VstPinProperties pin = {};
            // The first index answered with 0 ends the list, so pins after a gap are not read.
            if (dispatch(opcode, i, 0, &pin) == 0)
                break;
            pins.push_back({std::string(pin.label, boundedLength(pin.label, sizeof pin.label)), pin.flags});
        }
        return pins;
    };
    p.inputPins = readPins(vst::effGetInputProperties);
    p.outputPins = readPins(vst::effGetOutputProperties);
    return p;
}

intptr Plugin::canDo(const std::string& what)
{
    // The dispatcher takes a pointer to non-const data, so the plug-in gets a terminated copy it
    // may even write to.
    std::vector<char> text(what.begin(), what.end());
    text.push_back('\0');
    return dispatch(vst::effCanDo, 0, 0, text.data());
}

// --- parameters ---

int32 Plugin::parameterCount() const { return state_->effect->numParams; }

std::string Plugin::parameterName(int32 index) { return queryText(vst::effGetParamName, index).text; }

std::string Plugin::parameterDisplay(int32 index) { return queryText(vst::effGetParamDisplay, index).text; }

std::string Plugin::parameterLabel(int32 index) { return queryText(vst::effGetParamLabel, index).text; }

float Plugin::getParameter(int32 index)
{
    vst::AEffect* e = state_->effect;
    // An effect without this function reads as 0 for every parameter.
    return e->getParameter ? e->getParameter(e, index) : 0.0f;
}

void Plugin::setParameter(int32 index, float value)
{
    vst::AEffect* e = state_->effect;
    if (e->setParameter)
        e->setParameter(e, index, value);
}

// --- programs ---

int32 Plugin::programCount() const { return state_->effect->numPrograms; }

intptr Plugin::getProgram() { return dispatch(vst::effGetProgram); }

void Plugin::setProgram(int32 index)
{
    // The begin and end calls bracket the change, so the plug-in can treat it as one step. The
    // program number travels in value, not in index.
    dispatch(vst::effBeginSetProgram);
    dispatch(vst::effSetProgram, 0, index);
    dispatch(vst::effEndSetProgram);
}

std::string Plugin::programName() { return queryText(vst::effGetProgramName).text; }

void Plugin::setProgramName(const std::string& name)
{
    // Never shorter than 256 bytes, so a plug-in that copies a fixed length up to that stays
    // inside the buffer. A name of 300 characters gets 301 bytes, so its zero always fits.
    std::vector<char> text(std::max(name.size() + 1, kTextBufferSize), '\0');
    std::copy(name.begin(), name.end(), text.begin());
    dispatch(vst::effSetProgramName, 0, 0, text.data());
}

std::optional<std::string> Plugin::programNameIndexed(int32 index)
{
    std::vector<char> buffer(kTextBufferSize, '\0');
    // An answer of 0 means no name, whatever the buffer holds by then.
    if (dispatch(vst::effGetProgramNameIndexed, index, -1, buffer.data()) == 0)
        return std::nullopt;
    return std::string(buffer.data(), boundedLength(buffer.data(), buffer.size() - 1));
}

// --- chunks ---

std::vector<std::uint8_t> Plugin::getChunk(bool isPreset)
{
    void* data = nullptr;
    intptr size = dispatch(vst::effGetChunk, isPreset ? 1 : 0, 0, &data);
    // A plug-in without chunks and one with an empty chunk look the same to the caller: both give
    // an empty vector.
    if (size <= 0 || !data)
        return {};
    // The memory belongs to the plug-in, which may reuse it at its next call, so the bytes are
    // copied out now.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

intptr Plugin::setChunk(const std::vector<std::uint8_t>& bytes, bool isPreset)
{
    // The plug-in gets its own copy, as from a file a DAW read.
    std::vector<std::uint8_t> copy(bytes);
    // An empty chunk is passed as size 0 with a null pointer. The copy lives only until this call
    // returns.
    return dispatch(vst::effSetChunk, isPreset ? 1 : 0, static_cast<intptr>(copy.size()),
                    copy.empty() ? nullptr : copy.data());
}

// --- audio ---

void Plugin::setSampleRate(double rate)
{
    {
        // Stored before the plug-in is told, so that a question it asks from inside
        // effSetSampleRate is answered with the new rate.
        std::lock_guard lock(gRegistryMutex);
        state_->sampleRate = rate;
    }
    // The opcode carries a float, while audioMasterGetTime reports the rate as the double stored
    // above.
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void Plugin::setBlockSize(int frames)
{
    {
        std::lock_guard lock(gRegistryMutex);
        state_->blockSize = frames;
    }
    // Sent as given, although process() uses blocks of at least one frame.
    dispatch(vst::effSetBlockSize, 0, frames);
}

double Plugin::sampleRate() const
{
    std::lock_guard lock(gRegistryMutex);
    return state_->sampleRate;
}

int Plugin::blockSize() const
{
    std::lock_guard lock(gRegistryMutex);
    return state_->blockSize;
}

void Plugin::resume()
{
    // Makes repeated calls harmless to the plug-in's state, which lets process() call this on each
    // run.
    if (state_->resumed)
        return;
    dispatch(vst::effMainsChanged, 0, 1);
    dispatch(vst::effStartProcess);
    state_->resumed = true;
}

void Plugin::suspend()
{
    if (!state_->resumed)
        return;
    // The reverse of resume(): processing stops before the mains go off.
    dispatch(vst::effStopProcess);
    dispatch(vst::effMainsChanged, 0, 0);
    state_->resumed = false;
}

bool Plugin::resumed() const { return state_->resumed; }

void Plugin::process(std::span<const MidiMessage> events, int frames, float* const* outputs)
{
    // A run without frames returns before its events are even checked.
    if (frames <= 0)
        return;
    State& s = *state_;
    // Read once, so the whole run is cut by one size even if another thread calls setBlockSize()
    // meanwhile.
    const int block = std::max(1, blockSize());

    // Check everything before the plug-in sees any of it.
    std::vector<const MidiMessage*>& sorted = s.order;
    sorted.clear();
    for (const MidiMessage& message : events) {
        // Throwing here or below leaves the plug-in untouched by this run: nothing has been sent
        // and the sample position has not moved.
        if (message.frame < 0 || message.frame >= frames)
            throw std::invalid_argument("MIDI event at frame " + std::to_string(message.frame) +
                                        " outside a run of " + std::to_string(frames) + " frames");
        // A message with SysEx bytes is sent as SysEx, and its size and short bytes are ignored.
        if (message.sysex.empty() && (message.size < 1 || message.size > 3))
            throw std::invalid_argument("MIDI event of " + std::to_string(message.size) + " bytes");
        // These pointers lead into the caller's events and are good for this call only; the list
        // is cleared at the start of the next.
        sorted.push_back(&message);
    }
    // By frame, and events of one frame in the order given (they point into one array). std::sort,
    // unlike std::stable_sort, needs no buffer.
    std::sort(sorted.begin(), sorted.end(), [](const MidiMessage* a, const MidiMessage* b) {
        return a->frame != b->frame ? a->frame < b->frame : a < b;
    });
    for (std::size_t first = 0; first < sorted.size();) {
        // Blocks count from the start of the run, as in the loop below: with blocks of 512, frame
        // 1300 falls in the one starting at 1300 / 512 * 512 = 1024.
        int blockStart = sorted[first]->frame / block * block;
        std::size_t last = first;
        while (last < sorted.size() && sorted[last]->frame < blockStart + block)
            ++last;
        // This limit is what lets the loop below fill the event slots without testing numEvents.
        if (last - first > kMaxEvents)
            throw std::length_error(std::to_string(last - first) + " MIDI events in one block of " +
                                    std::to_string(block) + " frames");
        first = last;
    }

    resume();
    vst::AEffect* effect = s.effect;
    // A negative count is taken as none; cast to size_t, it would ask for an enormous vector.
    const int32 numInputs = std::max(0, effect->numInputs);
    const int32 numOutputs = std::max(0, effect->numOutputs);
    s.inputs.resize(static_cast<std::size_t>(numInputs));
    s.inputPointers.resize(static_cast<std::size_t>(numInputs));
    s.outputPointers.resize(static_cast<std::size_t>(numOutputs));

    std::size_t next = 0;
    for (int start = 0; start < frames; start += block) {
        // The last block may be short: 1000 frames in blocks of 512 give 512 and then 488.
        const int count = std::min(block, frames - start);

        int32 numEvents = 0;
        // next carries on from block to block. Since the events are sorted and all lie inside the
        // run, each is sent exactly once.
        for (; next < sorted.size() && sorted[next]->frame < start + count; ++next) {
            const MidiMessage& message = *sorted[next];
            if (!message.sysex.empty()) {
                vst::VstMidiSysexEvent& sysex = s.sysexEvents[static_cast<std::size_t>(numEvents)];
                // Slots are reused, so fields left from an earlier block are cleared first.
                sysex = {};
                sysex.type = vst::kVstSysExType;
                sysex.byteSize = sizeof(vst::VstMidiSysexEvent);
                // Counted from the start of the block, not of the run: frame 1300 in the block
                // from 1024 has offset 276.
                sysex.deltaFrames = message.frame - start;
                sysex.dumpBytes = static_cast<int32>(message.sysex.size());
                // The ABI's pointer is not const; the plug-in only reads through it.
                sysex.sysexDump = const_cast<char*>(reinterpret_cast<const char*>(message.sysex.data()));
                // Both event kinds begin with the fields of VstEvent, and the plug-in tells them
                // apart by type.
                s.eventBlock->events[numEvents] = reinterpret_cast<vst::VstEvent*>(&sysex);
                ++numEvents;
                continue;
            }
            vst::VstMidiEvent& midi = s.midiEvents[static_cast<std::size_t>(numEvents)];
            midi = {};
            midi.type = vst::kVstMidiType;
            midi.byteSize = sizeof(vst::VstMidiEvent);
            midi.deltaFrames = message.frame - start;
            for (int i = 0; i < message.size; ++i)
                midi.midiData[i] = static_cast<char>(message.bytes[i]);
            s.eventBlock->events[numEvents] = reinterpret_cast<vst::VstEvent*>(&midi);
            ++numEvents;
        }
        if (numEvents > 0) {
            s.eventBlock->numEvents = numEvents;
            s.eventBlock->reserved = 0;
            // Sent before the audio call, since the offsets refer to the block about to be
            // processed. The slots stay unchanged until the next block is prepared.
            dispatch(vst::effProcessEvents, 0, 0, reinterpret_cast<vst::VstEvents*>(s.eventBlock.get()));
        }

        for (int32 c = 0; c < numInputs; ++c) {
            auto& input = s.inputs[static_cast<std::size_t>(c)];
            input.assign(static_cast<std::size_t>(block), 0.0f);  // again each time: a plug-in may write there
            s.inputPointers[static_cast<std::size_t>(c)] = input.data();
        }
        // Each output channel must have room for the whole run of frames; every block writes
        // behind the one before it.
        for (int32 c = 0; c < numOutputs; ++c)
            s.outputPointers[static_cast<std::size_t>(c)] = outputs[c] + start;

        // Set around the audio call alone, so a plug-in that asks for the process level from
        // inside effProcessEvents is still told the user level.
        tlInProcess = true;
        if (effect->processReplacing) {
            effect->processReplacing(effect, s.inputPointers.data(), s.outputPointers.data(), count);
        } else {
            // Only the old accumulating call: it adds to what it finds.
            for (float* output : s.outputPointers)
                std::fill(output, output + count, 0.0f);
            // With neither function present the block stays silent.
            if (effect->process)
                effect->process(effect, s.inputPointers.data(), s.outputPointers.data(), count);
        }
        tlInProcess = false;

        // Moved on only after the audio call, so audioMasterGetTime from inside it reports the
        // block's first frame. It advances whether or not the transport is playing.
        std::lock_guard lock(gRegistryMutex);
        s.samplePos += count;
    }
}

// --- what the host tells the plug-in ---

void Plugin::setTimeInfoAvailable(bool available)
{
    std::lock_guard lock(gRegistryMutex);
    state_->timeInfoAvailable = available;
}

void Plugin::setOfflineRendering(bool offline)
{
    std::lock_guard lock(gRegistryMutex);
    state_->offline = offline;
}

void Plugin::setPlaying(bool playing)
{
    std::lock_guard lock(gRegistryMutex);
    // Setting the same value again reports nothing. Starting and stopping before the plug-in asks
    // still leaves the change to be reported.
    if (state_->playing != playing)
        state_->transportChanged = true;
    state_->playing = playing;
}

void Plugin::setTempo(double bpm)
{
    std::lock_guard lock(gRegistryMutex);
    state_->tempo = bpm;
}

void Plugin::setSamplePosition(double samples)
{
    std::lock_guard lock(gRegistryMutex);
    state_->samplePos = samples;
}

double Plugin::samplePosition() const
{
    std::lock_guard lock(gRegistryMutex);
    return state_->samplePos;
}

// --- what the plug-in asked of the host ---

int Plugin::hostCallCount(int32 opcode) const
{
    std::lock_guard lock(gRegistryMutex);
    // Must split the opcodes between array and map just as State::count() does.
    if (opcode >= 0 && static_cast<std::size_t>(opcode) < state_->callCounts.size())
        return state_->callCounts[static_cast<std::size_t>(opcode)];
    auto found = state_->otherCallCounts.find(opcode);
    return found == state_->otherCallCounts.end() ? 0 : found->second;
}

std::vector<Automation> Plugin::automations() const
{
    // Returns a copy made under the lock, so the caller's list does not change while the plug-in
    // goes on reporting.
    std::lock_guard lock(gRegistryMutex);
    return state_->automations;
}

std::vector<EditReport> Plugin::editReports() const
{
    std::lock_guard lock(gRegistryMutex);
    return state_->edits;
}

std::string describe(const EditReport& report)
{
    switch (report.kind) {
    case EditReport::Kind::begin: return "begin " + std::to_string(report.index);
    case EditReport::Kind::end: return "end " + std::to_string(report.index);
    case EditReport::Kind::automate: break;
    }
    char value[32];
    // Nine significant digits are enough to tell any two floats apart, so the text identifies the
    // exact value: 0.5 gives "0.5", and the float nearest 0.1 gives "0.100000001".
    std::snprintf(value, sizeof value, "%.9g", static_cast<double>(report.value));
    return "automate " + std::to_string(report.index) + " " + value;
}

std::vector<std::string> Plugin::hostCanDoQuestions() const
{
    std::lock_guard lock(gRegistryMutex);
    return state_->canDoQuestions;
}

std::optional<Plugin::WindowSize> Plugin::takeWindowSizeRequest()
{
    std::lock_guard lock(gRegistryMutex);
    // Taking the request empties it, so each one is handed out once.
    return std::exchange(state_->sizeRequest, std::nullopt);
}

void Plugin::clearHostRecord()
{
    std::lock_guard lock(gRegistryMutex);
    // Only the record is cleared: tempo, position and other settings stay, and so does a pending
    // window size request. Clearing a vector keeps its capacity, so the room reserved for the
    // lists remains.
    state_->callCounts.fill(0);
    state_->otherCallCounts.clear();
    state_->automations.clear();
    state_->edits.clear();
    state_->canDoQuestions.clear();
}

}  // namespace host
