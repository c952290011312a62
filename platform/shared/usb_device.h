// What a USB device says of itself, in words: its maker, product and serial number, and the
// ids Windows builds its device instance ids from.
#pragma once

#include <string>
#include <string_view>

// "<maker> <product>, serial <serial>", or "USB device <vendor>:<product id>" when the device
// names neither, each part made plain (ForeignText).
std::string UsbDescription(const std::string& maker, const std::string& product, const std::string& serial,
                           const std::string& vendorId, const std::string& productId);

// What a device instance id tells of a USB device. Vendor and product ids are four hex digits in
// lower case, as Linux shows them ("0403"); the serial number is the device's own, empty when
// the device has none (Windows then makes up an instance part of its own, with "&" in it).
struct UsbInstanceId {
    bool usb = false;      // the id is one of the USB bus ("USB\...")
    bool function = false; // one function of a composite device ("&MI_nn"): its parent has the serial
    std::string vendorId;  // "0403"
    std::string productId; // "6001"
    std::string serial;    // "A10KX2B0"
};
// Reads "USB\VID_0403&PID_6001\A10KX2B0" (any case) and its kinds: a composite device's
// function "USB\VID_2341&PID_8036&MI_00\6&2A3B4C5D&0&0000" (no serial of its own), a device
// without a serial number "USB\VID_067B&PID_2303\5&1A2B3C4D&0&2". Ids of other buses give only
// what their hardware part says of vendor and product ("FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000").
UsbInstanceId ParseUsbInstanceId(std::string_view id);
