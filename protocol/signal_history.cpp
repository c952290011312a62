// The signal history: replies kept as packed samples in two rings, labels and radio texts kept
// once each.
#include "signal_history.h"

#include "protocol_numbers.h"
#include "reply_parser.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

namespace {
// Clamps to the int8_t range before narrowing, so 300 is kept as 127 and -1000 as -128.
std::int8_t ToByte(int value)
{
    return static_cast<std::int8_t>(
        std::clamp(value, static_cast<int>(SCHAR_MIN), static_cast<int>(SCHAR_MAX)));
}

// Offsets are rebased well before they would leave 32 bits (after about 37 days).
constexpr std::int64_t kRebaseAfterMs = 0xC0000000LL;
} // namespace

int CSignalHistory::Record(const ReplyMeaning& m, std::string_view reply, std::int64_t timeMs)
{
    int radioTuner = 0;
    std::string_view radioText;
    // Radio text has no kind of its own in ReplyMeaning, so it is read from the raw reply text.
    const bool radio = ReadRadioText(reply, radioTuner, radioText);
    const bool signal = m.kind == ReplyMeaning::Kind::Signal;
    const bool mode = m.kind == ReplyMeaning::Kind::Mode;
    const int tuner = radio ? radioTuner : m.tuner;
    // Only tuners 1 and 2 have a ring; anything else, or a reply of another kind, is not kept.
    if (!(signal || mode || radio) || tuner < 1 || tuner > 2) return -1;
    const int t = tuner - 1;
    Ring& ring = m_rings[t];
    if (mode && m.command != kCmdGetService) {
        // A standby reply changes the mode the next sample carries; it tells no signal itself.
        ring.state.mode = ToByte(m.mode);
        return -1;
    }
    // The first reply that gets this far sets the base, so its offset is 0.
    if (!m_based) {
        m_baseMs = timeMs;
        m_based = true;
    }
    // Never earlier than the tuner's last time or the base: each ring stays in ascending offset
    // order for FirstAtOrAfter's binary search, and the offset below stays non-negative for its
    // unsigned cast.
    timeMs = std::max({timeMs, ring.lastMs, m_baseMs});
    ring.lastMs = timeMs;
    // Rebase moves the base to one day before timeMs, so every offset kept afterwards is at most
    // kKeepMs.
    if (timeMs - m_baseMs > kRebaseAfterMs) Rebase(timeMs);

    ring.state.offsetMs = static_cast<std::uint32_t>(timeMs - m_baseMs);
    if (!signal) {
        // The service and the radio text tell no signal: the samples after them carry them.
        // Copied first: keeping the new pair may move the texts kept so far.
        const Texts before = m_texts[ring.state.texts];
        if (radio) {
            // A radio text keeps the current label; a service reply below keeps the current radio
            // text.
            ring.state.texts = TextsIndex(before.label, radioText);
        } else {
            ring.state.mode = ToByte(m.mode);
            ring.state.texts = TextsIndex(ServiceLabelOf(reply), before.radioText);
        }
        if (onSample) onSample(t);
        return t;
    }
    ring.state.level = ToByte(m.signalLevel);
    ring.state.frequencyKHz = m.frequencyKHz;
    // Drops the oldest while the ring is full or its front is older than a day before this time;
    // at capacity that is one pop per push.
    while (
        !ring.samples.empty()
        && (ring.samples.size() >= kCapacity || m_baseMs + ring.samples.front().offsetMs < timeMs - kKeepMs))
        ring.samples.pop_front();
    // Copies the whole state, so the sample carries the mode and texts set by earlier replies.
    ring.samples.push_back(ring.state);
    if (onSample) onSample(t);
    return t;
}

void CSignalHistory::RecordLineEvent(LineEvent event, std::int64_t timeMs)
{
    if (!m_events.empty()) timeMs = std::max(timeMs, m_events.back().timeMs);
    while (!m_events.empty()
           && (m_events.size() >= kMaxLineEvents || m_events.front().timeMs < timeMs - kKeepMs))
        m_events.pop_front();
    m_events.push_back({timeMs, event});
}

std::int64_t WallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

SignalSample CSignalHistory::Unpack(const Packed& p) const
{
    const Texts& texts = m_texts[p.texts];
    // The views point into m_texts; they stay valid until CompactTexts moves the strings, which
    // only a later Record can cause.
    return {m_baseMs + p.offsetMs, p.level, p.frequencyKHz, p.mode, texts.label, texts.radioText};
}

SignalSample CSignalHistory::At(int tuner, std::size_t i) const { return Unpack(m_rings[tuner].samples[i]); }

SignalSample CSignalHistory::Latest(int tuner) const
{
    const Ring& ring = m_rings[tuner];
    SignalSample latest = Unpack(ring.state);
    // lastMs is still LLONG_MIN only before the tuner's first timed reply.
    if (ring.lastMs == LLONG_MIN) latest.timeMs = 0;
    return latest;
}

std::size_t CSignalHistory::FirstAtOrAfter(int tuner, std::int64_t timeMs) const
{
    const std::deque<Packed>& samples = m_rings[tuner].samples;
    if (timeMs <= m_baseMs) return 0;
    const std::int64_t offset = timeMs - m_baseMs;
    // No kept offset can exceed the uint32 range, so a later time lies past every sample.
    if (offset > std::numeric_limits<std::uint32_t>::max()) return samples.size();
    const auto found = std::lower_bound(samples.begin(), samples.end(), static_cast<std::uint32_t>(offset),
                                        [](const Packed& p, std::uint32_t o) { return p.offsetMs < o; });
    return static_cast<std::size_t>(found - samples.begin());
}

std::uint16_t CSignalHistory::TextsIndex(std::string_view label, std::string_view radioText)
{
    if (const auto found = m_textsIndex.find({label, radioText}); found != m_textsIndex.end())
        return found->second;
    // Index 0 is the empty pair and indices run to 65535, so once 65536 pairs are kept, the unused
    // ones are dropped first.
    if (m_texts.size() > std::numeric_limits<std::uint16_t>::max()) CompactTexts();
    // Still full: every one of them is in use; these texts are not kept.
    if (m_texts.size() > std::numeric_limits<std::uint16_t>::max()) return 0;
    const auto index = static_cast<std::uint16_t>(m_texts.size());
    m_texts.push_back({std::string(label), std::string(radioText)});
    // The key views the stored strings, not the arguments, which may not outlive this call.
    m_textsIndex.emplace(TextsKey(m_texts.back().label, m_texts.back().radioText), index);
    return index;
}

void CSignalHistory::CompactTexts()
{
    // A remap entry of 0 means not yet seen; index 0 stays 0 because kept starts with the empty
    // pair.
    std::vector<std::uint16_t> remap(m_texts.size(), 0);
    std::deque<Texts> kept{Texts()};
    auto keep = [&](Packed& p) {
        if (p.texts != 0 && remap[p.texts] == 0) {
            remap[p.texts] = static_cast<std::uint16_t>(kept.size());
            kept.push_back(std::move(m_texts[p.texts]));
        }
        p.texts = remap[p.texts];
    };
    for (Ring& ring : m_rings) {
        for (Packed& p : ring.samples) keep(p);
        // The current state is remapped too, since the next sample copies its index.
        keep(ring.state);
    }
    m_texts = std::move(kept);
    m_textsIndex.clear();
    for (std::size_t i = 0; i < m_texts.size(); ++i)
        m_textsIndex.emplace(TextsKey(m_texts[i].label, m_texts[i].radioText), static_cast<std::uint16_t>(i));
}

void CSignalHistory::Rebase(std::int64_t timeMs)
{
    const std::int64_t newBase = timeMs - kKeepMs;
    for (Ring& ring : m_rings) {
        while (!ring.samples.empty() && m_baseMs + ring.samples.front().offsetMs < newBase)
            ring.samples.pop_front();
        for (Packed& p : ring.samples)
            p.offsetMs = static_cast<std::uint32_t>(m_baseMs + p.offsetMs - newBase);
        // A state older than the new base is pinned to offset 0, so its time then reads as
        // newBase.
        const std::int64_t stateMs = std::max(m_baseMs + ring.state.offsetMs, newBase);
        ring.state.offsetMs = static_cast<std::uint32_t>(stateMs - newBase);
    }
    m_baseMs = newBase;
}
