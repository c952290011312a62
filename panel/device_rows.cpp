// Device rows and notes of the port setup dialog.
#include "device_rows.h"

#include "foreign_text.h"

DeviceRow RowOf(const SerialDevice& d)
{
    DeviceRow row;
    // A comNumber of zero means no com number leads to the device yet, shown as "new".
    row.number = d.comNumber ? "com" + std::to_string(d.comNumber) : "new";
    row.what = d.description;
    if (!d.otherNumbers.empty()) {
        row.what += "; also";
        // Only the first number gets a leading space, later ones a comma: otherNumbers {3, 9}
        // gives "; also com3, com9".
        for (size_t i = 0; i < d.otherNumbers.size(); ++i)
            row.what += (i ? ", com" : " com") + std::to_string(d.otherNumbers[i]);
    }
    if (!d.problemInShort.empty()) row.what += "; " + d.problemInShort;
    row.path = ForeignField(d.path);
    return row;
}

std::string ListEntry(const DeviceRow& row) { return row.number + "\t" + row.what + "\t" + row.path; }

std::string NoteFor(const SerialDevice& d, const std::string& action)
{
    // Unlike the row's path cell, the note passes kWholeText to ForeignField.
    std::string note = ForeignField(d.path, kWholeText) + "\n" + d.description;
    // A given action replaces the problem text; with both empty the note has just two lines.
    const std::string& more = action.empty() ? d.problem : action;
    if (!more.empty()) note += "\n" + more;
    return note;
}
