// The order of a modern listing, read from its query
// ("?sort=name|size|date&order=asc|desc"), and the sort it stands for.
#pragma once

#include <string>
#include <string_view>

#include "pages/listing.h"

namespace tarnbrook {

struct ListingOrder {
    enum class Key { Name, Size, Date };
    Key key = Key::Name;
    bool descending = false;
    bool operator==(const ListingOrder&) const = default;
};

// The order a query asks for; missing or unknown values keep the default
// (name, ascending). Other fields of the query are ignored.
ListingOrder ParseListingOrder(std::string_view rawQuery);

// "?sort=size&order=desc": the query that asks for order.
std::string ListingOrderQuery(ListingOrder order);

// Folders stay before files whatever the order; within each group the key
// decides, and entries equal on it keep the case-blind name order. Folders
// have no size: sorting by size keeps them by name (in the asked direction).
void SortModernListing(FolderListing& listing, ListingOrder order);

}  // namespace tarnbrook
