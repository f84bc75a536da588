/*
 * Reads the sort key and direction from a raw query, writes them back as a query, and sorts a
 * folder listing by them. ParseListingOrder walks the '&'-separated fields and matches names and
 * values without regard to ASCII case. SortModernListing must run SortListing first, because
 * SortGroup relies on each group already being in name order: for the name key it only reverses,
 * and for size or date it uses a stable sort so that ties keep that name order.
 */
#include "pages/modern_listing_order.h"

#include <algorithm>
#include <tuple>

namespace tarnbrook {

namespace {

// Folds only 'A' to 'Z'; other bytes must match exactly, and the four-iterator std::equal returns
// false when the lengths differ, so "sorts" never matches "sort".
bool EqualsFolded(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Returns a tuple of references into entry, compared field by field from year down to second, so
// an earlier time compares smaller; it must not outlive entry.
auto DateKey(const ListingEntry& entry) {
    const std::tm& t = entry.modified;
    return std::tie(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// Sorts one group already in name order, keeping that order among equals.
void SortGroup(std::vector<ListingEntry>& group, ListingOrder order, bool folders) {
    // Folders have no size, so a size sort of folders falls back to the name order.
    const bool byName =
        order.key == ListingOrder::Key::Name || (folders && order.key == ListingOrder::Key::Size);
    if (byName) {
        // A name-ordered group reversed is the descending name order, with no further comparison
        // needed.
        if (order.descending) std::reverse(group.begin(), group.end());
        return;
    }
    // Descending swaps the arguments instead of negating the result, which keeps a strict weak
    // ordering: equal keys stay equal, so for sizes 9, 5, 5 descending the two 5s keep their name
    // order.
    const auto before = [&](const ListingEntry& a, const ListingEntry& b) {
        const ListingEntry& x = order.descending ? b : a;
        const ListingEntry& y = order.descending ? a : b;
        return order.key == ListingOrder::Key::Size ? x.size < y.size : DateKey(x) < DateKey(y);
    };
    std::stable_sort(group.begin(), group.end(), before);
}

}  // namespace

ListingOrder ParseListingOrder(std::string_view rawQuery) {
    ListingOrder order;
    // Fields without '=' (including empty ones from "&&") are skipped, values are not
    // percent-decoded, and a later field overrides an earlier one: "sort=size&sort=date" gives
    // date.
    while (!rawQuery.empty()) {
        const std::size_t amp = rawQuery.find('&');
        const std::string_view field = rawQuery.substr(0, amp);
        rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
        const std::size_t eq = field.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = field.substr(0, eq);
        const std::string_view value = field.substr(eq + 1);
        if (EqualsFolded(name, "sort")) {
            if (EqualsFolded(value, "name")) order.key = ListingOrder::Key::Name;
            if (EqualsFolded(value, "size")) order.key = ListingOrder::Key::Size;
            if (EqualsFolded(value, "date")) order.key = ListingOrder::Key::Date;
        } else if (EqualsFolded(name, "order")) {
            if (EqualsFolded(value, "asc")) order.descending = false;
            if (EqualsFolded(value, "desc")) order.descending = true;
        }
    }
    return order;
}

// Both fields are always written, so ParseListingOrder of the result gives back the same order.
std::string ListingOrderQuery(ListingOrder order) {
    std::string query = "?sort=";
    switch (order.key) {
        case ListingOrder::Key::Name:
            query += "name";
            break;
        case ListingOrder::Key::Size:
            query += "size";
            break;
        case ListingOrder::Key::Date:
            query += "date";
            break;
    }
    query += order.descending ? "&order=desc" : "&order=asc";
    return query;
}

void SortModernListing(FolderListing& listing, ListingOrder order) {
    SortListing(listing);
    SortGroup(listing.folders, order, true);
    SortGroup(listing.files, order, false);
}

}  // namespace tarnbrook
