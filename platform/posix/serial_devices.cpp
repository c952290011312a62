// Finding the serial devices present: com links, the default map's nodes, by-id names, sysfs.
#include "serial_devices.h"

#include "device_facts.h"
#include "foreign_text.h"
#include "kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kHighestComNumber = 255; // the highest the setup dialog takes
constexpr int kLastMappedComNumber =
    std::size(kComDeviceRanges) ? kComDeviceRanges[std::size(kComDeviceRanges) - 1].last : 0;

// A default range's node name without its folder: "ttyUSB" for "/dev/ttyUSB".
std::string NodePrefix(const ComDeviceRange& range)
{
    const std::string prefix = range.prefix;
    return prefix.substr(prefix.rfind('/') + 1);
}

// "prefix" followed by a decimal number without leading zeros; -1 otherwise.
int NumberAfter(const std::string& name, const std::string& prefix)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 6 || (digits.size() > 1 && digits[0] == '0')) return -1;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
    return std::atoi(digits.c_str());
}

std::vector<std::string> EntryNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Attribute(const fs::path& file) { return ReadAttribute(file.string()); }

bool Exists(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsUnder(const fs::path& path, const fs::path& root)
{
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    return true;
}

fs::path Canonical(const fs::path& path)
{
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? fs::path() : real;
}

// Where a com link leads, as it is shown; the path itself when it is no link.
fs::path ShownTarget(const fs::path& link)
{
    const std::string target = LinkTarget(link.string());
    return target.empty() ? link : fs::path(target).lexically_normal();
}

// What sysfs says of tty `name`: a USB device's maker, product and serial number, or whether
// a built-in port has a UART behind it.
struct TtyFacts {
    std::string description;
    bool usb = false;
    bool uart = false;
};

TtyFacts DescribeTty(const DeviceTree& tree, const std::string& name)
{
    TtyFacts facts;
    const fs::path sysRoot = Canonical(tree.sys);
    const fs::path classDir = fs::path(tree.sys) / "class" / "tty" / name;
    // The tty's device, then up the chain of parents to the USB device that carries it.
    for (fs::path at = Canonical(classDir / "device");
         !at.empty() && !sysRoot.empty() && IsUnder(at, sysRoot) && at != sysRoot; at = at.parent_path()) {
        if (!Exists(at / "idVendor")) continue;
        facts.usb = true;
        std::string text =
            UsbDescription(Attribute(at / "manufacturer"), Attribute(at / "product"),
                           Attribute(at / "serial"), Attribute(at / "idVendor"), Attribute(at / "idProduct"));
        facts.description = text;
        return facts;
    }
    const std::string type = Attribute(classDir / "type");
    facts.uart = !type.empty() && type != "0";
    if (name.rfind("ttyS", 0) == 0)
        facts.description = facts.uart ? "built-in serial port" : "serial port with no UART";
    else if (name.rfind("ttyACM", 0) == 0)
        facts.description = "USB modem";
    else
        facts.description = "serial device";
    return facts;
}

// Pseudo-terminal slaves have the character-device majors 136 to 143.
bool IsPseudoTerminal(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136
           && major(st.st_rdev) <= 143;
}

// What a device at `path` is, and whether it is a USB adapter.
TtyFacts DescribePath(const DeviceTree& tree, const fs::path& path)
{
    const fs::path real = Canonical(path);
    if (IsPseudoTerminal(real)) return {"pseudo-terminal", false, false};
    const fs::path devRoot = Canonical(tree.dev);
    struct stat st {};
    const bool device = ::stat(real.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    if ((!devRoot.empty() && IsUnder(real, devRoot) && real.parent_path() == devRoot) || device)
        return DescribeTty(tree, real.filename().string());
    return {"not a device", false, false};
}

// Pseudo-terminals are never reported held: the far end keeps one open as a matter of course
// (the simulator does), which keeps nobody else out.
bool MayBeHeld(const SerialDevice& d) { return d.problem.empty() && !IsPseudoTerminal(d.node); }

SerialDevice Device(int number, const fs::path& path, const fs::path& node, const TtyFacts& facts,
                    const std::string& description)
{
    const fs::path folder = path.parent_path();
    const bool stable = folder.filename() == "by-id" && folder.parent_path().filename() == "serial";
    SerialDevice d{number, {}, path.string(), node.string(), description, {}, {}, facts.usb, stable};
    if (std::string reason = DevicePermissionProblem(d.path); !reason.empty()) {
        d.problem = std::move(reason);
        d.problemInShort = "no permission";
    }
    return d;
}

// devices/comN names in the range the dialog takes, with their numbers.
std::vector<std::pair<int, fs::path>> ComLinks(const std::string& devicesFolder)
{
    std::vector<std::pair<int, fs::path>> links;
    for (const std::string& name : EntryNames(devicesFolder)) {
        const int n = NumberAfter(name, "com");
        if (n >= 1 && n <= kHighestComNumber) links.emplace_back(n, fs::path(devicesFolder) / name);
    }
    return links;
}

} // namespace

DeviceTree DeviceTree::System()
{
    DeviceTree tree{ComLinksFolder(), "/dev", "/sys"};
    const char* variable = GetProgramIdentity().deviceTreeVariable;
    if (const char* fake = *variable ? std::getenv(variable) : nullptr; fake && *fake) {
        tree.dev = std::string(fake) + "/dev";
        tree.sys = std::string(fake) + "/sys";
    }
    return tree;
}

std::vector<SerialDevice> ScanSerialDevices(const DeviceTree& tree)
{
    // Every name found for a device, by the device itself.
    struct Names {
        std::vector<std::pair<int, fs::path>> links; // com links leading here, by number
        std::vector<fs::path> stable;                // by-id names, sorted
        int mapNumber = 0;                           // its number in the default map, if free
        fs::path node;                               // its node in the device folder
        TtyFacts facts;
        bool mapped = false; // a node of the default map's kinds
    };
    std::map<fs::path, Names> devices;
    std::set<int> linkedNumbers;

    for (const auto& [number, link] : ComLinks(tree.devices)) {
        linkedNumbers.insert(number); // a link takes its number from the map even when dangling
        if (!Exists(link)) continue;
        devices[Canonical(link)].links.emplace_back(number, ShownTarget(link));
    }

    const fs::path byId = fs::path(tree.dev) / "serial" / "by-id";
    for (const std::string& name : EntryNames(byId.string())) {
        const fs::path real = Canonical(byId / name);
        if (!real.empty()) devices[real].stable.push_back(byId / name);
    }

    const std::vector<std::string> nodes = EntryNames(tree.dev);
    for (const ComDeviceRange& range : kComDeviceRanges) {
        const std::string prefix = NodePrefix(range);
        for (const std::string& name : nodes) {
            const int index = NumberAfter(name, prefix);
            if (index < 0) continue;
            const TtyFacts facts = DescribeTty(tree, name);
            if (prefix == "ttyS" && !facts.uart) continue;
            const fs::path path = fs::path(tree.dev) / name;
            Names& names = devices[Canonical(path)];
            const int number = index <= range.last - range.first ? range.first + index : 0;
            names.mapNumber = linkedNumbers.count(number) ? 0 : number;
            names.node = path;
            names.facts = facts;
            names.mapped = true;
        }
    }

    std::vector<SerialDevice> numbered, others;
    for (const auto& [real, names] : devices) {
        if (real.empty()) continue;
        SerialDevice d;
        if (!names.links.empty()) {
            const auto& [number, target] = names.links.front();
            const TtyFacts facts = DescribePath(tree, target);
            d = Device(number, target, real, facts, facts.description);
            for (size_t i = 1; i < names.links.size(); ++i) d.otherNumbers.push_back(names.links[i].first);
        } else if (!names.stable.empty()) {
            const TtyFacts facts = DescribePath(tree, names.stable.front());
            d = Device(0, names.stable.front(), real, facts,
                       facts.description + " (" + ForeignField(real.filename().string()) + ")");
        } else if (names.mapped) {
            d = Device(names.mapNumber, names.node, real, names.facts, names.facts.description);
        } else {
            continue; // a by-id name or link that led nowhere listed
        }
        if (names.mapNumber && names.mapNumber != d.comNumber) d.otherNumbers.push_back(names.mapNumber);
        std::sort(d.otherNumbers.begin(), d.otherNumbers.end());
        (d.comNumber ? numbered : others).push_back(std::move(d));
    }

    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const SerialDevice& a, const SerialDevice& b) { return a.comNumber < b.comNumber; });
    std::stable_sort(others.begin(), others.end(),
                     [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
    numbered.insert(numbered.end(), std::make_move_iterator(others.begin()),
                    std::make_move_iterator(others.end()));
    return numbered;
}

void AddDeviceHolders(std::vector<SerialDevice>& devices)
{
    std::vector<std::string> paths;
    std::vector<size_t> rows;
    for (size_t i = 0; i < devices.size(); ++i)
        if (MayBeHeld(devices[i])) paths.push_back(devices[i].path), rows.push_back(i);
    if (paths.empty()) return;
    const std::vector<std::string> holders = DeviceHolders(paths);
    const std::string self = "process " + std::to_string(::getpid()) + " ";
    for (size_t k = 0; k < rows.size(); ++k) {
        const std::string& holder = holders[k];
        // The panel's own connection is closed before the chosen port opens.
        if (holder.empty() || holder.rfind(self, 0) == 0) continue;
        SerialDevice& d = devices[rows[k]];
        d.problem = "Another program holds " + ForeignField(d.path, kWholeText) + ": " + holder + ".";
        d.problemInShort = "in use by " + holder;
    }
}

std::vector<std::string> DeviceFoldersToWatch(const DeviceTree& tree)
{
    std::set<std::string> folders{tree.devices, tree.dev, tree.dev + "/serial/by-id"};
    for (const auto& link : ComLinks(tree.devices))
        for (const std::string& folder : FoldersAlongLinks(link.second.string())) folders.insert(folder);
    return {folders.begin(), folders.end()};
}

int FirstFreeComNumber(const std::string& devicesFolder)
{
    for (int n = kLastMappedComNumber + 1; n <= kHighestComNumber; ++n) {
        struct stat st {};
        if (::lstat((devicesFolder + "/com" + std::to_string(n)).c_str(), &st) != 0) return n;
    }
    return 0;
}

int LinkComNumber(const std::string& devicesFolder, int number, const std::string& target)
{
    std::error_code ec;
    fs::create_directories(devicesFolder, ec);
    if (ec) return ec.value();
    const std::string link = devicesFolder + "/com" + std::to_string(number);
    return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : errno;
}
