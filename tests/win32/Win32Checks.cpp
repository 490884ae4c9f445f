// Checks of the Windows side, run under Wine: the registry, the wide folder listing with UTF-8
// names, sample files in a non-ASCII folder, the DLL through its entry point, and the editor's
// pictures and fonts among the DLL's resources. A 64-bit build runs them with its memory above 4 GB
// (HighAddresses.h).
//
// usage: qrv-win32-checks PLUGIN.dll WORK_FOLDER   (WORK_FOLDER: an empty folder, Windows path)
// Prints one line per check and closes with "N passed, M failed".
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "editor/EditorHook.h"
#include "editor/PanelLayout.h"
#include "platform/gui/Geometry.h"
#include "plugin/Parameters.h"
#include "library/DataFolder.h"
#include "library/QUORsnd.h"
#include "platform/os/DirectoryScanner.h"
#include "platform/os/Resources.h"
#include "platform/os/Settings.h"
#include "platform/os/WindowsApi.h"
#include "host/VstHost.h"
#include "tests/OneZoneSet.h"
#include "tests/win32/HighAddresses.h"

namespace {

// Runs the checks in one fixed sequence, where later ones use what earlier ones left behind: the
// registry setting names the root folder, the sample files are written under it, and the plug-in
// then plays from them. A failed check is printed and counted, and the run goes on, so one fault
// can show up in several lines. The two counters are shared by all checks and decide the exit
// code: 0 when nothing failed, 1 otherwise, 2 for wrong arguments.
int passed = 0, failed = 0;

void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    ++(ok ? passed : failed);
}

// With length -1 the count includes the terminator, which the last resize drops: "abc" gives n = 4
// and a string of 3. If the conversion fails, n is 0 and the single placeholder character is
// dropped, leaving an empty string.
std::wstring wide(const std::string& utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
    out.resize(out.size() - 1);
    return out;
}

// Creates each prefix that ends before a backslash, then the whole path: C:\a\b makes C:\a and
// C:\a\b, while the bare drive C: is skipped. Errors from single steps are ignored because a
// folder may already exist; only the final path's presence decides the result.
bool makeFolders(const std::string& utf8)
{
    std::string partial;
    for (std::size_t i = 0; i <= utf8.size(); ++i) {
        if (i == utf8.size() || utf8[i] == '\\') {
            if (!partial.empty() && partial.back() != ':')
                CreateDirectoryW(wide(partial).c_str(), nullptr);
        }
        if (i < utf8.size())
            partial += utf8[i];
    }
    return GetFileAttributesW(wide(utf8).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool writeSine(const std::string& utf8Path)
{
    const auto bytes = sampletools::encodeSampleFile(test::sineSampleFile());
    FILE* out = _wfopen(wide(utf8Path).c_str(), L"wb");
    if (!out)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

// Sends a note-on for key 69, the root key of the written samples, at velocity 110 and returns the
// RMS of the left channel over 4410 frames, a tenth of a second at 44100.
double noteLevel(host::Plugin& plugin)
{
    std::vector<float> left(4410), right(4410);
    float* outputs[] = {left.data(), right.data()};
    const host::MidiMessage on{0, {0x90, 69, 110}, 3};
    plugin.process({&on, 1}, 4410, outputs);
    double sum = 0.0;
    for (float s : left)
        sum += s * s;
    return std::sqrt(sum / left.size());
}

// Width and height from a PNG file's header, or 0 x 0 when the bytes are no PNG.
/// The size of a file in bytes; 0 when it cannot be read.
long long fileSize(const std::string& utf8Path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(utf8Path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Requires the PNG signature followed directly by a 13-byte IHDR chunk, whose data begins with
// width and height at offsets 16 and 20. The 24-byte minimum covers both reads. The numbers are
// big-endian: 00 00 03 9F is 3 * 256 + 159 = 927.
std::pair<int, int> pngSize(std::span<const std::byte> png)
{
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (png.size() < 24 || std::memcmp(png.data(), signature, sizeof signature) != 0)
        return {0, 0};
    const auto word = [&](std::size_t at) {
        return (std::to_integer<int>(png[at]) << 24) | (std::to_integer<int>(png[at + 1]) << 16) |
               (std::to_integer<int>(png[at + 2]) << 8) | std::to_integer<int>(png[at + 3]);
    };
    return {word(16), word(20)};
}

void checkEditorResources(const std::string& dll)
{
    // Mapped as a data file, the DLL gives access to its resources without running any of its
    // code.
    HMODULE module = LoadLibraryExW(wide(dll).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    os::setResourceModule(module);
    const int pictures[][3] = {{os::kWindowPicture, 927, 524},   {os::kAboutPicture, 927, 524},
                               {os::kKnobStrip, 44, 4092},       {os::kSwitchPicture, 22, 44},
                               {os::kDroneModePicture, 99, 105}, {os::kMonoModePicture, 99, 105}};
    bool sized = module != nullptr;
    for (const auto& picture : pictures)
        sized = sized && pngSize(os::findResource(os::kPictureResourceType, picture[0])) ==
                             std::pair{picture[1], picture[2]};
    check(sized, "the DLL carries the editor's six PNG pictures at their sizes");
    bool fonts = module != nullptr;
    for (const int id : {os::kFontRegular, os::kFontBold}) {
        const auto font = os::findResource(os::kFontResourceType, id);
        // The size test comes first and keeps the two byte reads within the data. 0, 1 are the
        // leading bytes of the TrueType version number 0x00010000.
        fonts = fonts && font.size() > 100000 && std::to_integer<int>(font[0]) == 0 && std::to_integer<int>(font[1]) == 1;
    }
    check(fonts, "the DLL carries the editor's two TrueType fonts");
    // Reset before FreeLibrary, so the resource lookup is not left with a handle to an unloaded
    // module.
    os::setResourceModule(nullptr);
    if (module)
        FreeLibrary(module);
}

}  // namespace

int runChecks(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qrv-win32-checks PLUGIN.dll WORK_FOLDER\n");
        return 2;
    }
    const std::string dll = argv[1], work = argv[2];
    bool high = true;
    if (const std::string addresses = win32checks::describeAddresses(high); !addresses.empty())
        check(high, addresses);

    {
        os::SettingsKey key;
        check(key.state() == os::KeyState::created, "the first opening creates the settings key");
    }
    check(!library::readDataFolderSetting(), "a new key holds no data folder setting");
    check(library::readRegistryNumber("MidiCC-Volume          ") == 0, "a missing number reads as 0");
    // The memory sound sets may take by default is the one of the process's width: a 32-bit host
    // shares 2 GB of addresses with every other plug-in.
    const std::size_t bits = 8 * sizeof(void*), defaultMb = bits == 64 ? 512 : 192;
    check(library::soundSetMemoryBytes() == defaultMb << 20,
          "without a setting, sound sets may take " + std::to_string(defaultMb) + " MB in this " + std::to_string(bits) +
              "-bit process");
    // Two keys storing their lists of values at the same time, as two instances saving their
    // controller presets do: the registry ends with one list whole, never a mix. A list is quick to
    // store, so it takes many rounds to meet one under way (without the lock they mix within 300).
    {
        std::vector<os::SettingsKey::NumberValue> lists[2];
        for (int list = 0; list < 2; ++list)
            for (std::uint32_t i = 0; i < 64; ++i)
                lists[list].push_back({"Save probe " + std::to_string(i), 1000 * static_cast<std::uint32_t>(list) + i});
        bool whole = true;
        for (int round = 0; round < 300 && whole; ++round) {
            const auto store = [&](int list) {
                os::SettingsKey key;
                key.setNumbers(lists[list]);
            };
            std::thread one(store, 0), two(store, 1);
            one.join();
            two.join();
            const std::uint32_t first = library::readRegistryNumber("Save probe 0");
            for (std::uint32_t i = 0; i < 64; ++i)
                whole = whole && (first == 0 || first == 1000) &&
                        library::readRegistryNumber(("Save probe " + std::to_string(i)).c_str()) == first + i;
        }
        check(whole, "two keys storing their lists of values at once leave one list whole");
    }
    const std::string root = work + "\\root";
    check(library::writeRegistryText(root.c_str(), "Brelvox_Data"), "the setting is stored in the registry");
    const auto setting = library::readDataFolderSetting();
    check(setting && *setting == root, "the stored setting reads back as the same text");

    const std::string data = root + "\\Brelvox Data\\Ombrelin\\Ombrelin QRV Data";
    const std::string setName = "01-\xC3\x9Cn\xC3\xAF" "code-\xC3\x9F";  // 01-Ünïcode-ß in UTF-8
    const std::string set = data + "\\" + setName;
    check(makeFolders(set) && makeFolders(data + "\\Scale"), "folders with a non-ASCII name are made");
    bool written = true;
    for (const char* name : {"MainS", "Symp", "Drone"})
        written = writeSine(set + "\\" + name + ".QUORsnd") && written;
    check(written, "sample files are written into the non-ASCII folder");

    os::DirectoryScanner scanner;
    bool listed = false;
    if (scanner.open(data)) {
        do
            listed = listed || (scanner.isFolder() && scanner.name() == setName);
        while (scanner.next());
    }
    check(listed, "the folder listing gives the set's name in UTF-8");
    {
        // What the data path dialogue may store, in Windows paths: the root, its "Brelvox Data"
        // folder (giving the root), and no folder without the data in it.
        const library::RootCheck whole = library::checkDataFolderRoot(" \"" + root + "\"\r\n");
        const library::RootCheck brelvox = library::checkDataFolderRoot(root + "\\Brelvox Data\\");
        const library::RootCheck inner = library::checkDataFolderRoot(root + "\\Brelvox Data\\Ombrelin");
        check(whole.root == root && brelvox.root == root && inner.root.empty() && !inner.problem.empty(),
              "the data path check takes a root or its Brelvox Data folder in Windows paths, and no other folder");
    }

    library::QUORsnd file;
    file.loadFile((data + "\\" + setName + "/MainS.QUORsnd").c_str());
    check(file.lastLoadCode() == library::sampleload::ok && file.chunkCount() == 1,
          "a sample file in the non-ASCII folder loads by its UTF-8 path");

    std::string error;
    auto plugin = host::Plugin::load(dll, error);
    check(plugin != nullptr, "the DLL loads through VSTPluginMain" + (error.empty() ? "" : ": " + error));
    if (plugin && sizeof(void*) == 8)
        check(win32checks::aboveFourGigabytes(plugin->effect()), "the plug-in's record lies above 4 GB too");
    if (plugin) {
        plugin->setSampleRate(44100);
        plugin->setBlockSize(512);
        plugin->setProgram(111);
        plugin->resume();
        const double level = noteLevel(*plugin);
        check(level > 0.01, "the DLL plays a note from the set in the non-ASCII folder (RMS " + std::to_string(level) + ")");

        plugin->setProgram(42);
        plugin->setParameter(19, 0.625f);
        plugin->setProgramName("Saved in a song");
        const auto chunk = plugin->getChunk(false);
        auto second = host::Plugin::load(dll, error);
        check(second && second->setChunk(chunk, false) == 1 && second->getChunk(false) == chunk &&
                  second->programName() == "Saved in a song",
              "a bank chunk restores exactly in a new instance");

        // Two instances saving their controller presets at the same time: the registry ends with
        // one instance's values, never a mix.
        if (second) {
            // Saved from each instance's window (opened headless), as its options menu does it.
            const auto prepare = [](host::Plugin& instance, float tuningRoot, float volumeType) {
                instance.setParameter(qrv::param::MicroTuningRoot, tuningRoot);
                instance.setParameter(qrv::param::VolumeType, volumeType);
                instance.dispatch(vst::effEditOpen);
            };
            const auto saveControllers = [](host::Plugin& instance) {
                std::int32_t item = qrv::option::SaveControllers;
                instance.dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kChooseNext, &item);
                const panel::Rect& r =
                    panel::kViews[static_cast<std::size_t>(panel::findView(panel::ViewKind::menu, panel::tag::OptionsMenu))].rect;
                editor::hook::MouseEvent click{editor::hook::MouseAction::down, r.centreX(), r.centreY(), 1u, 0.0f};
                instance.dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kMouse, &click);
                click.action = editor::hook::MouseAction::up;
                instance.dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kMouse, &click);
            };
            prepare(*plugin, 7.0f, 0.0f);
            prepare(*second, 3.0f, 2.0f);
            bool whole = true;
            for (int round = 0; round < 10; ++round) {
                std::thread one([&] { saveControllers(*plugin); });
                std::thread two([&] { saveControllers(*second); });
                one.join();
                two.join();
                // The stored form of a whole value v is v * 10000 + 1.
                const auto storedRoot = library::readRegistryNumber("MicroTuningRoot ");
                const auto volumeType = library::readRegistryNumber("VolumeType      ");
                whole = whole && ((storedRoot == 70001 && volumeType == 1) || (storedRoot == 30001 && volumeType == 20001));
            }
            check(whole, "two instances saving their controller presets at once leave one of their saves whole");
            plugin->dispatch(vst::effEditClose);
            second->dispatch(vst::effEditClose);
        }

        vst::ERect* rect = nullptr;
        plugin->dispatch(vst::effEditGetRect, 0, 0, &rect);
        check((plugin->effect()->flags & vst::effFlagsHasEditor) && rect && rect->right - rect->left == 927 &&
                  rect->bottom - rect->top == 524,
              "the DLL has an editor of 927 x 524");
        std::string png = work + "\\window.png";
        const bool opened = plugin->dispatch(vst::effEditOpen) == 1;
        plugin->dispatch(vst::effEditIdle);
        const bool drawn = plugin->dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kWritePng,
                                            png.data()) == 1;
        plugin->dispatch(vst::effEditClose);
        check(opened && drawn && fileSize(png) > 10000, "the DLL's editor opens and draws its window");

        // A set's file gone: the loading thread tells it without waiting for anybody, so neither the
        // program change that waits for the load nor the first block is held; the message shows in
        // the instance's window once that opens.
        DeleteFileW(wide(set + "\\Drone.QUORsnd").c_str());
        auto broken = host::Plugin::load(dll, error);
        auto done = std::make_shared<std::atomic<bool>>(false);
        if (broken) {
            std::thread player([&instance = *broken, done] {
                instance.setSampleRate(44100);
                instance.setBlockSize(512);
                instance.setProgram(111);  // the set of the non-ASCII folder
                instance.resume();
                noteLevel(instance);
                *done = true;
            });
            for (int waited = 0; !*done && waited < 600; ++waited)
                Sleep(100);
            check(*done, "a load that finds a file missing holds neither the program change nor the first block");
            if (*done)
                player.join();
            else {
                player.detach();  // held by a message box: the checks end without it or its instance
                static_cast<void>(broken.release());
            }
        }
        if (broken && *done) {
            // The window shows what the instance kept one box after the other: each is answered
            // with Enter until the missing file's shows.
            const bool shownOpen = broken->dispatch(vst::effEditOpen) == 1;
            std::string seen;
            bool found = false;
            editor::hook::MessageText shown{};
            for (int box = 0; box < 16 && !found; ++box) {
                if (broken->dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kMessageText,
                                     &shown) != 1)
                    break;
                seen += std::string(seen.empty() ? "" : " | ") + shown.text;
                found = std::strstr(shown.text, "Selected file is missing") != nullptr;
                editor::hook::KeyPress enter{0, static_cast<std::int32_t>(gui::VirtualKey::enter), 0};
                broken->dispatch(vst::effVendorSpecific, editor::hook::kEditorHook, editor::hook::kKey, &enter);
            }
            broken->dispatch(vst::effEditClose);
            check(shownOpen && found, "the missing file's message shows in the instance's window: " + seen);
        }
    }
    checkEditorResources(dll);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) { return win32checks::runAboveFourGigabytes(&runChecks, argc, argv); }
