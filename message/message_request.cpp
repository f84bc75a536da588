/*
 * Holds the plug-in's fixed answer texts and turns a command-line text into a request. ReadRequest
 * picks the kind from the text: exact "/About" or "/Config", the form for an empty text, and
 * otherwise a message whose name and msg fields are read and cleaned. The fields come from the raw
 * query when one is given, or else from the decoded text. Only a Message request keeps its record.
 */
#include "message/message_request.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "message/query_fields.h"
#include "platform/ascii.h"

namespace tarnbrook {
namespace {

// The first field of that name (letter case ignored); "" when there is none.
std::string FieldValue(const std::vector<QueryField>& fields, std::string_view name) {
    for (const QueryField& field : fields) {
        if (EqualsIgnoringCase(field.name, name)) return field.value;
    }
    return {};
}

// text decides which answer; the fields come from the query when there is one.
MessageRequest ReadRequest(std::string_view text, std::optional<std::string_view> queryString) {
    // The kind starts as Form, and each branch below overwrites it.
    MessageRequest request;
    // The match is exact and case-sensitive, so "/about" counts as a message attempt.
    if (text == "/About") {
        request.kind = MessageRequest::Kind::About;
    } else if (text == "/Config") {
        request.kind = MessageRequest::Kind::Config;
    } else if (text.empty()) {
        request.kind = MessageRequest::Kind::Form;
    } else {
        if (queryString) {
            const std::vector<QueryField> fields = SplitQueryFields(*queryString);
            request.record.name = CleanFormValue(FieldValue(fields, "name"));
            request.record.message = CleanFormValue(FieldValue(fields, "msg"));
        } else {
            // Without a query the fields come from the already decoded text, so a "&" typed in the
            // message ends it there.
            request.record.name = CleanFormValue(GetFormField(text, "name="));
            request.record.message = CleanFormValue(GetFormField(text, "msg="));
        }
        // The name is checked first: a request missing both fields gets the name answer.
        if (request.record.name.empty()) {
            request.kind = MessageRequest::Kind::NameMissing;
        } else if (request.record.message.empty()) {
            request.kind = MessageRequest::Kind::MessageMissing;
        } else {
            request.kind = MessageRequest::Kind::Message;
        }
    }
    // Clears the record for every other kind, so a NameMissing request does not carry the message
    // it was sent with.
    if (request.kind != MessageRequest::Kind::Message) request.record = {};
    return request;
}

}  // namespace

// The script's checks run only in the browser; the server side itself checks only that both fields
// are non-empty.
const std::string_view kMessageForm =
    "<script language=\"javascript\">\r\n"
    "function checkdata(){\r\n"
    "if(document.form1.name.value==\"\")\r\n"
    "{\r\n"
    "alert(\"Please enter your name.\");\r\n"
    "document.form1.name.focus();\r\n"
    "return false;\r\n"
    "}\r\n"
    "\r\n"
    "if(document.form1.msg.value==\"\")\r\n"
    "{\r\n"
    "alert(\"Please enter your message.\");\r\n"
    "document.form1.msg.focus();\r\n"
    "return false;\r\n"
    "}\r\n"
    "\r\n"
    "if(document.form1.msg.value.length>1000)\r\n"
    "{\r\n"
    "alert(\"Please enter at most 1000 characters in the message field.\");\r\n"
    "document.form1.msg.focus();\r\n"
    "return false;\r\n"
    "}\r\n"
    "\r\n"
    "}\r\n"
    "</script>\r\n"
    // Narrower than the form (a phone): each label above its field, the
    // fields as wide as the screen. Wider screens see the form unchanged.
    "<style>@media (max-width:480px){form[name=form1] table,form[name=form1] tbody,"
    "form[name=form1] tr,form[name=form1] td{display:block;width:auto;height:auto;"
    "text-align:left}form[name=form1] td[width=\"10\"]{display:none}"
    "form[name=form1] textarea{width:100%;box-sizing:border-box}}</style>\r\n"
    "<form name=\"form1\" method=\"get\" onsubmit=\"return checkdata()\">\r\n"
    "  <table width=\"438\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n"
    "    <tr> \r\n"
    "      <td width=\"68\" align=\"right\">Name:</td>\r\n"
    "      <td width=\"10\">&nbsp;</td>\r\n"
    "      <td width=\"360\"> \r\n"
    "        <input type=\"text\" name=\"name\" maxlength=\"50\" size=\"30\">\r\n"
    "      </td>\r\n"
    "    </tr>\r\n"
    "    <tr valign=\"top\"> \r\n"
    "      <td height=\"158\" width=\"68\" align=\"right\">Message:</td>\r\n"
    "      <td height=\"158\" width=\"10\">&nbsp;</td>\r\n"
    "      <td height=\"158\" width=\"360\"> \r\n"
    "        <textarea name=\"msg\" cols=\"60\" rows=\"10\"></textarea>\r\n"
    "      </td>\r\n"
    "    </tr>\r\n"
    "    <tr valign=\"top\">\r\n"
    "      <td height=\"26\" width=\"68\" align=\"right\">&nbsp;</td>\r\n"
    "      <td height=\"26\" width=\"10\">&nbsp;</td>\r\n"
    "      <td height=\"26\" width=\"360\"> \r\n"
    "        <input type=\"submit\" name=\"Submit\" value=\"Submit\">\r\n"
    "        <input type=\"reset\" name=\"Submit2\" value=\"Reset\">\r\n"
    "      </td>\r\n"
    "    </tr>\r\n"
    "  </table>\r\n"
    "</form>";

// Each answer ends with a link back in the browser's history, so the visitor returns to the
// filled-in form.
const std::string_view kNameMissingAnswer =
    "Please enter your name. <br><br><a href=\"javascript:history.back()\">Go back</a>";
const std::string_view kMessageMissingAnswer =
    "Please enter your message. <br><br><a href=\"javascript:history.back()\">Go back</a>";
const std::string_view kSubmittedAnswer =
    "Your message has already been submitted to the server. <br><br><a "
    "href=\"javascript:history.back()\">Go back</a> to submit another message.";
const std::string_view kNotDeliveredAnswer =
    "Your message could not be delivered. Please try again later. <br><br><a "
    "href=\"javascript:history.back()\">Go back</a>";

// Example: text "name=Ann&msg=Hi" with key "msg=" gives "Hi", and with key "name=" gives "Ann".
std::string GetFormField(std::string_view text, std::string_view key) {
    const auto at = FindIgnoringCase(text, key);
    if (at == std::string_view::npos) return {};
    const std::string_view rest = text.substr(at + key.size());
    // Without a following "&", find gives npos and substr keeps the whole rest.
    return std::string(rest.substr(0, rest.find('&')));
}

std::string CleanFormValue(std::string_view value) {
    std::string kept;
    for (const char c : value) {
        // The cast to unsigned keeps the bytes of UTF-8 text (128 and above), and DEL (127) is
        // kept too.
        if (static_cast<unsigned char>(c) < 32 && c != '\r' && c != '\n' && c != '\t') continue;
        kept += c;
    }
    // Only blanks are trimmed, so a tab at either end stays. Example: "  Ann\x01 " loses the
    // control byte and the blanks and becomes "Ann"; a value of blanks only becomes empty.
    const auto first = kept.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

MessageRequest ReadCommandText(std::string_view text) {
    return ReadRequest(text, std::nullopt);
}

MessageRequest ReadCommandText(std::string_view text, std::string_view queryString) {
    return ReadRequest(text, queryString);
}

// Example: "/opt/tb/Plugins/Message" becomes "/opt/tb/Plugins/Message/../../help/plugins.html",
// which normalises to "/opt/tb/help/plugins.html".
std::string MessageHelpPath(const std::string& pluginFolder) {
    std::string folder = pluginFolder;
    if (!folder.ends_with('/')) folder += '/';
    return std::filesystem::path(folder + "../../help/plugins.html").lexically_normal().string();
}

std::string AboutText(std::string_view helpPath) {
    return "About Message\nMessage 1.20 for Tarnbrook Pro\nPlug-ins help: " +
           std::string(helpPath) + "\n";
}

}  // namespace tarnbrook
