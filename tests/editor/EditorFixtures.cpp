#include "EditorFixtures.h"

#include <filesystem>

#include "editor/PanelLayout.h"

namespace edtest {

void FakeInstrument::changeFromHost(int index, float value)
{
    if (index >= 0 && index < editor::kParameterCount)
        values[static_cast<size_t>(index)] = value;
    if (editor)
        editor->setParameter(index, value);
}

float FakeInstrument::getParameter(int index)
{
    if (onRead)
        onRead(index);
    return index >= 0 && index < editor::kParameterCount ? values[static_cast<size_t>(index)] : 0.0f;
}

void FakeInstrument::setParameterAutomated(int index, float value)
{
    log.push_back("auto " + std::to_string(index) + " " + std::to_string(value));
    changeFromHost(index, value);
}

void FakeInstrument::setProgram(int p)
{
    log.push_back("program " + std::to_string(p));
    program = p;
    if (editor)
        editor->refreshProgramMenus();
}

void setDefaults(FakeInstrument& instrument)
{
    constexpr float kDefaults[33] = {0.5f, 0, 0, 0, 0.5f, 0.5f, 0.1f, 0, 0, 0, 0.5f, 0.2f, 0.2f, 1, 0.5f, 0.5f, 0,
                                     0, 1, 0.2f, 0.2f, 1, 0.1f, 0.6f, 0, 2, 3, 0, 1, 0, 1, 0, 0};
    for (size_t i = 0; i < 33; ++i)
        instrument.values[i] = kDefaults[i];
}

EditorRig::EditorRig()
{
    auto fake = std::make_unique<FakeInstrument>();
    instrument = fake.get();
    setDefaults(*instrument);
    editor = std::make_unique<editor::Editor>(nullptr, std::move(fake));
    instrument->editor = editor.get();
}

EditorRig::~EditorRig() { editor.reset(); }

void EditorRig::open() { editor->open(nullptr); }

const gui::PixelBuffer& EditorRig::render()
{
    editor->idle();
    return window().render();
}

gui::CPoint EditorRig::centreOf(int row) const
{
    const panel::Rect& r = panel::kViews[static_cast<size_t>(row)].rect;
    return {r.centreX(), r.centreY()};
}

std::string snapshotPath(const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(QRV_BINARY_DIR) / "editor-snapshots";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

}  // namespace edtest
