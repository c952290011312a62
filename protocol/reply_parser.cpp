// Reads a reply text field by field into what it means; the panel applies the result.
#include "reply_parser.h"

#include "protocol_numbers.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

// Reads fields left to right the way the reply layouts are written ("%d", ",", "%[^...]"):
// a number may follow blanks and carry a sign; a literal must match exactly; a text field
// takes at least one character. The first mismatch ends the scan: later fields stay absent.
class FieldScanner {
public:
    explicit FieldScanner(std::string_view text)
        : m_text(text)
    {
    }

    bool Number(int& value)
    {
        if (!m_ok) return false;
        std::size_t p = m_pos;
        while (p < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[p]))) ++p;
        bool negative = false;
        if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-')) negative = m_text[p++] == '-';
        long long n = 0;
        const std::size_t digits = p;
        for (; p < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[p])); ++p) {
            n = n * 10 + (m_text[p] - '0');
            if (n > static_cast<long long>(INT_MAX) + 1) return Stop(); // not a 32-bit number
        }
        if (p == digits) return Stop();
        n = negative ? -n : n;
        if (n > INT_MAX || n < INT_MIN) return Stop();
        value = static_cast<int>(n);
        m_pos = p;
        return true;
    }

    bool Literal(char c)
    {
        if (!m_ok || m_pos >= m_text.size() || m_text[m_pos] != c) return Stop();
        ++m_pos;
        return true;
    }

    // Up to `limit` characters up to (not including) any of `stops`; longer runs are cut.
    bool Text(std::string_view stops, std::size_t limit, std::string_view& value)
    {
        if (!m_ok) return false;
        std::size_t end = m_pos;
        while (end < m_text.size() && stops.find(m_text[end]) == std::string_view::npos) ++end;
        if (end == m_pos) return Stop();
        value = m_text.substr(m_pos, std::min(end - m_pos, limit));
        m_pos = end;
        return true;
    }

private:
    bool Stop() { return m_ok = false; }

    std::string_view m_text;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

bool IsTuner(int tuner) { return tuner == 1 || tuner == 2; }

// Reads the header into `m` and gives the payload (empty when there is none); false when the
// text does not start with three numbers.
bool ReadHeader(std::string_view text, ReplyMeaning& m, std::string_view& payload)
{
    // The text ends at its first NUL, as a C string does.
    text = text.substr(0, text.find('\0'));
    FieldScanner header(text);
    if (!(header.Number(m.tuner) && header.Literal(',') && header.Number(m.command) && header.Literal(',')
          && header.Number(m.error)))
        return false;
    if (!(header.Literal(',') && header.Text("\r\n", kMaxReplyPayload, payload))) payload = {};
    return true;
}

} // namespace

ReplyMeaning ParseReply(std::string_view text)
{
    ReplyMeaning m;
    std::string_view payload;
    if (!ReadHeader(text, m, payload)) return ReplyMeaning{};

    if (m.error != kErrorOk) {
        m.kind = ReplyMeaning::Kind::Refusal;
        return m;
    }

    FieldScanner scan(payload);
    switch (m.command) {
    case kCmdVersion:
        if (m.tuner == 0)
            m.kind = ReplyMeaning::Kind::SystemVersion;
        else if (IsTuner(m.tuner))
            m.kind = ReplyMeaning::Kind::TunerVersion;
        else
            break;
        m.text = std::string(payload);
        break;
    case kCmdGetService:
    case kCmdStandby:
        if (IsTuner(m.tuner) && scan.Number(m.mode)) m.kind = ReplyMeaning::Kind::Mode;
        break;
    case kCmdDabServices: {
        int index = 0;
        std::string_view label;
        if (scan.Number(index) && scan.Literal(',') && scan.Number(m.serviceId) && scan.Literal(',')
            && scan.Text(",", kMaxServiceLabel, label) && index != 0) {
            m.kind = ReplyMeaning::Kind::Service;
            m.text = std::string(label);
        }
        break;
    }
    case kCmdGetSignal: {
        int unused = 0;
        if (IsTuner(m.tuner) && scan.Number(unused) && scan.Literal(',') && scan.Number(m.frequencyKHz)
            && scan.Literal(',') && scan.Number(m.signalLevel))
            m.kind = ReplyMeaning::Kind::Signal;
        break;
    }
    case kCmdSettings: // values the payload leaves out count as 0
        if (!IsTuner(m.tuner) || !scan.Number(m.setting)) break;
        for (int& value : m.values)
            if (!(scan.Literal(',') && scan.Number(value))) break;
        m.kind = ReplyMeaning::Kind::Setting;
        break;
    }
    if (m.kind == ReplyMeaning::Kind::Ignored) return ReplyMeaning{};
    return m;
}

bool ParseReplyHeader(std::string_view text, int& tuner, int& command, int& error)
{
    ReplyMeaning m;
    std::string_view payload;
    if (!ReadHeader(text, m, payload)) return false;
    tuner = m.tuner;
    command = m.command;
    error = m.error;
    return true;
}

bool IsDamagedReply(std::string_view text, const ReplyMeaning& m)
{
    int tuner = 0, command = 0, error = 0;
    if (!ParseReplyHeader(text, tuner, command, error) || tuner < 0 || tuner > 2) return true;
    return m.kind == ReplyMeaning::Kind::Signal && (m.signalLevel < 0 || m.signalLevel > kMaxSignalLevel);
}

std::string ServiceLabelOf(std::string_view text)
{
    ReplyMeaning m;
    std::string_view payload;
    if (!ReadHeader(text, m, payload) || m.command != kCmdGetService || m.error != kErrorOk) return {};
    FieldScanner scan(payload);
    int number = 0;
    std::string_view label;
    if (scan.Number(number) && scan.Literal(',') && scan.Number(number) && scan.Literal(',')
        && scan.Number(number) && scan.Literal(',') && scan.Number(number) && scan.Literal(',')
        && scan.Text(",", kMaxServiceLabel, label))
        return std::string(label);
    return {};
}

bool ReadRadioText(std::string_view text, int& tuner, std::string_view& radioText)
{
    ReplyMeaning m;
    std::string_view payload;
    if (!ReadHeader(text, m, payload) || m.command != kCmdRadioText || m.error != kErrorOk
        || !IsTuner(m.tuner))
        return false;
    tuner = m.tuner;
    radioText = payload;
    return true;
}
