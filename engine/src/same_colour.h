// The shortcut every vector recolouring loop takes, written once over the vector width: a group
// of pixels whose red, green and blue all equal those of the last pixel recoloured is written
// with the colour that pixel got, with no look-up at all, which makes a uniform area cost about
// a copy. The group's last pixel is remembered because it is the one the next group most likely
// repeats.
//
// V describes one instruction-set level's vectors of pixels: Reg; Mask, the lanes a group works
// on (a tag type where groups are always whole); Key(p, m), the red, green and blue of the lanes
// in m; Same(m, a, b), whether a and b agree on every lane of m; Store(p, m, v); BroadcastLast(v,
// m), v's last lane of m in every lane; NoKey(), a key no pixel has; Zero().
// Included only by kernel sources: internal linkage, one copy per level.
#pragma once

#include "kernels.h"

namespace regionlab::detail {
namespace {

template <class V> class TSameColour {
public:
    // Recolours the lanes m of the group at p: by the shortcut when it repeats the last colour,
    // else by recolour(p, m, key), which writes them and returns their new colours.
    template <class F>
    [[gnu::always_inline]] inline void Group(TColor32* p, typename V::Mask m, F&& recolour) {
        const typename V::Reg key = V::Key(p, m);
        if (V::Same(m, key, key_)) {
            V::Store(p, m, value_);
            return;
        }
        const typename V::Reg value = recolour(p, m, key);
        key_ = V::BroadcastLast(key, m);
        value_ = V::BroadcastLast(value, m);
    }

private:
    typename V::Reg key_ = V::NoKey(), value_ = V::Zero();
};

} // namespace
} // namespace regionlab::detail
