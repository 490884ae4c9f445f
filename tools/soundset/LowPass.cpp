// The baked low-pass and the split of key stretches by the level it takes.
#include "tools/soundset/LowPass.h"

#include <algorithm>

namespace soundset {

// Coefficients of a bilinear-transform low-pass, divided through by a0 so that process() need not
// divide. The cap on the cutoff, 19845 Hz at 44100, keeps w0 below pi; q must not be zero.
void LowPass::tune(double cutoffHz, double q, double rate)
{
    constexpr double kPi = 3.14159265358979323846;
    const double fc = std::min(cutoffHz, 0.45 * rate);
    const double w0 = 2 * kPi * fc / rate;
    const double alpha = std::sin(w0) / (2 * q), cosw = std::cos(w0);
    const double a0 = 1 + alpha;
    b0_ = (1 - cosw) / 2 / a0, b1_ = (1 - cosw) / a0, b2_ = b0_;
    a1_ = -2 * cosw / a0, a2_ = (1 - alpha) / a0;
}

std::vector<KeyPiece> piecesByLevel(const std::vector<double>& levels, int low, int high, int rootKey, bool eachKey,
                                    double stepDb)
{
    auto level = [&](int key) { return levels[static_cast<std::size_t>(key - low)]; };
    // An uneven stretch takes each played key from inside its piece; an even one keeps rootKey.
    const bool uneven = !eachKey && *std::max_element(levels.begin(), levels.end()) -
                                            *std::min_element(levels.begin(), levels.end()) > stepDb;
    std::vector<KeyPiece> pieces;
    for (int from = low; from <= high;) {
        int to = from;
        double least = level(from), most = least;
        while (!eachKey && to < high) {
            const double next = level(to + 1);
            // The limit holds for the piece's whole spread, not for neighbouring steps: with
            // stepDb 2, levels 0, -1, -2, -3 give a piece of three keys, made for the second, then
            // a single key.
            if (std::max(most, next) - std::min(least, next) > stepDb)
                break;
            least = std::min(least, next), most = std::max(most, next);
            ++to;
        }
        int played = rootKey;
        if (eachKey || uneven) {
            // With the strict comparison below, the lowest key wins a tie.
            played = from;
            for (int k = from; k <= to; ++k)
                if (std::abs(level(k) - 0.5 * (least + most)) < std::abs(level(played) - 0.5 * (least + most)))
                    played = k;
        }
        pieces.push_back({from, to, played});
        from = to + 1;
    }
    return pieces;
}

}  // namespace soundset
