// USB devices in words, and what Windows' device instance ids say of them.
#include "usb_device.h"

#include "foreign_text.h"

#include <vector>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != Lower(prefix[i])) return false;
    return true;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f'); }

// The four hex digits after `prefix` in one of the hardware part's fields, in lower case.
std::string HexField(std::string_view field, std::string_view prefix)
{
    if (!StartsWithNoCase(field, prefix) || field.size() != prefix.size() + 4) return {};
    std::string digits;
    for (char c : field.substr(prefix.size())) {
        if (!IsHex(c)) return {};
        digits += Lower(c);
    }
    return digits;
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find_first_of(separators, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

} // namespace

std::string UsbDescription(const std::string& maker, const std::string& product, const std::string& serial,
                           const std::string& vendorId, const std::string& productId)
{
    std::string text = ForeignField(maker);
    if (!product.empty()) {
        if (!text.empty()) text += ' ';
        text += ForeignField(product);
    }
    if (text.empty()) text = "USB device " + ForeignField(vendorId) + ":" + ForeignField(productId);
    if (!serial.empty()) text += ", serial " + ForeignField(serial);
    return text;
}

UsbInstanceId ParseUsbInstanceId(std::string_view id)
{
    UsbInstanceId facts;
    const std::vector<std::string_view> parts = Split(id, "\\");
    if (parts.size() < 2) return facts;
    // The hardware part: fields apart by "&" (by "+" on some vendors' own buses).
    for (std::string_view field : Split(parts[1], "&+")) {
        if (std::string vendor = HexField(field, "VID_"); !vendor.empty()) facts.vendorId = vendor;
        if (std::string product = HexField(field, "PID_"); !product.empty()) facts.productId = product;
        if (StartsWithNoCase(field, "MI_")) facts.function = true;
    }
    facts.usb = parts.size() == 3 && StartsWithNoCase(parts[0], "USB") && parts[0].size() == 3
                && !facts.vendorId.empty() && !facts.productId.empty();
    if (!facts.usb) return facts;
    // An instance part with "&" in it is Windows' own making; a device's serial number never
    // has one there (Windows passes over serial numbers with characters it cannot use).
    if (!facts.function && parts[2].find('&') == std::string_view::npos) facts.serial = std::string(parts[2]);
    return facts;
}
