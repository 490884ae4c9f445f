// The report lines of qrv-host: what a plug-in tells about itself, its parameters, programs and
// chunks, printed to standard output, one "key: value" line or table row each.
#include "tools/host/Report.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace host {

namespace {

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string fourChars(vst::int32 id)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? c : '.';
    }
    return text;
}

std::string decodeFlags(vst::int32 flags)
{
    struct Name {
        vst::int32 bit;
        const char* name;
    };
    static const Name names[] = {
        {vst::effFlagsHasEditor, "HasEditor"},     {vst::effFlagsCanReplacing, "CanReplacing"},
        {vst::effFlagsProgramChunks, "ProgramChunks"}, {vst::effFlagsIsSynth, "IsSynth"},
        {vst::effFlagsNoSoundInStop, "NoSoundInStop"}, {vst::effFlagsCanDoubleReplacing, "CanDoubleReplacing"},
    };
    std::string text = hex(static_cast<std::uint32_t>(flags));
    vst::int32 rest = flags;
    for (const Name& n : names)
        if (flags & n.bit) {
            text += " ";
            text += n.name;
            rest &= ~n.bit;
        }
    if (rest)
        text += " other:" + hex(static_cast<std::uint32_t>(rest));
    return text;
}

std::string decodePinFlags(vst::int32 flags)
{
    std::string text = hex(static_cast<std::uint32_t>(flags));
    std::string names;
    if (flags & vst::kVstPinIsActive)
        names += " active";
    if (flags & vst::kVstPinIsStereo)
        names += " stereo";
    if (flags & vst::kVstPinUseSpeaker)
        names += " useSpeaker";
    return names.empty() ? text : text + " (" + names.substr(1) + ")";
}

}  // namespace

void printProperties(Plugin& plugin)
{
    Properties p = plugin.properties();
    std::cout << "name: " << quoted(p.name) << "\n";
    if (p.nameBytes > vst::kVstMaxEffectNameLen + 1)
        std::cout << "name warning: " << p.nameBytes << " bytes written, more than "
                  << vst::kVstMaxEffectNameLen + 1 << "\n";
    std::cout << "vendor: " << quoted(p.vendor) << "\n"
              << "product: " << quoted(p.product) << "\n"
              << "vendor version: " << p.vendorVersion << "\n"
              << "VST version: " << p.vstVersion << "\n"
              << "unique ID: '" << fourChars(p.uniqueID) << "' " << hex(static_cast<std::uint32_t>(p.uniqueID))
              << "\n"
              << "version: " << p.version << "\n"
              << "category: " << categoryName(p.category) << " (" << p.category << ")\n"
              << "flags: " << decodeFlags(p.flags) << "\n"
              << "programs: " << p.numPrograms << "\n"
              << "parameters: " << p.numParams << "\n"
              << "inputs: " << p.numInputs << "\n"
              << "outputs: " << p.numOutputs << "\n"
              << "initial delay: " << p.initialDelay << "\n"
              << "MIDI inputs: " << p.midiInputChannels << "\n"
              << "MIDI outputs: " << p.midiOutputChannels << "\n";
    for (std::size_t i = 0; i < p.inputPins.size(); ++i)
        std::cout << "input pin " << i << ": " << quoted(p.inputPins[i].label) << " "
                  << decodePinFlags(p.inputPins[i].flags) << "\n";
    for (std::size_t i = 0; i < p.outputPins.size(); ++i)
        std::cout << "output pin " << i << ": " << quoted(p.outputPins[i].label) << " "
                  << decodePinFlags(p.outputPins[i].flags) << "\n";
    for (const char* question : {"receiveVstEvents", "receiveVstMidiEvent", ""})
        std::cout << "canDo " << quoted(question) << ": " << plugin.canDo(question) << "\n";
}

void printParameters(Plugin& plugin)
{
    std::cout << "parameter table: index, name, display, label, value\n";
    for (vst::int32 i = 0; i < plugin.parameterCount(); ++i)
        std::cout << "  " << i << "  " << quoted(plugin.parameterName(i)) << "  " << quoted(plugin.parameterDisplay(i))
                  << "  " << quoted(plugin.parameterLabel(i)) << "  " << plugin.getParameter(i) << "\n";
}

void printPrograms(Plugin& plugin)
{
    const vst::intptr current = plugin.getProgram();
    std::cout << "program table: index, name\n";
    bool switched = false;
    for (vst::int32 i = 0; i < plugin.programCount(); ++i) {
        std::optional<std::string> name = plugin.programNameIndexed(i);
        if (!name) {
            // No indexed names: visit the program to read its name, as older hosts do.
            plugin.setProgram(i);
            switched = true;
            name = plugin.programName();
        }
        std::cout << (i == current ? "* " : "  ") << i << "  " << quoted(*name) << "\n";
    }
    if (switched)
        plugin.setProgram(static_cast<vst::int32>(current));
}

void printChunks(Plugin& plugin)
{
    const bool declared = (plugin.effect()->flags & vst::effFlagsProgramChunks) != 0;
    std::cout << "chunks declared: " << (declared ? "yes" : "no") << "\n"
              << "bank chunk: " << plugin.getChunk(false).size() << " bytes\n"
              << "program chunk: " << plugin.getChunk(true).size() << " bytes\n";
}

}  // namespace host
