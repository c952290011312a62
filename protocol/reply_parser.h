// What one reply text means: its header (tuner, command, error) and the fields the panel acts
// on. Plain C++, no Qt and no panel, so a test reads it with nothing else running.
#pragma once

#include <string>
#include <string_view>

struct ReplyMeaning {
    enum class Kind {
        Ignored,       // not a reply, or one without the fields its command uses
        Refusal,       // an error reply: tuner, command and error say which
        SystemVersion, // text
        TunerVersion,  // tuner, text
        Mode,          // tuner, mode
        Service,       // serviceId, text (the label); every tuner's list takes it
        Signal,        // tuner, frequencyKHz, signalLevel
        Setting,       // tuner, setting, values (those the payload leaves out are 0)
    };
    Kind kind = Kind::Ignored;
    int tuner = 0;
    int command = 0;
    int error = 0;
    std::string text;
    int mode = 0;
    int serviceId = 0;
    int frequencyKHz = 0;
    int signalLevel = 0;
    int setting = 0;
    int values[4] = {0, 0, 0, 0};
    bool operator==(const ReplyMeaning&) const = default;
};

// A reply payload keeps at most this many characters, a service label at most this many;
// longer texts are cut.
constexpr std::size_t kMaxReplyPayload = 299;
constexpr std::size_t kMaxServiceLabel = 199;

// Reads "tuner,command,error[,payload]" (a frame's text, or a project line). The text ends at
// its first NUL, CR or LF; whatever does not fit its command's layout means nothing.
ReplyMeaning ParseReply(std::string_view text);

// The tuner, command and error numbers a reply text starts with, whatever it carries after
// them; false when it does not start with three numbers.
bool ParseReplyHeader(std::string_view text, int& tuner, int& command, int& error);

// Whether a reply text is one the module cannot have sent whole: not a reply at all (no
// header), a tuner other than 0 to 2, or a signal level outside 0 to kMaxSignalLevel.
// `meaning` is what ParseReply made of it.
bool IsDamagedReply(std::string_view text, const ReplyMeaning& meaning);

// The current service's label that a Get Service reply carries after the mode and three
// numbers (at most kMaxServiceLabel characters); empty for any other text.
std::string ServiceLabelOf(std::string_view text);

// Whether the text is a Get Radio Text reply of Tuner 1 or 2 without an error, and then its
// tuner and the radio text (DLS) it carries (at most kMaxReplyPayload characters; empty when the
// tuner has none), a view into `text`.
bool ReadRadioText(std::string_view text, int& tuner, std::string_view& radioText);
