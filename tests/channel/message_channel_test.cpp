/*
 * Tests the shared message channel. First comes the area's layout: a four-byte little-endian count
 * of UTF-16 units, then the UTF-8 bytes. Then come the record split at MessageSeparator, and
 * ClassFileMap, the file-backed area that several holders share and that outlives them. Last comes
 * the hand-over protocol between writers and a monitor that marks the channel ready and takes
 * records. Each test makes its own TempFolder, so the channel file begins absent.
 */
#include "channel/message_channel.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

using Area = std::vector<unsigned char>;

// A zeroed area of the full channel size, the state a new channel file reads as.
Area FreshArea() {
    return Area(kChannelSize, 0);
}

TEST(ChannelCountTest, CoversUtf16UnitsAndUtf8Bytes) {
    struct Case {
        std::string text;
        std::int32_t count;
    };
    // The count is in UTF-16 units, not bytes: a four-byte UTF-8 character counts two and a
    // two-byte one counts one. 32765 is the longest count the writing tests accept.
    const std::vector<Case> cases = {
        {"", 0},
        {"Ready", 5},
        {"\xC3\xA9", 1},                  // é: one unit, two bytes
        {"caf\xC3\xA9", 4},               // four units, five bytes
        {"\xE4\xB8\xAD\xE6\x96\x87", 3},  // 中文: two units, six bytes
        {"\xF0\x9F\x98\x80", 2},          // one emoji: a surrogate pair, four bytes
        {"a\xF0\x9F\x98\x80", 3},         // three units, five bytes
        {std::string(32765, 'x'), 32765},
    };
    for (const auto& c : cases) EXPECT_EQ(ChannelCount(c.text), c.count) << c.text;
}

TEST(ChannelLayoutTest, WritesCountThenBytesThenAZeroWhenShorter) {
    struct Case {
        std::string text;
        Area head;  // the first bytes of the area after the write
    };
    const std::vector<Case> cases = {
        {"Hi", {2, 0, 0, 0, 'H', 'i'}},
        {"Ready", {5, 0, 0, 0, 'R', 'e', 'a', 'd', 'y', 0}},
        {"\xC3\xA9", {1, 0, 0, 0, 0xC3, 0xA9}},
        {"\xE4\xB8\xAD", {2, 0, 0, 0, 0xE4, 0xB8, 0xAD, 0}},
        {"", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Filled with 0xEE so that bytes the write did not set show up in the head comparison.
        Area area(kChannelSize, 0xEE);
        ASSERT_TRUE(WriteChannelText(area, c.text));
        EXPECT_EQ(Area(area.begin(), area.begin() + c.head.size()), c.head) << c.text;
        EXPECT_EQ(ReadChannelText(area), c.text);
    }
    // The count is little-endian.
    Area area = FreshArea();
    // 300 is 0x012C, so byte 0 must be 0x2C and byte 1 must be 0x01.
    ASSERT_TRUE(WriteChannelText(area, std::string(300, 'x')));
    EXPECT_EQ(area[0], 300 & 0xFF);
    EXPECT_EQ(area[1], 300 >> 8);
}

TEST(ChannelLayoutTest, TextsArriveUnchanged) {
    const std::vector<std::string> texts = {
        "Ready",
        "Ann" + std::string(MessageSeparator) + "line one\r\nline two\nthree\ttabbed",
        "\xE5\xBC\xA0\xE4\xB8\x89" + std::string(MessageSeparator) +
            "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C",  // 张三 / 你好，世界
        "Ren\xC3\xA9" + std::string(MessageSeparator) + "\xC3\xA0 bient\xC3\xB4t \xF0\x9F\x98\x80",
        // The longest texts: all ASCII, and all three-byte characters.
        std::string(32765, 'a'),
        [] {
            std::string text;
            // 21843 characters of three bytes are 65529 bytes, the most the tests show fitting;
            // 21844 (65532 bytes) is refused below.
            for (int i = 0; i < 21843; ++i) text += "\xE6\x96\x87";
            return text;
        }(),
    };
    for (const auto& text : texts) {
        Area area = FreshArea();
        // A longer text before leaves no trace.
        ASSERT_TRUE(WriteChannelText(area, std::string(40000, 'z').substr(0, 30000)));
        ASSERT_TRUE(WriteChannelText(area, text));
        EXPECT_EQ(ReadChannelText(area), text) << text.substr(0, 40);
    }
}

TEST(ChannelLayoutTest, RefusesWhatDoesNotFitAndReadsOddAreasSafely) {
    Area area = FreshArea();
    ASSERT_TRUE(WriteChannelText(area, "Ready"));
    // One unit past the 32765 accepted above is refused.
    EXPECT_FALSE(WriteChannelText(area, std::string(32766, 'a')));
    std::string wide;
    for (int i = 0; i < 21844; ++i) wide += "\xE6\x96\x87";
    EXPECT_FALSE(WriteChannelText(area, wide));
    // A refused write leaves the earlier text untouched.
    EXPECT_EQ(ReadChannelText(area), "Ready") << "a refused text writes nothing";

    // A zero byte ends the text.
    ASSERT_TRUE(WriteChannelText(area, std::string("ab\0cd", 5)));
    EXPECT_EQ(ReadChannelText(area), "ab");

    // Counts no writer makes: negative reads empty, too large reads the area.
    Area odd = FreshArea();
    // All four count bytes 0xFF make the count -1 as a signed little-endian value, which reads as
    // empty.
    odd[0] = odd[1] = odd[2] = odd[3] = 0xFF;
    EXPECT_EQ(ReadChannelText(odd), "");
    // 0x7FFFFFFF is far past the area; reading stops at the zero after 'x' rather than failing.
    odd[3] = 0x7F;
    odd[4] = 'x';
    EXPECT_EQ(ReadChannelText(odd), "x");
    // A two-byte area is shorter than the count field and reads as empty.
    EXPECT_EQ(ReadChannelText(Area{1, 0}), "");
}

TEST(MessageRecordTest, SplitsAtTheFirstSeparator) {
    const std::string sep(MessageSeparator);
    struct Case {
        std::string text;
        std::optional<MessageRecord> record;
    };
    // Only the first separator splits; later ones stay in the message. Byte runs that are not the
    // separator give no record.
    const std::vector<Case> cases = {
        {"Ann" + sep + "Hi", MessageRecord{"Ann", "Hi"}},
        {sep, MessageRecord{"", ""}},
        {"a" + sep + "b" + sep + "c", MessageRecord{"a", "b" + sep + "c"}},
        {"Ann" + sep + "two\r\nlines", MessageRecord{"Ann", "two\r\nlines"}},
        {"Ready", std::nullopt},
        {"", std::nullopt},
        {"a\x05\x06"
         "b",
         std::nullopt},
        {"a\x06\x05\x07"
         "b",
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseMessageRecord(c.text), c.record) << c.text;
    EXPECT_EQ(FormatMessageRecord({"Ann", "Hi"}), "Ann" + sep + "Hi");
}

TEST(ClassFileMapTest, TheAreaIsSharedAndOutlivesItsHolders) {
    TempFolder temp;
    {
        // The area lives as a file named GWCHAN1 in the given folder, sized kChannelSize, readable
        // and writable by its owner alone.
        ClassFileMap first(temp.Path());
        ASSERT_TRUE(first.Create(kChannelName));
        EXPECT_EQ(first.item(), "") << "a fresh area is empty";
        struct stat info {};
        ASSERT_EQ(::stat(temp.PathOf("GWCHAN1").c_str(), &info), 0);
        EXPECT_EQ(info.st_size, static_cast<off_t>(kChannelSize));
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        // A ClassFileMap that already holds an area refuses a second Create, whatever its name.
        EXPECT_FALSE(first.Create("other")) << "one area per object";
        ASSERT_TRUE(first.item("Ann" + std::string(MessageSeparator) + "Hi"));
        ClassFileMap second(temp.Path());
        // Opening an existing area keeps its contents, and a write by either holder is seen by the
        // other.
        ASSERT_TRUE(second.Create(kChannelName));
        EXPECT_EQ(second.item(), first.item()) << "a second holder does not reset the count";
        ASSERT_TRUE(second.item(""));
        EXPECT_EQ(first.item(), "");
        ASSERT_TRUE(second.item("left behind"));
    }
    // Every holder is gone by now, yet the file keeps the last text for the next one.
    ClassFileMap later(temp.Path());
    ASSERT_TRUE(later.Create(kChannelName));
    EXPECT_EQ(later.item(), "left behind");
}

TEST(ClassFileMapTest, AnUnusableAreaReadsEmptyAndWritesNothing) {
    TempFolder temp;
    // A folder that does not exist makes Create fail. Reads then give empty, and writes and
    // hand-overs return false.
    ClassFileMap missing(temp.PathOf("no/such/folder/"));
    EXPECT_FALSE(missing.Create(kChannelName));
    EXPECT_FALSE(missing.Usable());
    EXPECT_EQ(missing.item(), "");
    EXPECT_FALSE(missing.item("x"));
    EXPECT_FALSE(HandOverMessage(missing, {"Ann", "Hi"}, 10ms));

    // Something that is not a plain file under the name.
    temp.MakeFolder("GWCHAN1");
    ClassFileMap folder(temp.Path());
    EXPECT_FALSE(folder.Create(kChannelName));
}

TEST(ChannelProtocolTest, TheMonitorMarksReadyAndTakesEachRecordOnce) {
    TempFolder temp;
    ClassFileMap monitor(temp.Path());
    ASSERT_TRUE(monitor.Create(kChannelName));
    MarkChannelReady(monitor);
    EXPECT_EQ(monitor.item(), kReadyText);
    // The ready text alone counts as nothing to take.
    EXPECT_EQ(TakeMessage(monitor).kind, TakeResult::Kind::Nothing);

    ClassFileMap writer(temp.Path());
    ASSERT_TRUE(writer.Create(kChannelName));
    ASSERT_TRUE(HandOverMessage(writer, {"Ann", "Hi\r\nthere"}, 1s));
    const TakeResult taken = TakeMessage(monitor);
    EXPECT_EQ(taken.kind, TakeResult::Kind::Taken);
    EXPECT_EQ(taken.record, (MessageRecord{"Ann", "Hi\r\nthere"}));
    // Taking a record puts the ready text back, so the same record is never taken twice.
    EXPECT_EQ(monitor.item(), kReadyText);
    EXPECT_EQ(TakeMessage(monitor).kind, TakeResult::Kind::Nothing);

    // A text without a separator is dropped, and the channel is free again.
    ASSERT_TRUE(writer.item("stray text"));
    // A text that is not a record is thrown away and the ready text is restored.
    EXPECT_EQ(TakeMessage(monitor).kind, TakeResult::Kind::Discarded);
    EXPECT_EQ(monitor.item(), kReadyText);

    // A record left before the monitor starts is kept for it.
    ASSERT_TRUE(HandOverMessage(writer, {"Bo", "early"}, 1s));
    // Marking ready again does not overwrite a waiting record.
    MarkChannelReady(monitor);
    EXPECT_EQ(TakeMessage(monitor).record, (MessageRecord{"Bo", "early"}));
}

TEST(ChannelProtocolTest, AWriterNeverOverwritesAWaitingRecord) {
    TempFolder temp;
    ClassFileMap writer(temp.Path());
    ASSERT_TRUE(writer.Create(kChannelName));
    // A never-written channel (empty text) accepts a record without a monitor having marked it
    // ready.
    ASSERT_TRUE(HandOverMessage(writer, {"Ann", "first"}, 1s)) << "an empty channel takes a record";
    // With a record still waiting, the hand-over gives up when its 100 ms run out, and the waiting
    // record is left whole.
    EXPECT_FALSE(HandOverMessage(writer, {"Bo", "second"}, 100ms));
    EXPECT_EQ(ParseMessageRecord(writer.item()), (MessageRecord{"Ann", "first"}));
    // The 40000-byte sender name makes the record too long for the area, so it is refused.
    EXPECT_FALSE(HandOverMessage(writer, {std::string(40000, 'n'), "too long"}, 1s));
}

TEST(ChannelProtocolTest, ManyWritersAtOnceAreAllTakenExactlyOnce) {
    TempFolder temp;
    // Six writers of eight messages each make 48 distinct "w/i" texts, each counted by the map
    // below.
    constexpr int kWriters = 6;
    constexpr int kEach = 8;
    ClassFileMap monitor(temp.Path());
    ASSERT_TRUE(monitor.Create(kChannelName));
    MarkChannelReady(monitor);

    std::atomic<int> delivered{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                // Each message a process of its own would open the area anew.
                ClassFileMap channel(temp.Path());
                if (!channel.Create(kChannelName)) continue;
                const std::string text = std::to_string(w) + "/" + std::to_string(i);
                if (HandOverMessage(channel, {"w" + std::to_string(w), text}, 5s)) ++delivered;
            }
        });
    }
    std::map<std::string, int> taken;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The monitor polls every millisecond until all 48 are taken or 20 seconds pass, whichever
    // comes first.
    while (static_cast<int>(taken.size()) < kWriters * kEach &&
           std::chrono::steady_clock::now() < deadline) {
        const TakeResult result = TakeMessage(monitor);
        if (result.kind == TakeResult::Kind::Taken) ++taken[result.record.message];
        std::this_thread::sleep_for(1ms);
    }
    for (auto& t : writers) t.join();
    while (TakeMessage(monitor).kind != TakeResult::Kind::Nothing) ADD_FAILURE() << "extra record";

    EXPECT_EQ(delivered.load(), kWriters * kEach);
    EXPECT_EQ(static_cast<int>(taken.size()), kWriters * kEach);
    for (const auto& [message, times] : taken) EXPECT_EQ(times, 1) << message;
}

}  // namespace
}  // namespace tarnbrook
