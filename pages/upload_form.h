// The classic listing's upload form and the page that answers it. Pure text:
// the form goes before the page's "</body>", so that a page without it is
// byte for byte what it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {

// A multipart form that posts files ("files", several at once) to the
// folder's own address (urlPath, with its trailing "/").
std::string UploadFormHtml(std::string_view urlPath);

// The page with the form inserted before its last "</body>" (at its end
// when it has none).
std::string WithUploadForm(std::string_view page, std::string_view urlPath);

// What became of each file of a posted form.
struct ReceivedFile {
    std::string given;  // the name the browser gave
    std::string name;   // the name it got; empty when it was not taken
    std::string why;    // why not
    std::uint64_t size = 0;
};

// A short page naming the files received (and those refused), with a link
// back to the folder.
std::string BuildUploadReceivedPage(const std::vector<ReceivedFile>& files,
                                    std::string_view urlPath);

}  // namespace tarnbrook
