// Audio-processing defaults and comparison.
#include "client/core/AvSettingsRecord.h"

// Builds and compares the five on/level pairs of audio-processing settings; the bytes between the
// flag and the level are zeroed here.
_AudioProcessParam DefaultAudioProcessParam()
{
    _AudioProcessParam p {};
    p.nsnear = {1, {0, 0, 0}, 2};
    p.agcnear = {0, {0, 0, 0}, 2};
    p.aecnear = {1, {0, 0, 0}, 3};
    p.nsfar = {0, {0, 0, 0}, 2};
    p.agcfar = {0, {0, 0, 0}, 3};
    return p;
}

bool IsSameAudioProcessParam(const _AudioProcessParam& a, const _AudioProcessParam& b)
{
    // Compared field by field, not with memcmp, so bytes outside on and level cannot make equal
    // settings differ.
    auto same = [](const _AudioProcessPair& x, const _AudioProcessPair& y) {
        return x.on == y.on && x.level == y.level;
    };
    return same(a.nsnear, b.nsnear) && same(a.agcnear, b.agcnear) && same(a.aecnear, b.aecnear) &&
           same(a.nsfar, b.nsfar) && same(a.agcfar, b.agcfar);
}
