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
    /// The program number and the count of value writes: the same only while no value read here
    /// can have changed.
    std::uint64_t revision() const override
    {
        const auto program = static_cast<std::uint32_t>(program_.load(std::memory_order_relaxed));
        return std::uint64_t{program} << 32 | gParameterWrites.load(std::memory_order_acquire);
    }

private:
    const BankImage& bank_;
    const std::atomic<std::int32_t>& program_;
};

}  // namespace qrv
