// Common base of the signal-processing objects and of the sample and scale files they read.
//
// It holds nothing but the virtual destructor. The sample rate is not kept here: every object that
// computes with one is given its owner's rate (setSampleRate), so that two instruments in one host
// process, each at its own rate, never retune each other.
#pragma once

class QuorMain {
public:
    virtual ~QuorMain() = default;
};
