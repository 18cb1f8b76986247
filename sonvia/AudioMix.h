// Sonvia's sound arithmetic: the 0-9 level of a block, volume applied to
// 16-bit PCM, and the playback mix of the users' sound with their volumes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace sonvia {

// 0 to 9 from the block's peak: 1 from -45 dBFS, then one step each 5 dB.
int PeakLevel(const int16_t* samples, size_t count);

// Appends a user's sound that is due to samples; wanted is what the next
// block lacks (0 when the queue covers it). Runs on the playback thread.
using SoundPull = std::function<void(std::vector<int16_t>* samples, size_t wanted)>;

// Multiplies every sample by percent / 100, saturating at the 16-bit limits.
void ScaleSamples(int16_t* samples, size_t count, int percent);

// The local playback: each user's sound is queued by the transport, mixed at
// that user's volume, and the mix is played at the speaker volume. Levels are
// measured per user as played. Put and the setters run on the caller's
// thread, Fill on the playback thread; one lock guards the state.
class CPlaybackMixer
{
public:
    // The speaker volume, 0 to 200 (100 as it is).
    void SetSpeakerVolume(int volume);
    // One user's volume, 0 to 100 (100 until set).
    void SetUserVolume(uint32_t userId, int volume);
    // Queues one user's samples; a queue holds at most one second (16,000
    // samples), or the bound below when it is smaller; older sound is
    // dropped first.
    void Put(uint32_t userId, const int16_t* samples, size_t count);
    // A user whose sound is pulled: each Fill first queues what pull gives
    // (decoded only when played), as Put would.
    void Attach(uint32_t userId, SoundPull pull);
    // Bounds every queue, and so the delay sound waits here (at least one
    // 20 ms block, at most kMaxQueued).
    void SetQueueBound(size_t samples);
    // Until every queue is back within the bound, queues keep up to
    // kMaxQueued: what arrives while the speaker opens is all played, and
    // the trim below takes the delay away after a second.
    void HoldWhileOpening();
    // Mixes the next count samples of every queue into out (silence where a
    // queue runs dry) and updates the levels. Sound that waited in a queue
    // for a whole second without ever being needed (the queue never ran
    // below kSlack) is dropped down to kSlack: a burst that arrived once
    // would otherwise delay everything after it for good.

    void Fill(int16_t* out, size_t count);
    // The user's level 0 to 9 in the last Fill; 0 for an unknown user.
    int UserLevel(uint32_t userId) const;
    // A sender whose stream ended: its sound and its pull go, and the user
    // too unless a volume of its own was set.
    void Forget(uint32_t userId);
    void Clear();

    static constexpr size_t kMaxQueued = 16000;
    // What a live call keeps: sound that arrived in a burst, or while the
    // speaker's clock ran slow, is cut back to 80 ms rather than heard ever later.
    static constexpr size_t kLiveQueueBound = 1280;
    // What a queue keeps for the jitter of arrivals (20 ms), and the span in
    // which its shortest length is watched (one second of playback).
    static constexpr size_t kSlack = 320;
    static constexpr size_t kTrimWindow = 16000;

private:
    struct User
    {
        std::deque<int16_t> queued;
        SoundPull pull;
        int volume = 100;
        int level = 0;
        size_t shortest = SIZE_MAX; // the queue's length after each Fill, at its shortest
        size_t played = 0;          // samples filled since the last look at `shortest`
    };
    // Adds samples to a queue and bounds it (m_lock held).
    void Queue(User& user, const int16_t* samples, size_t count);

    mutable std::mutex m_lock;
    std::vector<int16_t> m_pulled; // the playback thread's
    std::map<uint32_t, User> m_users;
    int m_speakerVolume = 100;
    size_t m_bound = kMaxQueued;
    bool m_holding = false;
};

} // namespace sonvia
