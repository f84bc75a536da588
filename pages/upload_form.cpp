/*
 * Builds the classic listing's multipart upload form and the page that reports what a post did.
 * WithUploadForm inserts the form before the page's last "</body>". BuildUploadReceivedPage sorts
 * each ReceivedFile by whether it got a name.
 */
#include "pages/upload_form.h"

#include "pages/listing.h"

namespace tarnbrook {

std::string UploadFormHtml(std::string_view urlPath) {
    std::string html =
        "<form class=\"upload\" method=\"post\" enctype=\"multipart/form-data\" "
        "action=\"";
    // The path is URL-encoded for the address first, then HTML-escaped for the attribute.
    html += HtmlEscape(UrlEncodePath(urlPath));
    html +=
        "\">\r\n<p>Send files into this folder: "
        "<input type=\"file\" name=\"files\" multiple> "
        "<input type=\"submit\" value=\"Upload\"></p>\r\n</form>\r\n";
    return html;
}

std::string WithUploadForm(std::string_view page, std::string_view urlPath) {
    std::string result(page);
    const std::size_t end = result.rfind("</body>");
    result.insert(end == std::string::npos ? result.size() : end, UploadFormHtml(urlPath));
    return result;
}

std::string BuildUploadReceivedPage(const std::vector<ReceivedFile>& files,
                                    std::string_view urlPath) {
    std::string html =
        "<html><head><meta charset=\"utf-8\"><title>Files received</title></head><body>\r\n";
    std::string taken;
    std::string refused;
    // A non-empty name means the file was taken and is linked at urlPath plus that name. Otherwise
    // its given name and the reason are listed.
    for (const ReceivedFile& file : files) {
        if (!file.name.empty()) {
            taken += "<li><a href=\"" +
                     HtmlEscape(UrlEncodePath(std::string(urlPath) + file.name)) + "\">" +
                     HtmlEscape(file.name) + "</a></li>\r\n";
        } else {
            refused += "<li>" + HtmlEscape(file.given) + ": " + HtmlEscape(file.why) + "</li>\r\n";
        }
    }
    // The heading says nothing was received when no file was taken. The refused list appears only
    // when at least one file was refused.
    html += taken.empty() ? "<h1>No file was received</h1>\r\n"
                          : "<h1>Files received</h1>\r\n<ul>\r\n" + taken + "</ul>\r\n";
    if (!refused.empty()) html += "<p>Not received:</p>\r\n<ul>\r\n" + refused + "</ul>\r\n";
    html += "<p><a href=\"" + HtmlEscape(UrlEncodePath(urlPath)) +
            "\">Back to the folder</a></p>\r\n</body></html>\r\n";
    return html;
}

}  // namespace tarnbrook
