// The key that orders sorted lists: case-insensitive.
#include "list_order.h"

std::string ListSortKey(std::string_view text)
{
    std::string key(text);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}
