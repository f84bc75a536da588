// Settings files are edited by hand; whatever they hold, reading gives clean
// keys and one-line values, fileshare.ini written back reads the same, and
// the MIME table hands out only single-word types.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/mime_types.h"
#include "platform/settings_text.h"
#include "server/server_settings.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace tarnbrook;
using fuzz::Require;

// Both constants only seed DefaultServerSettings, so the first read and the reread of
// fileshare.ini start from identical defaults.
constexpr std::string_view kSiteAddress = "http://tarnbrook.example";
constexpr std::string_view kProgramFolder = "/opt/tarnbrook/";

// Checks CR as well as LF; a port or folder holding either is left out of the round trip in
// CheckFileshareIni.
bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Every line parsed from the raw fuzz bytes is checked, so keys must come out without "=",
// upper-case letters or LF, and values without LF, whatever the input holds.
void CheckLines(std::string_view text) {
    for (const SettingsLine& line : ParseSettingsLines(text)) {
        Require(line.key.find('=') == std::string::npos, "a key holds no \"=\"", line.key);
        Require(line.key.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos,
                "a key is lower case", line.key);
        Require(line.key.find('\n') == std::string::npos, "a key holds no LF", line.key);
        Require(line.value.find('\n') == std::string::npos, "a value holds no LF", line.value);
    }
}

// Compares in lower case, so any letter case of the two words, e.g. "TrUe", counts and skips the
// numeric checks.
bool IsTrueOrFalse(std::string_view text) {
    auto lower = std::string(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower == "true" || lower == "false";
}

void CheckBoolean(std::string_view text) {
    // An empty optional means the text was not taken as a boolean; only a taken value that is not
    // a true/false word must be a number.
    const auto value = ParseSettingsBoolean(text);
    if (!value || IsTrueOrFalse(text)) return;
    // A number: true exactly when some digit is not zero.
    Require(text.find_first_of("0123456789") != std::string_view::npos,
            "a boolean other than True/False is a number", text);
    // Worked case: "007" holds the digit 7 and so must read true; "000" holds only zeros and must
    // read false.
    Require(*value == (text.find_first_of("123456789") != std::string_view::npos),
            "a number is true exactly when it is not zero", text);
}

void CheckFileshareIni(std::string_view text) {
    const std::string folder(kProgramFolder);
    // Defaults go in first and the file text is applied over them; the next check requires that an
    // empty Port or SharedRoot never results.
    ServerSettings read = DefaultServerSettings(folder, kSiteAddress);
    ApplyFileshareIni(read, text, folder);
    Require(!read.Port.empty() && !read.SharedRoot.empty(), "empty values take the defaults", text);
    if (HasLineBreak(read.Port) || HasLineBreak(read.SharedRoot)) return;
    ServerSettings reread = DefaultServerSettings(folder, kSiteAddress);
    // Round trip: the settings written by FormatFileshareIni, read again over fresh defaults, must
    // give the same port and folder.
    ApplyFileshareIni(reread, FormatFileshareIni(read), folder);
    Require(reread.Port == read.Port, "the written port reads back", read.Port);
    Require(reread.SharedRoot == read.SharedRoot, "the written folder reads back", read.SharedRoot);
}

// Every blank-separated word of the text is tried as an extension.
void CheckMimeTypes(std::string_view text) {
    // Each word of the input is looked up in the table parsed from that same input, so many
    // lookups hit entries the text itself defines.
    const MimeTypes types = MimeTypes::Parse(text);
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    // start is the first non-blank byte of a word; for the last word end is npos, so substr takes
    // the rest and the loop breaks after checking it.
    for (std::size_t start = text.find_first_not_of(kBlanks); start != std::string_view::npos;) {
        const std::size_t end = text.find_first_of(kBlanks, start);
        const std::string_view word = text.substr(start, end - start);
        const std::string type = types.Lookup(word);
        Require(type.find_first_of(kBlanks) == std::string::npos, "a type is one word", type);
        Require(type.find('#') == std::string::npos, "a type holds no comment", type);
        // An empty result is allowed for a word with no entry; a non-empty type must occur
        // somewhere in the text as a substring.
        Require(type.empty() || text.find(type) != std::string_view::npos,
                "a type comes from the text", type);
        if (end == std::string_view::npos) break;
        start = text.find_first_not_of(kBlanks, end);
    }
}

}  // namespace

// All four checks run on the same bytes, so one input exercises the line parser, the boolean
// parser, the fileshare.ini round trip and the MIME table.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    CheckLines(text);
    CheckBoolean(text);
    CheckFileshareIni(text);
    CheckMimeTypes(text);
    return 0;
}
