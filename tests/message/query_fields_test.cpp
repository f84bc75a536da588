/*
 * Table tests for the raw-query helpers: DecodeFormText turns "+" into a space and %XX into one
 * byte in either hex case, leaving a "%" that lacks two hex digits, and SplitQueryFields cuts on
 * "&" and the first "=" before decoding each name and value. Empty pieces between separators are
 * dropped, but "=x" still gives a field with an empty name.
 */
#include "message/query_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnbrook {
namespace {

TEST(DecodeFormTextTest, PlusIsABlankAndPercentPairsAreBytes) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    // In "%%41" the first "%" is followed by "%4", not two hex digits, so it stays and the
    // following pair decodes to "A".
    const std::vector<Case> cases = {
        {"", ""},
        {"Tom+%26+Jerry", "Tom & Jerry"},
        {"a%3Db%2Bc%25d", "a=b+c%d"},
        {"%e5%bc%a0%E4%B8%89", "\xE5\xBC\xA0\xE4\xB8\x89"},
        {"two%0D%0Alines", "two\r\nlines"},
        {"%00", std::string(1, '\0')},
        // Decoded once: an encoded "%" does not start another pair.
        {"%2541", "%41"},
        // A "%" without two hex digits stays.
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%4g", "%zz%4g"},
        {"%%41", "%A"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeFormText(c.text), c.decoded) << c.text;
}

TEST(SplitQueryFieldsTest, SplitsBeforeDecoding) {
    struct Case {
        std::string query;
        std::vector<QueryField> fields;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"name=Ann&msg=Hi&Submit=Submit", {{"name", "Ann"}, {"msg", "Hi"}, {"Submit", "Submit"}}},
        // Encoded separators stay inside their field.
        {"name=Tom&msg=Tom+%26+Jerry", {{"name", "Tom"}, {"msg", "Tom & Jerry"}}},
        {"msg=1%2B1%3D2+%25", {{"msg", "1+1=2 %"}}},
        // Only the first "=" ends the name.
        {"msg=a=b", {{"msg", "a=b"}}},
        {"na%6De=Bo", {{"name", "Bo"}}},
        {"flag&&=x&msg=", {{"flag", ""}, {"", "x"}, {"msg", ""}}},
        {"&", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitQueryFields(c.query), c.fields) << c.query;
}

}  // namespace
}  // namespace tarnbrook
