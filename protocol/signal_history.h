// CSignalHistory: each tuner's Get Signal replies as the panel applied them, stamped with when
// that was, each with the tuner's level and frequency, the mode and service label of the
// tuner's last Get Service reply and the text of its last Get Radio Text reply; and when the
// line was lost and came back. A day per tuner in
// a ring of fixed size: memory stays bounded however long the panel runs. Plain C++,
// user-interface thread only.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

struct ReplyMeaning;

struct SignalSample {
    std::int64_t timeMs = 0;    // wall clock, milliseconds since 1970 (UTC)
    int level = 0;              // kNoLevel before the tuner's first Get Signal reply
    int frequencyKHz = 0;       // kNoFrequency before it
    int mode = -1;              // -1 before the tuner's first Get Service reply
    std::string_view label;     // the current service's; valid until the next Record
    std::string_view radioText; // the last Get Radio Text reply's (DLS); valid as the label
};

// The line to the module went, or came back.
enum class LineEvent : std::uint8_t { Lost, Back };
struct LineEventAt {
    std::int64_t timeMs = 0; // as SignalSample's
    LineEvent event = LineEvent::Lost;
};

// The wall clock as the history stamps what it keeps.
std::int64_t WallClockMs();

class CSignalHistory {
public:
    static constexpr std::int64_t kKeepMs = 24LL * 60 * 60 * 1000;
    // A day of Get Signal replies at the fastest interval (0.5 s), with room to spare.
    static constexpr std::size_t kCapacity = 24 * 60 * 60 * 2 + 24 * 60 * 6;
    // Line events kept at most (a line that flaps all day must not take all memory).
    static constexpr std::size_t kMaxLineEvents = 10000;
    static constexpr int kNoLevel = SCHAR_MIN;
    static constexpr int kNoFrequency = INT_MIN;

    // Takes a reply the panel applied at timeMs: a Get Signal reply is kept as a sample, a Get
    // Service reply gives the mode and label of the tuner's samples after it, a Get Radio Text
    // reply their radio text. Returns the tuner's index (0 or 1) for these, -1 for any other
    // reply. `reply` is the reply's text.
    // Times never run backwards within a tuner: an earlier time counts as the last one.
    int Record(const ReplyMeaning& meaning, std::string_view reply, std::int64_t timeMs);
    // Keeps a line event of timeMs; those older than a day, or beyond kMaxLineEvents, go.
    void RecordLineEvent(LineEvent event, std::int64_t timeMs);
    std::size_t LineEventCount() const { return m_events.size(); }
    LineEventAt LineEventAtIndex(std::size_t i) const { return m_events[i]; }

    std::size_t Count(int tuner) const { return m_rings[tuner].samples.size(); }
    // Sample i of a tuner, 0 the oldest.
    SignalSample At(int tuner, std::size_t i) const;
    // The index of the first sample at or after timeMs (Count when there is none).
    std::size_t FirstAtOrAfter(int tuner, std::int64_t timeMs) const;
    // The tuner's state after its last reply; its time is that reply's (0 before any).
    SignalSample Latest(int tuner) const;

    // Called after each Get Signal or Get Service reply is taken, with the tuner's index.
    std::function<void(int tuner)> onSample;

private:
    // 12 bytes: a day of both tuners at the fastest interval stays under 5 MB.
    struct Packed {
        std::uint32_t offsetMs; // from m_baseMs
        std::int32_t frequencyKHz;
        std::uint16_t texts; // into m_texts
        std::int8_t level;   // levels beyond a byte are kept at its ends
        std::int8_t mode;
    };
    struct Ring {
        std::deque<Packed> samples;
        Packed state{0, kNoFrequency, 0, static_cast<std::int8_t>(kNoLevel), -1};
        std::int64_t lastMs = LLONG_MIN;
    };

    // A label and a radio text, kept once for all the samples that carry both.
    struct Texts {
        std::string label;
        std::string radioText;
    };
    using TextsKey = std::pair<std::string_view, std::string_view>;
    struct TextsKeyHash {
        std::size_t operator()(const TextsKey& key) const
        {
            const std::hash<std::string_view> hash;
            return hash(key.first) * 31 + hash(key.second);
        }
    };

    SignalSample Unpack(const Packed& p) const;
    std::uint16_t TextsIndex(std::string_view label, std::string_view radioText);
    void CompactTexts();
    void Rebase(std::int64_t timeMs);

    Ring m_rings[2];
    std::deque<LineEventAt> m_events;
    std::int64_t m_baseMs = 0;
    bool m_based = false;
    std::deque<Texts> m_texts{Texts()}; // a deque: texts stay where they are
    std::unordered_map<TextsKey, std::uint16_t, TextsKeyHash> m_textsIndex{{TextsKey(), 0}};
};
