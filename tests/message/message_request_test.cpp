/*
 * Table tests for the text side of the message plug-in: GetFormField finds a field by a key,
 * CleanFormValue strips control characters and blanks, and ReadCommandText uses such rules to pick
 * a request kind and build the name and message record. Given a second argument, ReadCommandText
 * takes fields from the raw query instead of the decoded text, while the decoded text still
 * decides About, Config and the empty form. The last test pins the fixed form and answer texts.
 */
#include "message/message_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnbrook {
namespace {

TEST(GetFormFieldTest, FindsTheValueUpToTheNextAmpersand) {
    struct Case {
        std::string text;
        std::string key;
        std::string value;
    };
    // Matching ignores letter case and finds the key as plain text anywhere, so the value starts
    // right after its first occurrence and runs to the next "&" or the end; key "nam" thus yields
    // "e=Ann".
    const std::vector<Case> cases = {
        {"name=Ann&msg=Hello&Submit=Submit", "name=", "Ann"},
        {"name=Ann&msg=Hello&Submit=Submit", "msg=", "Hello"},
        {"msg=Hi&name=Ann", "msg=", "Hi"},
        {"msg=Hi&name=Ann", "name=", "Ann"},
        {"Name=Ann&MSG=Hi", "name=", "Ann"},
        {"Name=Ann&MSG=Hi", "msg=", "Hi"},
        {"name=&msg=Hi", "name=", ""},
        {"name=Ann&msg=&Submit=Submit", "msg=", ""},
        {"name=Ann", "msg=", ""},
        {"", "name=", ""},
        // A decoded "&" inside a value cuts it.
        {"name=Tom & Jerry&msg=Hi", "name=", "Tom "},
        // The first occurrence wins, even inside another value.
        {"name=msg=Bo&msg=Hi", "msg=", "Bo"},
        {"name=Ann&msg=Hi", "nam", "e=Ann"},
        {"name=  Ann  &msg= Hi ", "name=", "  Ann  "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFormField(c.text, c.key), c.value) << c.text << " / " << c.key;
    }
}

TEST(CleanFormValueTest, DropsControlCharactersThenTrimsBlanks) {
    struct Case {
        std::string value;
        std::string clean;
    };
    // Control codes are removed, except tab, CR and LF in these cases, and then spaces at either
    // end are trimmed; e.g. "\x01 Ann \x1F" becomes " Ann " and then "Ann".
    const std::vector<Case> cases = {
        {"  Ann  ", "Ann"},
        {" Hi ", "Hi"},
        {"   ", ""},
        {"", ""},
        {"a b", "a b"},
        {"line one\r\nline two\ttab", "line one\r\nline two\ttab"},
        // Separators of the channel and of the day logs cannot be forged.
        {"Ann\x05\x06\x07Hi", "AnnHi"},
        {"a\x02\x05\x0F"
         "b\x03\x04\x0C",
         "ab"},
        {std::string("a\0b", 3), "ab"},
        {"\x01 Ann \x1F", "Ann"},
        // Only blanks are trimmed, and code 127 and above are kept.
        {"\tAnn\r\n", "\tAnn\r\n"},
        {"\x7F\xE5\xBC\xA0", "\x7F\xE5\xBC\xA0"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanFormValue(c.value), c.clean) << c.value;
}

TEST(ReadCommandTextTest, PicksTheAnswerAndTheRecord) {
    using Kind = MessageRequest::Kind;
    struct Case {
        std::string text;
        Kind kind;
        MessageRecord record;
    };
    // The name is judged before the message: with both blank, "name=   &msg=   " reports
    // NameMissing; a value that cleans to nothing counts as missing.
    const std::vector<Case> cases = {
        {"", Kind::Form, {}},
        {"/About", Kind::About, {}},
        {"/Config", Kind::Config, {}},
        // Other letter case is an ordinary text without fields.
        {"/about", Kind::NameMissing, {}},
        {"name=Ann&msg=Hello&Submit=Submit", Kind::Message, {"Ann", "Hello"}},
        {"name=  Ann  &msg= Hi ", Kind::Message, {"Ann", "Hi"}},
        {"name=Ann&msg=&Submit=Submit", Kind::MessageMissing, {}},
        {"name=&msg=Hi", Kind::NameMissing, {}},
        {"name=   &msg=   ", Kind::NameMissing, {}},
        {"name=\x01\x02&msg=Hi", Kind::NameMissing, {}},
        {"name=Ann&msg=\x05\x06\x07", Kind::MessageMissing, {}},
        {"name=Ann&msg=two\r\nlines", Kind::Message, {"Ann", "two\r\nlines"}},
        {"name=\xE5\xBC\xA0\xE4\xB8\x89&msg=\xE4\xBD\xA0\xE5\xA5\xBD",
         Kind::Message,
         {"\xE5\xBC\xA0\xE4\xB8\x89", "\xE4\xBD\xA0\xE5\xA5\xBD"}},
    };
    for (const auto& c : cases) {
        // The record is compared too, so it must stay empty for every kind but Message.
        const MessageRequest request = ReadCommandText(c.text);
        EXPECT_EQ(request.kind, c.kind) << c.text;
        EXPECT_EQ(request.record, c.record) << c.text;
    }
}

TEST(ReadCommandTextTest, FieldsComeFromTheQueryAsItCameWhenThereIsOne) {
    using Kind = MessageRequest::Kind;
    struct Case {
        std::string text;  // the decoded argument
        std::string query;
        Kind kind;
        MessageRecord record;
    };
    // Each case pairs the decoded argument with the raw query it came from; a "%26" in the raw
    // query survives as "&" inside the message instead of ending it.
    const std::vector<Case> cases = {
        // The decoded text alone would cut the message at its "&".
        {"name=Tom&msg=Tom & Jerry",
         "name=Tom&msg=Tom+%26+Jerry",
         Kind::Message,
         {"Tom", "Tom & Jerry"}},
        {"name=A=B&msg=1+1=2 100%",
         "name=A%3DB&msg=1%2B1%3D2+100%25",
         Kind::Message,
         {"A=B", "1+1=2 100%"}},
        {"Name=Ann&MSG=Hi", "Name=Ann&MSG=Hi", Kind::Message, {"Ann", "Hi"}},
        {"name=  Ann  &msg=two\r\nlines",
         "name=++Ann++&msg=two%0D%0Alines",
         Kind::Message,
         {"Ann", "two\r\nlines"}},
        // A field is matched by its whole name, not inside another one.
        {"username=Ann&msg=Hi", "username=Ann&msg=Hi", Kind::NameMissing, {}},
        {"name=Ann&msg=&Submit=Submit", "name=Ann&msg=&Submit=Submit", Kind::MessageMissing, {}},
        {"name=\x01&msg=Hi", "name=%01&msg=Hi", Kind::NameMissing, {}},
        // The text still picks About, Config and the form.
        {"/About", "%2FAbout", Kind::About, {}},
        {"/Config", "", Kind::Config, {}},
        {"", "/About", Kind::Form, {}},
    };
    for (const auto& c : cases) {
        // The query only supplies fields: with "/About" as the query and an empty text, the kind
        // is still Form.
        const MessageRequest request = ReadCommandText(c.text, c.query);
        EXPECT_EQ(request.kind, c.kind) << c.query;
        EXPECT_EQ(request.record, c.record) << c.query;
    }
}

TEST(MessageTextsTest, TheFormAndTheAnswers) {
    // The 1403-byte form and the 286-byte rule that fits it to a phone's width.
    EXPECT_EQ(kMessageForm.size(), 1403u + 286u);
    EXPECT_TRUE(kMessageForm.starts_with("<script language=\"javascript\">\r\n"));
    EXPECT_TRUE(kMessageForm.ends_with("  </table>\r\n</form>"));
    // Every line ends with CR LF.
    for (std::size_t at = kMessageForm.find('\n'); at != std::string_view::npos;
         at = kMessageForm.find('\n', at + 1)) {
        // Index at - 1 always exists here, because the form's first byte is "<", not LF.
        EXPECT_EQ(kMessageForm[at - 1], '\r') << at;
    }
    // Every answer ends with the same go-back link, built once so whole strings can be compared.
    const std::string back = "<br><br><a href=\"javascript:history.back()\">Go back</a>";
    EXPECT_EQ(kNameMissingAnswer, "Please enter your name. " + back);
    EXPECT_EQ(kMessageMissingAnswer, "Please enter your message. " + back);
    EXPECT_EQ(kSubmittedAnswer, "Your message has already been submitted to the server. " + back +
                                    " to submit another message.");
    EXPECT_EQ(kNotDeliveredAnswer,
              "Your message could not be delivered. Please try again later. " + back);
    // AboutText uses the help path as given and ends each of its three lines with LF, unlike the
    // form's CR LF.
    EXPECT_EQ(AboutText("/opt/tarnbrook/help/plugins.html"),
              "About Message\nMessage 1.20 for Tarnbrook Pro\nPlug-ins help: "
              "/opt/tarnbrook/help/plugins.html\n");
}

}  // namespace
}  // namespace tarnbrook
