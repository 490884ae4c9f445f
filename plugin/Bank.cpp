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

namespace {

void storeFlag(std::uint8_t& flag, std::uint8_t v) { std::atomic_ref<std::uint8_t>(flag).store(v, std::memory_order_relaxed); }

}  // namespace

void storeBank(BankImage& live, const std::byte* image)
{
    for (int i = 0; i < kNumParameters; ++i) {
        ParameterRecord from;
        std::memcpy(&from, image + i * sizeof from, sizeof from);
        ParameterRecord& to = live.parameters[i];
        storeFlag(to.inProgram, from.inProgram);
        storeFlag(to.wholeNumber, from.wholeNumber);
        storeFlag(to.savedInRegistry, from.savedInRegistry);
        storeValue(to.value, from.value);
        storeController(to.learnedController, from.learnedController);
        std::memcpy(to.name, from.name, sizeof to.name);
        std::memcpy(to.reserved, from.reserved, sizeof to.reserved);
        to.reserved0 = from.reserved0;
    }
    storePrograms(live, image + sizeof live.parameters, kNumPrograms);
}

void storePrograms(BankImage& live, const std::byte* programs, int count, int first)
{
    for (int p = 0; p < count && first + p < kNumPrograms; ++p) {
        ProgramRecord from;
        std::memcpy(&from, programs + p * sizeof from, sizeof from);
        ProgramRecord& to = live.programs[first + p];
        std::memcpy(to.name, from.name, sizeof to.name);
        std::memcpy(to.scaleName, from.scaleName, sizeof to.scaleName);
        for (int i = 0; i < kNumParameters; ++i)
            storeValue(to.values[i], from.values[i]);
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
        to.reserved0 = from.reserved0;
        to.value = loadValue(from.value);
        to.learnedController = loadController(from.learnedController);
        std::memcpy(to.name, from.name, sizeof to.name);
        std::memcpy(to.reserved, from.reserved, sizeof to.reserved);
    }
    for (int p = 0; p < kNumPrograms; ++p) {
        const ProgramRecord& from = live.programs[p];
        ProgramRecord& to = copy.programs[p];
        std::memcpy(to.name, from.name, sizeof to.name);
        std::memcpy(to.scaleName, from.scaleName, sizeof to.scaleName);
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
