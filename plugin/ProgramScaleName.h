// The current program's scale-name field in the plug-in's bank, as the tuning object reads and writes it.
//
// Threads: any but the audio thread (the tuning object's own rule); the field is read and written
// with the bank's whole-field accesses, so a restore writing it meanwhile is never half seen.
// Memory: three references; the bank, the program number and the guard outlive it.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/Bank.h"
#include "tuning/MicroTuning.h"

namespace qrv {

static_assert(tuning::kScaleNameSize == kScaleNameSize);

class ProgramScaleName final : public tuning::ScaleNameField {
public:
    /// names, when given, marks the writes of the bank's names (see NameGuard); without it the bank
    /// is one no other thread reads.
    ProgramScaleName(BankImage& bank, const std::atomic<std::int32_t>& currentProgram, NameGuard* names = nullptr)
        : bank_(bank), currentProgram_(currentProgram), names_(names)
    {
    }
    void read(char (&out)[kScaleNameSize]) const noexcept override { loadText(field(), out, kScaleNameSize); }
    void write(std::string_view name) noexcept override
    {
        if (names_)
            storeFieldText(field(), kScaleNameSize, name, *names_);
        else
            setFieldText(field(), kScaleNameSize, name);
    }

private:
    /// The current program's field; program 0's while the number is outside the bank.
    char* field() const noexcept
    {
        std::int32_t program = currentProgram_.load(std::memory_order_relaxed);
        if (program < 0 || program >= kNumPrograms)
            program = 0;
        return bank_.programs[program].scaleName;
    }

    BankImage& bank_;
    const std::atomic<std::int32_t>& currentProgram_;
    NameGuard* names_;
};

}  // namespace qrv
