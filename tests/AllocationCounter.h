// Counts heap allocations made through operator new while a scope is open on this thread, for
// proving that the audio path allocates nothing. The counting operators are the test program's
// own, so a plug-in loaded into it with dlopen is counted too.
#pragma once

#include <cstddef>

namespace test {

class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
    /// Allocations made on this thread since the scope opened.
    std::size_t count() const;

private:
    std::size_t start_;
};

}  // namespace test
