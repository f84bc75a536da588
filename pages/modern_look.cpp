/*
 * Builds the pieces every modern page shares and the answers that carry them. The SHA-256 of the
 * filter script, in base64, goes into the Content-Security-Policy, so that inline script, placed
 * by ModernPageFoot, is the one script the policy lets run. The policy travels twice: inside the
 * page head as a meta tag without frame-ancestors, and whole as a header through
 * BuildModernPageHeaders. The style sheet is the fixed rules plus one class per icon holding its
 * GIF as a data: address, which img-src data: permits. ModernPageHead and ModernPageFoot bracket
 * each body, as in the not-found page and the plug-in message frame.
 */
#include "pages/modern_look.h"

#include "pages/icons/icon_images.h"
#include "pages/templates.h"
#include "pages/web_resources.h"
#include "platform/sodium_codecs.h"

namespace tarnbrook {

namespace {

// Kept in one line: the policy allows exactly these bytes.
constexpr std::string_view kFilterScript =
    "(function(){var f=document.getElementById('filter');if(!f)return;f.hidden=false;"
    "var rows=document.querySelectorAll('tr.entry');f.addEventListener('input',function(){"
    "var q=f.value.toLowerCase();for(var i=0;i<rows.length;i++){var n=rows[i]."
    "querySelector('.n');rows[i].hidden=q!==''&&n.textContent.toLowerCase().indexOf(q)<0;}"
    "});})();";

// Colours are CSS variables set for light and overridden under prefers-color-scheme dark; below
// 560px wide the date column is hidden and the message form stacks.
constexpr std::string_view kStyleRules =
    ":root{color-scheme:light dark;--bg:#ffffff;--fg:#1b1f24;--muted:#5b6470;--line:#dde1e6;"
    "--head:#f3f5f8;--link:#0b57d0;--hover:#eef3fd;--field:#ffffff}\n"
    "@media (prefers-color-scheme:dark){:root{--bg:#15181c;--fg:#e6e8eb;--muted:#9aa3ad;"
    "--line:#2c3238;--head:#1d2126;--link:#8ab4f8;--hover:#1f2a38;--field:#0f1215}}\n"
    "*{box-sizing:border-box}\n"
    "html{-webkit-text-size-adjust:100%;text-size-adjust:100%}\n"
    "body{margin:0;background:var(--bg);color:var(--fg);"
    "font:15px/1.45 system-ui,-apple-system,\"Segoe UI\",Roboto,\"Noto Sans\",sans-serif}\n"
    "a{color:var(--link);text-decoration:none}\n"
    "a:hover,a:focus{text-decoration:underline}\n"
    "header.top{display:flex;flex-wrap:wrap;gap:.25em 1em;align-items:baseline;"
    "padding:.75em 1em;background:var(--head);border-bottom:1px solid var(--line)}\n"
    ".site{font-weight:600;color:var(--fg)}\n"
    "nav.crumbs{flex:1 1 auto;min-width:0;overflow-wrap:anywhere}\n"
    "nav.crumbs .sep{color:var(--muted);margin:0 .3em}\n"
    "nav.crumbs [aria-current]{font-weight:600}\n"
    "main{display:block;max-width:72em;margin:0 auto;padding:.5em 1em 1em}\n"
    ".tools{display:flex;flex-wrap:wrap;gap:.5em 1em;align-items:center;margin:.5em 0}\n"
    "#filter{flex:1 1 12em;min-width:0;max-width:24em;padding:.4em .6em;font:inherit;"
    "color:inherit;background:var(--field);border:1px solid var(--line);border-radius:6px}\n"
    "#filter[hidden]{display:none}\n"
    "table.listing{width:100%;border-collapse:collapse;table-layout:fixed}\n"
    ".listing th,.listing td{padding:.45em .5em;border-bottom:1px solid var(--line);"
    "text-align:left;vertical-align:middle}\n"
    ".listing th{font-weight:600;white-space:nowrap}\n"
    ".listing th a{color:var(--muted)}\n"
    ".listing th.sorted a{color:var(--fg)}\n"
    ".listing td.name{overflow-wrap:anywhere}\n"
    ".listing .size{width:7em;text-align:right;white-space:nowrap}\n"
    ".listing .date{width:9.5em;white-space:nowrap;color:var(--muted)}\n"
    ".listing tbody tr:hover{background:var(--hover)}\n"
    ".listing tr[hidden]{display:none}\n"
    ".i{display:inline-block;padding-left:24px;min-height:16px;background-repeat:no-repeat;"
    "background-position:0 50%}\n"
    ".act{margin-left:.6em;font-size:.85em;white-space:nowrap}\n"
    ".empty{color:var(--muted);text-align:center}\n"
    ".qr{margin:1em 0;color:var(--muted)}\n"
    ".qr svg{display:block;width:220px;height:220px;max-width:100%;margin-top:.5em}\n"
    "footer{padding:1em;text-align:center;color:var(--muted);font-size:.9em}\n"
    "main.message{text-align:center}\n"
    "main.message table{margin:0 auto;max-width:100%}\n"
    "main.message td{text-align:left}\n"
    "main.message input[type=text],main.message textarea{font:inherit;"
    "color:inherit;background:var(--field);border:1px solid var(--line);border-radius:4px}\n"
    "@media (max-width:560px){header.top,main{padding-left:.6em;padding-right:.6em}"
    ".listing .date{display:none}.listing .size{width:5.5em}"
    // The message form: each label above its field, the fields full width.
    "main.message table,main.message tbody,main.message tr,main.message td{display:block;"
    "width:auto;height:auto}main.message td[width=\"10\"]{display:none}"
    "main.message input[type=text],main.message textarea{width:100%}}\n";

// Computed from the same constant that ModernPageFoot places between the script tags, so editing
// the script keeps the hash matching; any byte added between those tags would no longer match it.
std::string ScriptHash() {
    const auto digest = Sha256(kFilterScript);
    return "'sha256-" + Base64(digest) + "'";
}

// The policy for a <meta> tag: frame-ancestors only works as a header.
std::string PolicyInPage() {
    // default-src 'none' blocks everything not listed; 'self' covers the style sheet at
    // kModernStyleSheetPath, and data: covers the inline icons and the empty "data:," icon link.
    return "default-src 'none'; style-src 'self'; img-src 'self' data:; script-src " +
           ScriptHash() + "; form-action 'self'; base-uri 'none'";
}

}  // namespace

// A view of a constant, valid for the whole run.
std::string_view ModernFilterScript() {
    return kFilterScript;
}

// The header form can add frame-ancestors, which the meta form cannot carry.
std::string ModernSecurityPolicy() {
    return PolicyInPage() + "; frame-ancestors 'none'";
}

// Rebuilt on every call; for n = 3 it appends
// ".i3{background-image:url(data:image/gif;base64,...)}" and a newline, one rule for each n from 1
// to kIconCount.
std::string ModernStyleSheet() {
    std::string sheet(kStyleRules);
    for (int n = 1; n <= kIconCount; ++n) {
        sheet += ".i" + std::to_string(n) + "{background-image:url(data:image/gif;base64," +
                 Base64(IconImage(n)) + ")}\n";
    }
    return sheet;
}

// title goes in unescaped, so callers must pass HTML text.
std::string ModernPageHead(std::string_view title) {
    std::string head =
        "<!DOCTYPE html>\r\n"
        "<html lang=\"en\">\r\n"
        "<head>\r\n"
        "<meta charset=\"utf-8\">\r\n";
    head += kViewportLine;
    // The meta policy lies in the head, ahead of the body and of the script the foot adds.
    head += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + PolicyInPage() + "\">\r\n";
    head += "<title>";
    head += title;
    head += "</title>\r\n";
    // No icon request of its own: a page costs itself and the style sheet.
    head += "<link rel=\"icon\" href=\"data:,\">\r\n";
    head += "<link rel=\"stylesheet\" href=\"";
    head += kModernStyleSheetPath;
    head += "\">\r\n</head>\r\n<body>\r\n";
    return head;
}

std::string ModernPageFoot() {
    // The script runs at the end of the body, after every tr.entry row has been parsed, so its
    // querySelectorAll finds them all.
    std::string foot = "<footer><a href=\"/\">Powered by Tarnbrook Pro</a></footer>\r\n<script>";
    foot += kFilterScript;
    foot += "</script>\r\n</body>\r\n</html>\r\n";
    return foot;
}

std::string ModernPolicyHeaderLine() {
    return "Content-Security-Policy: " + ModernSecurityPolicy() + "\r\n";
}

// The policy line is appended to the ordinary header block.
std::string BuildModernPageHeaders(std::uint64_t length, std::string_view date, PageStatus status) {
    return AddHeaderLines(BuildPageHeaders(length, date, status), ModernPolicyHeaderLine());
}

// The header length comes from WireLength of the same body that is appended right after.
std::string WrapModernPage(std::string_view body, std::string_view date, PageStatus status) {
    std::string answer = BuildModernPageHeaders(WireLength(body), date, status);
    answer.append(body);
    return answer;
}

// The style sheet is rebuilt on each call.
std::string BuildModernStyleAnswer(std::string_view date) {
    return BuildStyleAnswer(ModernStyleSheet(), date);
}

std::string ModernNotFoundPage() {
    return ModernPageHead("404 Not Found") +
           "<header class=\"top\"><a class=\"site\" href=\"/\">Tarnbrook</a></header>\r\n"
           "<main>\r\n<h1>Not Found</h1>\r\n"
           "<p>Requested URL was not found on this server.</p>\r\n"
           "<p><a href=\"/\">Home</a></p>\r\n</main>\r\n" +
           ModernPageFoot();
}

// Empty title; $Message$ appears exactly once, as SplitMessagePage requires.
std::string ModernMessageFrame() {
    return ModernPageHead("") +
           "<header class=\"top\"><a class=\"site\" href=\"/\">Tarnbrook</a></header>\r\n"
           "<main class=\"message\">\r\n$Message$\r\n</main>\r\n" +
           ModernPageFoot();
}

}  // namespace tarnbrook
