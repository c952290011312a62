// The order of sorted list boxes, on both builds and in every program that lists services as
// the panel does: entries compare by this key, bytewise; entries of equal key keep their order
// of arrival.
#pragma once

#include <string>
#include <string_view>

std::string ListSortKey(std::string_view text);
