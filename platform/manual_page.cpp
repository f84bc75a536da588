/*
 * Writes a roff manual page for section 1 from the same option tables the --help text uses.
 * RoffText escapes text so that roff prints it literally, and Paragraphs turns "\n\n" breaks into
 * .PP. ManualPageText emits the header, NAME, SYNOPSIS with one line per form, DESCRIPTION, and
 * OPTIONS with a subsection per form plus one for help and version. It ends with FILES and SEE
 * ALSO when those are given.
 */
#include "platform/manual_page.h"

#include <algorithm>

#include "platform/command_help.h"

namespace tarnbrook {
namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only ASCII lower-case letters are raised; every other byte passes unchanged, whatever
        // the locale.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Paragraphs ("\n\n") become .PP breaks; the words flow as roff fills them.
std::string Paragraphs(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    // Unlike WrapWords this loop stops at the end, so empty text gives nothing and a trailing
    // "\n\n" adds no empty paragraph.
    while (start < text.size()) {
        const std::size_t end = std::min(text.find("\n\n", start), text.size());
        if (!out.empty()) out += ".PP\n";
        out += RoffText(text.substr(start, end - start)) + "\n";
        start = end + 2;
    }
    return out;
}

// "--port N" as bold name and italic placeholder.
std::string OptionHead(const CommandOption& option) {
    std::string head = "\\fB" + RoffText(option.name) + "\\fR";
    if (!option.value.empty()) head += " \\fI" + RoffText(option.value) + "\\fR";
    return head;
}

std::string Synopsis(const CommandDescription& form) {
    std::string line = "\\fB" + RoffText(form.command) + "\\fR";
    for (const CommandOption& option : form.options) line += " [" + OptionHead(option) + "]";
    if (!form.operands.empty()) line += " " + RoffText(form.operands);
    return line + "\n";
}

}  // namespace

std::string RoffText(std::string_view text) {
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        // A '.' or '\'' at the start of a line would be read as a roff request, so the zero-width
        // \& goes before it.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\') {
            // \e prints a backslash, and \- keeps option dashes as minus signs rather than
            // hyphens.
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        lineStart = c == '\n';
    }
    return out;
}

std::string ManualPageText(const ManualPage& page) {
    // .TH gets the upper-cased name, section 1, an empty date, "name version" and the manual's
    // title.
    std::string out = ".TH " + Upper(page.name) + " 1 \"\" \"" + std::string(page.name) + " " +
                      std::string(page.version) + "\" \"User Commands\"\n";
    // Options and paths are not hyphenated, and lines are not stretched.
    out += ".nh\n.ad l\n";
    out += ".SH NAME\n" + RoffText(page.name) + " \\- " + RoffText(page.title) + "\n";
    out += ".SH SYNOPSIS\n";
    for (std::size_t i = 0; i < page.forms.size(); ++i) {
        // .br puts each further form on its own line within the one SYNOPSIS paragraph.
        if (i > 0) out += ".br\n";
        out += Synopsis(*page.forms[i]);
    }
    out += ".SH DESCRIPTION\n" + Paragraphs(page.description);
    out += ".SH OPTIONS\n";
    for (const CommandDescription* form : page.forms) {
        out += ".SS " + RoffText(form->command) + "\n" + Paragraphs(form->summary);
        if (!form->details.empty()) out += ".PP\n" + Paragraphs(form->details);
        for (const CommandOption& option : form->options) {
            // Each option becomes a .TP tagged paragraph: the head as the tag, then its
            // explanation and default indented below.
            out += ".TP\n" + OptionHead(option) + "\n" + RoffText(ExplanationWithDefault(option)) +
                   "\n";
        }
    }
    out += ".SS Help and version\n";
    for (const CommandOption& option : StandardOptions()) {
        out +=
            ".TP\n" + OptionHead(option) + "\n" + RoffText(ExplanationWithDefault(option)) + "\n";
    }
    if (!page.files.empty()) out += ".SH FILES\n" + Paragraphs(page.files);
    // SEE ALSO is escaped as one block, not split into paragraphs.
    if (!page.seeAlso.empty()) out += ".SH SEE ALSO\n" + RoffText(page.seeAlso) + "\n";
    return out;
}

}  // namespace tarnbrook
