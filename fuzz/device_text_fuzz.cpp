// Arbitrary bytes as what a USB adapter and udev say of themselves (the sysfs attributes
// maker, product, serial, vendor and product id, and the by-id name), through the device's
// description into its row and note. What comes out is plain text: valid UTF-8, no control
// character but the note's own line ends, every direction control it opens closed within the
// same cell or line, each field bounded, and plain names unchanged.
#include "device_facts.h"
#include "foreign_text.h"
#include "panel/device_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Require(bool holds, const char* what)
{
    if (holds) return;
    __builtin_trap(); // libFuzzer keeps the input that broke `what`
    (void)what;
}

// The text's characters, or an empty result with ok false when it is not strict UTF-8.
std::u32string Decode(std::string_view text, bool& ok)
{
    std::u32string chars;
    ok = true;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t extra = lead < 0x80             ? 0
                             : (lead & 0xE0) == 0xC0 ? 1
                             : (lead & 0xF0) == 0xE0 ? 2
                             : (lead & 0xF8) == 0xF0 ? 3
                                                     : 9;
        if (extra == 9 || text.size() - i <= extra) return ok = false, chars;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return ok = false, chars;
            c = (c << 6) | (next & 0x3F);
        }
        const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return ok = false, chars;
        chars.push_back(c);
        i += extra + 1;
    }
    return chars;
}

// Plain text of one cell or note line, at most `limit` characters.
void RequirePlain(std::string_view text, size_t limit)
{
    bool ok = false;
    const std::u32string chars = Decode(text, ok);
    Require(ok, "valid UTF-8");
    // What shows is bounded; the direction controls that keep it in its place, which do not
    // show, at most one for each character and the isolate around it.
    const auto direction = [](char32_t c) {
        return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    };
    Require(static_cast<size_t>(
                std::count_if(chars.begin(), chars.end(), [&](char32_t c) { return !direction(c); }))
                <= limit,
            "length bounded");
    Require(chars.size() <= 2 * limit + 2, "direction controls bounded");
    std::vector<char32_t> open; // embeddings and isolates not yet closed
    for (char32_t c : chars) {
        Require(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0), "no control character");
        Require(c != 0x2028 && c != 0x2029, "no line or paragraph separator");
        if (c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E) open.push_back(0x202C);
        if (c == 0x2066 || c == 0x2067 || c == 0x2068) open.push_back(0x2069);
        // As the bidirectional algorithm reads them: a closer with nothing of its kind open
        // inside the current isolate does nothing, and a closing isolate also closes the
        // embeddings opened inside it.
        if (c == 0x202C && !open.empty() && open.back() == 0x202C) open.pop_back();
        if (c == 0x2069 && std::find(open.begin(), open.end(), 0x2069) != open.end()) {
            while (open.back() == 0x202C) open.pop_back();
            open.pop_back();
        }
    }
    Require(open.empty(), "every direction control closed");
}

std::vector<std::string_view> Split(std::string_view data, size_t count)
{
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < count) {
        const size_t end = data.find('\0');
        if (end == std::string_view::npos) break;
        fields.push_back(data.substr(0, end));
        data.remove_prefix(end + 1);
    }
    fields.push_back(data);
    fields.resize(count);
    return fields;
}

bool PlainName(std::string_view text)
{
    if (text.size() > 64) return false;
    for (char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string_view> fields = Split({reinterpret_cast<const char*>(data), size}, 7);
    // Attributes as the scan reads them; the by-id name and the node's name as the folders hold them.
    std::string maker = AttributeText(fields[0]), product = AttributeText(fields[1]),
                serial = AttributeText(fields[2]), vendor = AttributeText(fields[3]),
                productId = AttributeText(fields[4]);
    Require(maker.size() <= kAttributeLimit, "an attribute is one page at most");
    const std::string byIdName(fields[5]), nodeName(fields[6]);

    SerialDevice d;
    d.path = "/dev/serial/by-id/" + byIdName;
    d.node = "/dev/" + nodeName;
    d.description =
        UsbDescription(maker, product, serial, vendor, productId) + " (" + ForeignField(nodeName) + ")";
    d.otherNumbers = {33};

    const DeviceRow row = RowOf(d);
    // Five foreign fields at most in what it is, each kShownChars at most, and the program's own words.
    RequirePlain(row.number, 3);
    RequirePlain(row.what, 6 * kShownChars + 64);
    RequirePlain(row.path, kShownChars);
    const std::string entry = ListEntry(row);
    Require(std::count(entry.begin(), entry.end(), '\t') == 2, "three columns, no more");

    const std::string note = NoteFor(d, "OK links com97 to this name.");
    const size_t first = note.find('\n'), second = note.find('\n', first + 1);
    Require(first != std::string::npos && second != std::string::npos
                && note.find('\n', second + 1) == std::string::npos,
            "the note's three lines and no more");
    RequirePlain(std::string_view(note).substr(0, first), 18 + 4 * size); // the whole path, made plain
    RequirePlain(std::string_view(note).substr(first + 1, second - first - 1), 6 * kShownChars + 64);

    // Names that need nothing done show as they are.
    if (PlainName(maker) && PlainName(product) && PlainName(serial) && !maker.empty() && !product.empty()
        && !serial.empty())
        Require(d.description.rfind(maker + " " + product + ", serial " + serial + " (", 0) == 0,
                "plain names unchanged");
    if (PlainName(byIdName)) Require(row.path == d.path, "a plain path unchanged");
    return 0;
}
