// The modern page set's shared look: the page head and foot, the style sheet
// (icons inside as data: addresses), the filter script and the security
// policy that allows nothing but these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pages/http_headers.h"

namespace tarnbrook {

// The built-in address of the modern style sheet. A shared folder named
// ".tarnbrook" keeps every other path.
inline constexpr std::string_view kModernStyleSheetPath = "/.tarnbrook/modern.css";

// The listing's filter: shows the box (hidden without script) and hides the
// rows whose name does not hold its text.
std::string_view ModernFilterScript();

// The Content-Security-Policy value: no external resource, the style sheet
// from this server, icons as data:, only the filter script (by its hash).
std::string ModernSecurityPolicy();

// The style sheet: light and dark looks, and the 23 icons as classes
// ".i1".."i23" with data: addresses of the built-in GIFs.
std::string ModernStyleSheet();

// The document up to and including "<body>"; title is HTML text already.
std::string ModernPageHead(std::string_view title);
// The footer, the filter script and the closing tags.
std::string ModernPageFoot();

// "Content-Security-Policy: ..." with its CR LF, for AddHeaderLines.
std::string ModernPolicyHeaderLine();

// The page header block with the security policy.
std::string BuildModernPageHeaders(std::uint64_t length, std::string_view date,
                                   PageStatus status = PageStatus::Ok);
// Complete answers: a modern page, and the style sheet.
std::string WrapModernPage(std::string_view body, std::string_view date,
                           PageStatus status = PageStatus::Ok);
std::string BuildModernStyleAnswer(std::string_view date);

// The not-found page, and the frame around a plug-in's answer ("$Message$").
std::string ModernNotFoundPage();
std::string ModernMessageFrame();

}  // namespace tarnbrook
