// What Windows' device instance ids say of a USB device, and the words a USB device is shown
// with: the same on both builds.
#include "usb_device.h"

#include <gtest/gtest.h>

TEST(UsbInstanceId, TellsVendorProductAndTheDevicesOwnSerialNumber)
{
    const struct {
        const char* id;
        bool usb;
        bool function;
        const char* vendor;
        const char* product;
        const char* serial;
    } cases[] = {
        {"USB\\VID_0403&PID_6001\\A10KX2B0", true, false, "0403", "6001", "A10KX2B0"},
        {"usb\\vid_10c4&pid_ea60\\0001", true, false, "10c4", "ea60", "0001"}, // any case
        // No serial number of its own: the instance part is Windows' making.
        {"USB\\VID_067B&PID_2303\\5&1A2B3C4D&0&2", true, false, "067b", "2303", ""},
        // One function of a composite device: the serial number is its parent's.
        {"USB\\VID_2341&PID_8036&MI_00\\6&2A3B4C5D&0&0000", true, true, "2341", "8036", ""},
        // A vendor's own bus below the USB device: ids, but not a USB device's id.
        {"FTDIBUS\\VID_0403+PID_6001+A10KX2B0A\\0000", false, false, "0403", "6001", ""},
        {"ACPI\\PNP0501\\0", false, false, "", "", ""},
        {"USB\\ROOT_HUB30\\4&1B2C3D4E&0&0", false, false, "", "", ""},
        {"USB\\VID_04O3&PID_6001\\A1", false, false, "", "6001", ""},  // not hex
        {"USB\\VID_0403&PID_60011\\A1", false, false, "0403", "", ""}, // too long
        {"USB\\VID_0403&PID_6001", false, false, "0403", "6001", ""},  // no instance part
        {"", false, false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const UsbInstanceId ids = ParseUsbInstanceId(c.id);
        EXPECT_EQ(ids.usb, c.usb);
        EXPECT_EQ(ids.function, c.function);
        EXPECT_EQ(ids.vendorId, c.vendor);
        EXPECT_EQ(ids.productId, c.product);
        EXPECT_EQ(ids.serial, c.serial);
    }
}

TEST(UsbDescription, NamesMakerProductAndSerialOrElseTheIds)
{
    EXPECT_EQ(UsbDescription("FTDI", "FT232R USB UART", "A10KX2B0", "0403", "6001"),
              "FTDI FT232R USB UART, serial A10KX2B0");
    EXPECT_EQ(UsbDescription("", "Arduino Uno", "", "2341", "0043"), "Arduino Uno");
    EXPECT_EQ(UsbDescription("", "", "", "067b", "2303"), "USB device 067b:2303");
    EXPECT_EQ(UsbDescription("", "", "7", "067b", "2303"), "USB device 067b:2303, serial 7");
    // A device's own strings are shown as what they are: a line end cannot break the row.
    EXPECT_EQ(UsbDescription("Acme\r\n", "", "", "1234", "5678"), "Acme\xe2\x90\x8d\xe2\x90\x8a");
    // A maker in UTF-8 and a product in Windows-1252 both stay readable: the description is
    // one text, which would read as Windows-1252 throughout if one field kept its bytes.
    EXPECT_EQ(UsbDescription("M\xc3\xbcller", "Caf\xe9 \x80", "", "1234", "5678"),
              "M\xc3\xbcller Caf\xc3\xa9 \xe2\x82\xac");
}
