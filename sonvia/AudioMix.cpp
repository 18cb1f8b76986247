// Levels, volume and the playback mix of Sonvia.
#include "sonvia/AudioMix.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace sonvia {

namespace {

// Peaks at -45, -40, ... -5 dBFS: a meter in tenths of full scale showed
// ordinary speech, and anything after noise suppression, as silence.
constexpr int kLevelSteps[] = {184, 328, 583, 1036, 1843, 3277, 5827, 10362, 18427};

} // namespace

int PeakLevel(const int16_t* samples, size_t count)
{
    int peak = 0;
    for (size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    // The steps rise, so the number reached is the level: a peak of 600 passes 184, 328 and 583
    // and gives 3. An empty block gives 0.
    int level = 0;
    for (int step : kLevelSteps)
        level += peak >= step ? 1 : 0;
    return level;
}

void ScaleSamples(int16_t* samples, size_t count, int percent)
{
    if (percent == 100)
        return;
    for (size_t i = 0; i < count; ++i) {
        // Multiplying first keeps the precision; the division truncates toward zero, so -5 at 50
        // gives -2.
        long v = static_cast<long>(samples[i]) * percent / 100;
        samples[i] = static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
    }
}

void CPlaybackMixer::SetSpeakerVolume(int volume)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_speakerVolume = std::clamp(volume, 0, 200);
}

void CPlaybackMixer::SetUserVolume(uint32_t userId, int volume)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_users[userId].volume = std::clamp(volume, 0, 100);
}

void CPlaybackMixer::Put(uint32_t userId, const int16_t* samples, size_t count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Queue(m_users[userId], samples, count);
}

void CPlaybackMixer::Attach(uint32_t userId, SoundPull pull)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_users[userId].pull = std::move(pull);
}

void CPlaybackMixer::Queue(User& user, const int16_t* samples, size_t count)
{
    auto& queued = user.queued;
    queued.insert(queued.end(), samples, samples + count);
    const size_t bound = m_holding ? kMaxQueued : m_bound;
    // With a bound of 1280, 1200 queued samples plus 320 new ones make 1520, and the oldest 240
    // go.
    if (queued.size() > bound)
        queued.erase(queued.begin(), queued.begin() + static_cast<long>(queued.size() - bound));
}

void CPlaybackMixer::SetQueueBound(size_t samples)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Queues already longer are not cut here but at their next Queue call.
    m_bound = std::clamp<size_t>(samples, 320, kMaxQueued);
}

void CPlaybackMixer::HoldWhileOpening()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_holding = true;
}

void CPlaybackMixer::Fill(int16_t* out, size_t count)
{
    std::vector<long> sum(count, 0);
    std::vector<int16_t> part(count);
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& [id, user] : m_users) {
        if (user.pull) {
            m_pulled.clear();
            // The pull runs with m_lock held, so it must not call back into this mixer: the mutex
            // is not recursive. With count 320 and 100 queued, wanted is 220.
            user.pull(&m_pulled, count > user.queued.size() ? count - user.queued.size() : 0);
            Queue(user, m_pulled.data(), m_pulled.size());
        }
        size_t take = std::min(count, user.queued.size());
        std::fill(part.begin(), part.end(), 0);
        std::copy_n(user.queued.begin(), take, part.begin());
        user.queued.erase(user.queued.begin(), user.queued.begin() + take);
        user.shortest = std::min(user.shortest, user.queued.size());
        user.played += count;
        if (user.played >= kTrimWindow) {
            // The line above the count took this Fill into shortest, so the queue is at least that
            // long and the erase stays in range. A shortest of 800 drops the 480 oldest samples.
            if (user.shortest > kSlack)
                user.queued.erase(user.queued.begin(),
                    user.queued.begin() + static_cast<long>(user.shortest - kSlack));
            user.shortest = SIZE_MAX;
            user.played = 0;
        }
        ScaleSamples(part.data(), count, user.volume);
        // Measured after the user's volume but before the speaker's: a user at volume 0 shows
        // level 0, and the speaker volume changes no level.
        user.level = PeakLevel(part.data(), count);
        for (size_t i = 0; i < count; ++i)
            sum[i] += part[i];
    }
    // Once false, this stays false until HoldWhileOpening is called again; the first Fill that
    // leaves no queue over the bound ends the hold.
    m_holding = m_holding && std::any_of(m_users.begin(), m_users.end(),
                                 [this](const auto& user) { return user.second.queued.size() > m_bound; });
    // The sum is limited before the speaker volume applies: two samples of 30000 give 32767, then
    // 16383 at 50.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(std::clamp<long>(sum[i], INT16_MIN, INT16_MAX));
    ScaleSamples(out, count, m_speakerVolume);
}

int CPlaybackMixer::UserLevel(uint32_t userId) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_users.find(userId);
    return it == m_users.end() ? 0 : it->second.level;
}

void CPlaybackMixer::Forget(uint32_t userId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_users.find(userId);
    if (it == m_users.end())
        return;
    // A new entry starts at 100 too, so erasing this one loses no setting.
    if (it->second.volume == 100) {
        m_users.erase(it);
        return;
    }
    it->second.pull = nullptr;
    it->second.queued.clear();
    it->second.level = 0;
}

void CPlaybackMixer::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Volumes and pulls stay, so an attached user is pulled again at the next Fill.
    for (auto& [id, user] : m_users) {
        user.queued.clear();
        user.level = 0;
    }
}

} // namespace sonvia
