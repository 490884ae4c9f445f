#include "plugin/Bank.h"

#include <algorithm>
#include <cstring>

namespace qrv {

ParameterRecord neutralParameterRecord()
{
    ParameterRecord record{};
    record.inProgram = 1;
    record.value = 1.0f;
    return record;
}

ProgramRecord neutralProgram()
{
    ProgramRecord program{};
    setFieldText(program.name, "Init");
    setFieldText(program.scaleName, kEqualTemperament);
    return program;
}

ParameterRecord parameterRecordFromTable(int index)
{
    const ParameterSpec& spec = kParameterTable[index];
    ParameterRecord record = neutralParameterRecord();
    record.value = spec.defaultValue;
    record.inProgram = spec.inProgram;
    record.wholeNumber = spec.wholeNumber;
    record.savedInRegistry = spec.savedInRegistry;
    // The name field is zero-filled behind a shorter text; a 16-character name has no zero of its own.
    std::memcpy(record.name, spec.name, std::min(std::strlen(spec.name), kParameterNameSize));
    return record;
}

void initialiseBank(BankImage& bank)
{
    for (auto& record : bank.parameters)
        record = neutralParameterRecord();
    for (auto& program : bank.programs)
        program = neutralProgram();
    for (int i = 0; i < kNumParameters; ++i)
        bank.parameters[i] = parameterRecordFromTable(i);
    for (auto& program : bank.programs)
        for (int i = 0; i < kNumParameters; ++i)
            program.values[i] = bank.parameters[i].value;
}

void storeText(char* field, const char* from, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        std::atomic_ref<char>(field[i]).store(from[i], std::memory_order_release);
}

void loadText(const char* field, char* to, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        to[i] = std::atomic_ref<char>(const_cast<char&>(field[i])).load(std::memory_order_acquire);
}

NameWrite::NameWrite(NameGuard& guard) : guard_(guard) { guard_.writers.fetch_add(1); }

NameWrite::~NameWrite()
{
    guard_.generation.fetch_add(1);
    guard_.writers.fetch_sub(1);
}

bool copyScaleName(const ProgramRecord& program, const NameGuard& names, char (&out)[kScaleNameSize])
{
    // A byte seen from a write implies that write's mark is seen after the copy (release stores,
    // acquire loads), so an overlapped copy always fails one of the two checks behind it.
    const std::uint32_t generation = names.generation.load();
    if (names.writers.load() != 0)
        return false;
    loadText(program.scaleName, out, kScaleNameSize);
    return names.writers.load() == 0 && names.generation.load() == generation;
}

void storeFieldText(char* field, std::size_t size, std::string_view text, NameGuard& names)
{
    char filled[kScaleNameSize > kProgramNameSize ? kScaleNameSize : kProgramNameSize] = {};
    size = std::min(size, sizeof filled);
    std::memcpy(filled, text.data(), std::min(text.size(), size - 1));
    const NameWrite write(names);
    storeText(field, filled, size);
}

void storeBank(BankImage& live, const std::byte* image, NameGuard& names)
{
    for (int i = 0; i < kNumParameters; ++i) {
        ParameterRecord from;
        std::memcpy(&from, image + i * sizeof from, sizeof from);
        ParameterRecord& to = live.parameters[i];
        storeValue(to.value, from.value);
        storeController(to.learnedController, from.learnedController);
        storeText(to.reserved, from.reserved, sizeof to.reserved);
        std::atomic_ref<std::uint8_t>(to.reserved0).store(from.reserved0, std::memory_order_relaxed);
    }
    storePrograms(live, image + sizeof live.parameters, kNumPrograms, 0, names);
}

void storePrograms(BankImage& live, const std::byte* programs, int count, int first, NameGuard& names)
{
    const NameWrite write(names);
    for (int p = 0; p < count && first + p < kNumPrograms; ++p) {
        ProgramRecord from;
        std::memcpy(&from, programs + p * sizeof from, sizeof from);
        ProgramRecord& to = live.programs[first + p];
        storeText(to.name, from.name, sizeof to.name);
        storeText(to.scaleName, from.scaleName, sizeof to.scaleName);
        // In stored form at once: the audio thread may play the current program before it is applied.
        for (int i = 0; i < kNumParameters; ++i)
            storeValue(to.values[i], storedForm(i, from.values[i]));
    }
}

void snapshotBank(const BankImage& live, BankImage& copy)
{
    for (int i = 0; i < kNumParameters; ++i) {
        const ParameterRecord& from = live.parameters[i];
        ParameterRecord& to = copy.parameters[i];
        to = ParameterRecord{};
        to.inProgram = loadFlag(from.inProgram);
        to.wholeNumber = loadFlag(from.wholeNumber);
        to.savedInRegistry = loadFlag(from.savedInRegistry);
        to.reserved0 = loadFlag(from.reserved0);
        to.value = loadValue(from.value);
        to.learnedController = loadController(from.learnedController);
        std::memcpy(to.name, from.name, sizeof to.name);
        loadText(from.reserved, to.reserved, sizeof to.reserved);
    }
    for (int p = 0; p < kNumPrograms; ++p) {
        const ProgramRecord& from = live.programs[p];
        ProgramRecord& to = copy.programs[p];
        loadText(from.name, to.name, sizeof to.name);
        loadText(from.scaleName, to.scaleName, sizeof to.scaleName);
        for (int i = 0; i < kNumParameters; ++i)
            to.values[i] = loadValue(from.values[i]);
    }
}

std::string_view fieldText(const char* field, std::size_t size)
{
    const char* end = static_cast<const char*>(std::memchr(field, 0, size));
    return {field, end ? static_cast<std::size_t>(end - field) : size};
}

void setFieldText(char* field, std::size_t size, std::string_view text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace qrv
