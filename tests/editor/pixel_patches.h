// Groups of touching pixels in a mask, for tests that count what a capture shows apart.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pixel_patches {

struct Patches {
    int count = 0;   // patches of at least the asked size
    int largest = 0; // pixels in the largest patch of any size
};

// Calls `visit` with the pixel indexes of each four-connected patch of the set pixels of a
// `width` x `height` mask, row by row. The mask is used up.
template <typename Visit> void ForEach(std::vector<uint8_t> &mask, int width, int height, Visit visit)
{
    std::vector<int> stack, patch;
    for (int start = 0; start < width * height; ++start) {
        if (!mask[start]) continue;
        patch.clear();
        stack.push_back(start);
        mask[start] = 0;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            patch.push_back(at);
            const int x = at % width, y = at / width;
            const int next[4] = {x > 0 ? at - 1 : -1, x + 1 < width ? at + 1 : -1, y > 0 ? at - width : -1,
                                 y + 1 < height ? at + width : -1};
            for (int n : next)
                if (n >= 0 && mask[n]) {
                    mask[n] = 0;
                    stack.push_back(n);
                }
        }
        visit(patch);
    }
}

// The four-connected patches of the set pixels of a `width` x `height` mask. The mask is used up.
inline Patches Count(std::vector<uint8_t> &mask, int width, int height, int least_size)
{
    Patches patches;
    ForEach(mask, width, height, [&](const std::vector<int> &patch) {
        const int size = (int)patch.size();
        patches.count += size >= least_size;
        patches.largest = std::max(patches.largest, size);
    });
    return patches;
}

} // namespace pixel_patches
