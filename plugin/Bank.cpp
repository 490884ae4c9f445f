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
