// Common base of the signal-processing objects: the one sample rate they all compute with.
#pragma once

#include <atomic>

class QuorMain {
public:
    virtual ~QuorMain() = default;

    /// The rate shared by every signal-processing object of every instance in the process;
    /// 44100 until a host gives its own. Set while an instance is built or adopts a new rate.
    static inline std::atomic<float> sharedSampleRate{44100.0f};
};
