/*
 * Builds a command's --help text from its table of options. Words splits text on spaces and
 * newlines, WrapParagraph greedily fills lines up to a width, and WrapWords runs it once per
 * "\n\n" paragraph. UsageLines glues each bracketed option into one unbreakable word before
 * wrapping it under "usage: command ". HelpText joins usage, summary, details and one entry per
 * option, the command's own rows first and then the standard help and version rows; nothing here
 * keeps state between calls.
 */
#include "platform/command_help.h"

#include <algorithm>
#include <vector>

namespace tarnbrook {
namespace {

// Wrapped lines stay within this many characters unless a single word is longer.
constexpr std::size_t kWidth = 79;
// Where explanations start: short options fit before it on the same line.
constexpr std::size_t kExplanationColumn = 24;

constexpr CommandOption kStandardOptions[] = {
    {"-h, --help", "", "print this help and exit", ""},
    {"--version", "", "print the version and exit", ""},
};

// A run of spaces and newlines counts as one break, so leading, trailing or doubled separators
// give no empty words: "a  b\n" yields {"a", "b"}.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < text.size()) {
        if (text[start] == ' ' || text[start] == '\n') {
            ++start;
            continue;
        }
        const std::size_t end = std::min(text.find_first_of(" \n", start), text.size());
        words.push_back(text.substr(start, end - start));
        start = end;
    }
    return words;
}

// The words after indent, broken before the line would pass width.
std::string WrapParagraph(std::string_view text, std::size_t width, std::string_view indent,
                          std::string_view firstIndent) {
    std::string out;
    std::string line(firstIndent);
    bool lineHasWord = false;
    for (const std::string_view word : Words(text)) {
        // A word that would pass width starts a new line only when the line already holds a word,
        // so a word longer than width stays whole on its own line. Width counts the indent too:
        // with width 10, line "ab cd" (5) and word "efghi" (5), 5+1+5 = 11 > 10 emits "ab cd".
        if (lineHasWord && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = indent;
            lineHasWord = false;
        }
        if (lineHasWord) line += ' ';
        line += word;
        lineHasWord = true;
    }
    // Text without words gives an empty string, not even the first indent.
    if (lineHasWord) out += line + "\n";
    return out;
}

}  // namespace

std::span<const CommandOption> StandardOptions() {
    return kStandardOptions;
}

std::string OptionWithValue(const CommandOption& option) {
    std::string text(option.name);
    if (!option.value.empty()) text += " " + std::string(option.value);
    return text;
}

std::string ExplanationWithDefault(const CommandOption& option) {
    std::string text(option.explanation);
    if (!option.byDefault.empty()) text += " (default: " + std::string(option.byDefault) + ")";
    return text;
}

// The condition is <= so that text ending in "\n\n" still gets its last, empty paragraph. After
// the last paragraph end equals size, so start = end+2 passes the end and the loop stops; empty
// text gives "".
std::string WrapWords(std::string_view text, std::size_t width, std::string_view indent) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find("\n\n", start), text.size());
        // Each wrapped paragraph already ends in a newline, so this one leaves a blank line
        // between paragraphs.
        if (!out.empty()) out += "\n";
        out += WrapParagraph(text.substr(start, end - start), width, indent, indent);
        start = end + 2;
    }
    return out;
}

std::string UsageLines(const CommandDescription& command) {
    std::string words;
    for (const CommandOption& option : command.options) {
        if (!words.empty()) words += ' ';
        words += "[" + OptionWithValue(option) + "]";
    }
    if (!command.operands.empty())
        words += (words.empty() ? "" : " ") + std::string(command.operands);
    const std::string first = "usage: " + std::string(command.command) + " ";
    // Placeholders are one word each: "[--port N]" is never broken.
    std::string glued = words;
    // Each space not right after ']' becomes the unit separator 0x1f, so WrapParagraph sees
    // "[--port N]" as one word. In "[--port N] [TEXT]" only the space after "--port" is replaced,
    // and the spaces between bracketed items stay breakable.
    for (std::size_t at = glued.find(' '); at != std::string::npos; at = glued.find(' ', at + 1)) {
        if (at > 0 && glued[at - 1] != ']') glued[at] = '\x1f';
    }
    // Later lines are indented by the length of "usage: command ", so wrapped options line up
    // under the first one.
    std::string out = WrapParagraph(glued, kWidth, std::string(first.size(), ' '), first);
    // With no options and no operands WrapParagraph gives nothing, so the usage is the bare
    // command without a trailing space.
    if (words.empty()) out = "usage: " + std::string(command.command) + "\n";
    // Puts the glued spaces back once the lines are broken.
    std::replace(out.begin(), out.end(), '\x1f', ' ');
    return out;
}

std::string HelpText(const CommandDescription& command) {
    std::string out = UsageLines(command) + "\n" + WrapWords(command.summary, kWidth);
    if (!command.details.empty()) out += "\n" + WrapWords(command.details, kWidth);
    out += "\noptions:\n";
    const std::string indent(kExplanationColumn, ' ');
    auto entry = [&](const CommandOption& option) {
        std::string head = "  " + OptionWithValue(option);
        const std::string explanation = ExplanationWithDefault(option);
        // A head of at most 22 characters shares its line with the explanation, padded to column
        // 24: "  --port N" (10 characters) gets 14 spaces. A longer head gets a line of its own,
        // and the explanation starts below it at the same column.
        if (head.size() + 2 <= kExplanationColumn) {
            head.resize(kExplanationColumn, ' ');
            out += WrapParagraph(explanation, kWidth, indent, head);
        } else {
            out += head + "\n" + WrapParagraph(explanation, kWidth, indent, indent);
        }
    };
    for (const CommandOption& option : command.options) entry(option);
    // The standard help and version rows always come after the command's own.
    for (const CommandOption& option : StandardOptions()) entry(option);
    return out;
}

}  // namespace tarnbrook
