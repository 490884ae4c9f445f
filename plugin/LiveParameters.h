// The live value of every parameter, as the engine reads it: the current program's, or the record's
// for a global one.
//
// Threads: any; every field is read whole (the bank's atomic accesses), so the audio thread reads
// while the host or the editor writes. Memory: two references; the bank and the program number
// outlive it.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/EngineInput.h"
#include "plugin/Bank.h"

namespace qrv {

class LiveParameters final : public engine::ParameterView {
public:
    LiveParameters(const BankImage& bank, const std::atomic<std::int32_t>& program) : bank_(bank), program_(program) {}
    float operator[](int index) const override
    {
        const auto& record = bank_.parameters[index];
        return loadValue(loadFlag(record.inProgram)
                             ? bank_.programs[program_.load(std::memory_order_relaxed)].values[index]
                             : record.value);
    }

private:
    const BankImage& bank_;
    const std::atomic<std::int32_t>& program_;
};

}  // namespace qrv
