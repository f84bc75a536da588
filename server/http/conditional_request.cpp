/*
 * Decides the outcome of conditional HTTP requests and makes the entity tags compared against
 * them. ParseHttpDate reads three date forms through DateReader, which walks the text left to
 * right and keeps the first failure, so each step can run unchecked and only the end result is
 * tested. ToTime then validates the fields and turns them into seconds since 1970.
 * DecideConditional uses NoneMatchListMatches and ParseHttpDate to pick 304, a full answer, or a
 * full answer without the Range. FileTag, ContentTag and ListingTag build quoted tags from hex
 * numbers, the last two hashing bytes with Fnv1a.
 */
#include "server/http/conditional_request.h"

#include <array>
#include <cstdio>

#include "platform/ascii.h"

namespace tarnbrook {
namespace {

constexpr std::array<std::string_view, 7> kShortDays{"Mon", "Tue", "Wed", "Thu",
                                                     "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                    "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    // January and February count as the last months of the year before, so the year runs from
    // March and its leap day falls at its end.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years, where plain division would round toward zero and put them in
    // the wrong 400-year era.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Day of the March-based year: the 153/5 step yields months of 31, 30, 31, 30, 31 days in
    // turn, so March 1 is 0 and January 1 is 306.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01 the year becomes 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080,
    // and 4 × 146097 + 135080 is 719468, so the result is 0.
    return era * 146097 + dayOfEra - 719468;
}

int DaysInMonth(std::int64_t year, int month) {
    constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // ToTime checks the month before calling, so the index here stays within 0 to 11.
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Reads a date text from left to right; every step fails once one has.
class DateReader {
  public:
    explicit DateReader(std::string_view text) : rest_(text) {}

    bool Ok() const { return ok_; }
    // True only when nothing failed and every character was consumed.
    bool AtEnd() const { return ok_ && rest_.empty(); }
    // Never true after a failure, so an Expect that follows one keeps the reader failed.
    bool Peek(char c) const { return ok_ && !rest_.empty() && rest_.front() == c; }

    void Expect(char c) {
        if (Peek(c)) {
            rest_.remove_prefix(1);
        } else {
            ok_ = false;
        }
    }
    // Takes the run of ASCII letters at the front; an empty run fails the reader but still returns
    // the empty word.
    std::string_view Word() {
        std::size_t n = 0;
        while (n < rest_.size() && IsAsciiLetter(rest_[n])) ++n;
        if (n == 0) ok_ = false;
        const std::string_view word = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return word;
    }
    // Between minDigits and maxDigits decimal digits.
    int Number(std::size_t minDigits, std::size_t maxDigits) {
        std::size_t n = 0;
        int value = 0;
        // Stops at maxDigits even if more digits follow; the leftover digits then fail the next
        // Expect or the final AtEnd.
        while (n < maxDigits && n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9') {
            value = value * 10 + (rest_[n] - '0');
            ++n;
        }
        if (n < minDigits) ok_ = false;
        rest_.remove_prefix(n);
        return value;
    }
    int Month() {
        const std::string_view word = Word();
        for (std::size_t i = 0; i < kMonths.size(); ++i) {
            // Names match in any letter case; "Jan" gives 1.
            if (EqualsIgnoringCase(word, kMonths[i])) return static_cast<int>(i) + 1;
        }
        ok_ = false;
        return 0;
    }

  private:
    static bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

    std::string_view rest_;
    bool ok_ = true;
};

template <std::size_t N>
bool IsOneOf(std::string_view word, const std::array<std::string_view, N>& names) {
    for (const std::string_view name : names) {
        if (EqualsIgnoringCase(word, name)) return true;
    }
    return false;
}

// Fields as read from the text, unchecked until ToTime.
struct DateParts {
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

void ReadTime(DateReader& reader, DateParts& parts) {
    // Each of hours, minutes and seconds takes exactly two digits.
    parts.hour = reader.Number(2, 2);
    reader.Expect(':');
    parts.minute = reader.Number(2, 2);
    reader.Expect(':');
    parts.second = reader.Number(2, 2);
}

std::optional<std::time_t> ToTime(const DateParts& p) {
    // The month is tested before DaysInMonth uses it; a second of 60 passes and adds up to the
    // first second of the next minute.
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > DaysInMonth(p.year, p.month) ||
        p.hour > 23 || p.minute > 59 || p.second > 60) {
        return std::nullopt;
    }
    // Seconds since 1970 in UTC; no local time zone enters, since every accepted form is GMT.
    const std::int64_t seconds =
        DaysFromCivil(p.year, p.month, p.day) * 86400 + p.hour * 3600 + p.minute * 60 + p.second;
    return static_cast<std::time_t>(seconds);
}

// One entity tag at the start of text ("W/" and the quoted part); text moves
// past it. Nothing when text does not start with a well-formed tag.
std::optional<std::string_view> TakeEntityTag(std::string_view& text) {
    // For `W/"a", "b"` the quote sits at 2 and closes at 4, so the tag is `W/"a"` and text is left
    // as `, "b"`.
    std::size_t start = text.starts_with("W/") ? 2 : 0;
    if (start >= text.size() || text[start] != '"') return std::nullopt;
    const std::size_t close = text.find('"', start + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view tag = text.substr(0, close + 1);
    text.remove_prefix(close + 1);
    return tag;
}

// The quoted part of a tag: what the weak comparison compares.
std::string_view Opaque(std::string_view tag) {
    return tag.starts_with("W/") ? tag.substr(2) : tag;
}

bool IsStrongTag(std::string_view tag) {
    // A weak tag begins with W, so it fails the first test.
    return tag.size() >= 2 && tag.front() == '"' && tag.back() == '"';
}

std::string Hex(std::uint64_t value) {
    // Sixteen hex digits and the terminating zero, the most a 64-bit value needs.
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// FNV-1a: a fast 64-bit hash; tags only have to tell versions apart.
std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = 14695981039346656037ULL) {
    for (const char c : bytes) {
        // Each byte is mixed in by XOR and then multiplied; passing an earlier result as the start
        // continues the hash over more bytes.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    // Blanks around the text are trimmed; the day name comes first, and a comma right after it
    // marks one of the two GMT forms rather than asctime.
    DateReader reader(TrimBlanks(text));
    const std::string_view dayName = reader.Word();
    DateParts parts;
    if (reader.Peek(',')) {
        reader.Expect(',');
        reader.Expect(' ');
        // One or two digits, so a day written as 6 is taken as well as 06.
        parts.day = reader.Number(1, 2);
        if (reader.Peek('-')) {
            // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT".
            if (!IsOneOf(dayName, kLongDays)) return std::nullopt;
            reader.Expect('-');
            parts.month = reader.Month();
            reader.Expect('-');
            const int year = reader.Number(2, 2);
            // Years 00 to 69 mean 2000 to 2069 and 70 to 99 mean 1970 to 1999: "94" gives 1994.
            parts.year = year < 70 ? 2000 + year : 1900 + year;
        } else {
            // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
            if (!IsOneOf(dayName, kShortDays)) return std::nullopt;
            reader.Expect(' ');
            parts.month = reader.Month();
            reader.Expect(' ');
            parts.year = reader.Number(4, 4);
        }
        reader.Expect(' ');
        ReadTime(reader, parts);
        reader.Expect(' ');
        // Compared as written, so only capital GMT is accepted.
        if (reader.Word() != "GMT") return std::nullopt;
    } else {
        // asctime: "Sun Nov  6 08:49:37 1994".
        if (!IsOneOf(dayName, kShortDays)) return std::nullopt;
        reader.Expect(' ');
        parts.month = reader.Month();
        reader.Expect(' ');
        // asctime pads a one-digit day with a space: " 6" takes this branch and reads one digit,
        // "16" reads two.
        if (reader.Peek(' ')) {
            reader.Expect(' ');
            parts.day = reader.Number(1, 1);
        } else {
            parts.day = reader.Number(2, 2);
        }
        reader.Expect(' ');
        ReadTime(reader, parts);
        reader.Expect(' ');
        parts.year = reader.Number(4, 4);
    }
    // Leftover text, or any failure on the way, rejects the date.
    if (!reader.AtEnd()) return std::nullopt;
    return ToTime(parts);
}

bool NoneMatchListMatches(std::string_view list, std::string_view etag) {
    list = TrimBlanks(list);
    // A star counts only as the whole list, not as one member among tags.
    if (list == "*") return true;
    // A resource without a tag matches no listed tag.
    if (etag.empty()) return false;
    for (;;) {
        // Members are separated by commas and optional blanks; empty ones are allowed.
        while (!list.empty() &&
               (list.front() == ',' || list.front() == ' ' || list.front() == '\t'))
            list.remove_prefix(1);
        if (list.empty()) return false;
        const auto tag = TakeEntityTag(list);
        // A list that stops making sense matches nothing: the full answer is safe.
        if (!tag) return false;
        // Weak comparison: with `W/"a"` in the list and our tag `"a"`, they match.
        if (Opaque(*tag) == Opaque(etag)) return true;
    }
}

ConditionalOutcome DecideConditional(std::string_view method, const RequestConditions& conditions,
                                     const Validators& validators, bool hasRange) {
    // Only GET and HEAD can be answered with 304; other methods go straight to the If-Range step.
    if (method == "GET" || method == "HEAD") {
        // When If-None-Match is present, If-Modified-Since is not consulted at all.
        if (conditions.ifNoneMatch) {
            if (NoneMatchListMatches(*conditions.ifNoneMatch, validators.etag))
                return ConditionalOutcome::NotModified;
        } else if (conditions.ifModifiedSince && validators.lastModified) {
            // An unreadable date is ignored.
            const auto since = ParseHttpDate(*conditions.ifModifiedSince);
            // Not modified when our whole-second time is no later than the visitor's date.
            if (since && *validators.lastModified <= *since) return ConditionalOutcome::NotModified;
        }
    }
    // Without a Range or without If-Range, the request is answered as asked.
    if (!hasRange || !conditions.ifRange) return ConditionalOutcome::Full;
    // A part goes out only when it is certainly a part of the visitor's version.
    const std::string_view ifRange = TrimBlanks(*conditions.ifRange);
    // A weak tag can never let a part go out.
    if (ifRange.starts_with("W/")) return ConditionalOutcome::IgnoreRange;
    if (ifRange.starts_with('"')) {
        // Strong comparison: the texts must be equal and our own tag must be strong, so a weak tag
        // of ours drops the Range.
        return IsStrongTag(validators.etag) && ifRange == validators.etag
                   ? ConditionalOutcome::Full
                   : ConditionalOutcome::IgnoreRange;
    }
    // Anything else is read as a date that must equal Last-Modified to the second; an unreadable
    // date or none kept drops the Range.
    const auto date = ParseHttpDate(ifRange);
    return date && validators.lastModified && *date == *validators.lastModified
               ? ConditionalOutcome::Full
               : ConditionalOutcome::IgnoreRange;
}

std::optional<std::time_t> StrongModifiedTime(std::time_t modified, std::time_t now) {
    // With modified 100 and now 100 the result is empty; with now 101 it is 100.
    if (modified >= now) return std::nullopt;
    return modified;
}

std::string FileTag(std::uint64_t inode, std::uint64_t size, std::int64_t modifiedNanoseconds) {
    // A negative nanosecond count is printed as its unsigned bit pattern.
    return '"' + Hex(inode) + '-' + Hex(size) + '-' +
           Hex(static_cast<std::uint64_t>(modifiedNanoseconds)) + '"';
}

std::string ContentTag(std::string_view bytes) {
    // The byte count stands beside the hash in the tag.
    return '"' + Hex(Fnv1a(bytes)) + '-' + Hex(bytes.size()) + '"';
}

std::string ListingTag(std::uint64_t pagesStamp, std::uint64_t generation, std::string_view folder,
                       std::string_view urlPath) {
    // The zero byte cannot occur in a path: "a" + "b/" never meets "ab" + "/".
    const std::uint64_t place = Fnv1a(urlPath, Fnv1a(std::string_view("\0", 1), Fnv1a(folder)));
    return "\"L" + Hex(pagesStamp) + '-' + Hex(generation) + '-' + Hex(place) + '"';
}

}  // namespace tarnbrook
