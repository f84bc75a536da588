/*
 * Tests PluginHost, which runs per-request plug-ins as shell scripts and hands each result to a
 * callback. The fixture writes each plug-in's setting.ini and run.sh under home/Plugins, builds
 * the host on its own EventLoop and loads the plug-in list. Call resolves a request against that
 * list, and Pump turns the loop until every answer slot is filled. An answer carries an open file
 * and a size, read through ReadPluginAnswer. The tests cover answer files being taken out of the
 * plug-in folder, failed runs leaving nothing behind, the waiting limit, dropped calls, timeouts
 * and static answers.
 */
#include "plugins/plugin_host.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// A per-request plug-in whose program is the given shell script.
struct ScriptPlugin {
    std::string name;
    std::string script;
    std::string returnFile = "include.tbk";
};

class PluginHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The host records its plug-ins folder in the key store: keep it here.
        ::setenv("XDG_CONFIG_HOME", temp_.MakeFolder("config").c_str(), 1);
    }

    // Installs the plug-ins and makes a host that knows them.
    PluginHost& Host(const std::vector<ScriptPlugin>& plugins, PluginTiming timing = {}) {
        for (const auto& p : plugins) {
            const std::string folder = "home/Plugins/" + p.name + "/";
            // The script first changes into its own folder, so a relative output file lands in the
            // plug-in folder next to setting.ini.
            temp_.Write(folder + "setting.ini", "Enable=True\r\nStartFile=run.sh\r\nReturnFile=" +
                                                    p.returnFile + "\r\nRunOnce=False\r\n");
            const std::string program =
                temp_.Write(folder + "run.sh", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n" + p.script);
            ::chmod(program.c_str(), 0755);
        }
        // Calling Host() again replaces the earlier host.
        host_.emplace(loop_, temp_.PathOf("home/"), timing);
        host_->LoadPluginList(false);
        return *host_;
    }

    std::string PluginFile(const std::string& plugin, const std::string& name) const {
        return temp_.PathOf("home/Plugins/" + plugin + "/" + name);
    }

    PluginCall Call(const std::string& plugin, std::string decoded, std::string raw) const {
        PluginCall call;
        // Resolving needs host_, so Host() must be called before Call().
        call.request = ResolvePluginRequest("/plugins/" + plugin + "/", decoded, host_->Plugins());
        call.rawQuery = std::move(raw);
        call.clientAddress = "192.0.2.7";
        return call;
    }

    // Runs the loop until every answer asked for has come, or 10 s pass.
    void Pump(const std::vector<std::optional<PluginAnswer>>& answers) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        auto missing = [&] {
            for (const auto& a : answers)
                if (!a) return true;
            return false;
        };
        while (missing() && std::chrono::steady_clock::now() < deadline) loop_.RunOnce(50);
        ASSERT_FALSE(missing()) << "an answer did not come";
    }

    PluginAnswer RunOne(PluginCall call) {
        std::vector<std::optional<PluginAnswer>> answers(1);
        host_->Run(std::move(call), [&](PluginAnswer a) { answers[0] = std::move(a); });
        Pump(answers);
        // A failed ASSERT in Pump returns only from Pump, so an empty answer is returned here in
        // its place.
        return answers[0] ? std::move(*answers[0]) : PluginAnswer{};
    }

    static std::string Text(const PluginAnswer& answer) {
        // A 1 MiB limit; "<unreadable>" makes a refused read show up as a text mismatch.
        return ReadPluginAnswer(answer, 1 << 20).value_or("<unreadable>");
    }

    TempFolder temp_;
    EventLoop loop_;
    std::optional<PluginHost> host_;
};

TEST_F(PluginHostTest, RunsThatDoNotAnswerNeverGetTheLastVisitorsAnswer) {
    struct Case {
        std::string script;
        ProcessExit exit;
    };
    // ProcessExit reads as {exit code, signal}, with -1 as the code when a signal ends the run.
    // "exit 0" still fails, because the script writes no answer file. Each case first plants an
    // earlier visitor's include.tbk, and a failed run must delete it, never return it.
    const std::vector<Case> cases = {
        {"exit 3\n", {3, 0}},
        {"printf 'half' > include.tbk\nexit 1\n", {1, 0}},
        {"printf 'half' > include.tbk\nkill -KILL $$\n", {-1, 9}},
        {"exit 0\n", {0, 0}},
    };
    std::vector<ScriptPlugin> plugins;
    for (std::size_t i = 0; i < cases.size(); ++i)
        plugins.push_back({"P" + std::to_string(i), cases[i].script});
    Host(plugins);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = plugins[i].name;
        // What an earlier visitor's run left behind.
        ASSERT_TRUE(ReplaceFileAtomically(PluginFile(name, "include.tbk"), "earlier visitor"));
        const PluginAnswer answer = RunOne(Call(name, "x", "x"));
        EXPECT_EQ(answer.kind, PluginAnswer::Kind::Failed) << cases[i].script;
        EXPECT_FALSE(answer.file.Valid()) << cases[i].script;
        EXPECT_EQ(host_->LastExitStatus(name), cases[i].exit) << cases[i].script;
        EXPECT_FALSE(std::filesystem::exists(PluginFile(name, "include.tbk"))) << cases[i].script;
    }
}

TEST_F(PluginHostTest, AnswerIsOpenedForItsCallAndTakenOutOfTheFolder) {
    // Echo prints its argument count, its first argument (the decoded query), QUERY_STRING (the
    // raw query) and REMOTE_ADDR. The .tbk answer is marked as a page; Page's .html answer is not.
    Host({{"Echo",
           "printf '%s|%s|%s|%s' \"$#\" \"$1\" \"$QUERY_STRING\" \"$REMOTE_ADDR\" > include.tbk\n"},
          {"Page", "printf '<p>%s</p>' \"$1\" > answer.html\n", "answer.html"}});
    // The server's own QUERY_STRING never reaches a plug-in.
    ::setenv("QUERY_STRING", "server's own", 1);
    const PluginAnswer first = RunOne(Call("Echo", "Tom & Jerry", "msg=Tom+%26+Jerry"));
    ::unsetenv("QUERY_STRING");
    ASSERT_EQ(first.kind, PluginAnswer::Kind::Answered);
    EXPECT_TRUE(first.page);
    const std::string firstText = "1|Tom & Jerry|msg=Tom+%26+Jerry|192.0.2.7";
    EXPECT_EQ(first.size, firstText.size());
    EXPECT_EQ(Text(first), firstText);
    EXPECT_EQ(host_->LastExitStatus("Echo"), (ProcessExit{0, 0}));
    EXPECT_FALSE(std::filesystem::exists(PluginFile("Echo", "include.tbk")));

    // The next visitor's run writes a new file; the first answer stays as it was.
    const PluginAnswer second = RunOne(Call("Echo", "", ""));
    ASSERT_EQ(second.kind, PluginAnswer::Kind::Answered);
    EXPECT_EQ(Text(second), "0|||192.0.2.7");
    EXPECT_EQ(Text(first), firstText);

    const PluginAnswer page = RunOne(Call("Page", "hi", "hi"));
    ASSERT_EQ(page.kind, PluginAnswer::Kind::Answered);
    EXPECT_FALSE(page.page);
    EXPECT_EQ(Text(page), "<p>hi</p>");
    EXPECT_FALSE(std::filesystem::exists(PluginFile("Page", "answer.html")));
}

TEST_F(PluginHostTest, AtMostEightRunsWaitAndEachAnswerComesOutsideRun) {
    Host({{"Echo", "echo run >> runs.log\nprintf '%s' \"$1\" > include.tbk\n"}});
    // All calls are made without turning the loop. The first kMaxWaitingRuns are answered; the
    // rest get Busy and never run, as runs.log shows.
    const std::size_t calls = kMaxWaitingRuns + 2;
    std::vector<std::optional<PluginAnswer>> answers(calls);
    for (std::size_t i = 0; i < calls; ++i) {
        host_->Run(Call("Echo", std::to_string(i), std::to_string(i)),
                   [&answers, i](PluginAnswer a) { answers[i] = std::move(a); });
        EXPECT_FALSE(answers[i]) << "done ran inside Run for call " << i;
    }
    Pump(answers);
    for (std::size_t i = 0; i < kMaxWaitingRuns; ++i) {
        ASSERT_EQ(answers[i]->kind, PluginAnswer::Kind::Answered) << i;
        EXPECT_EQ(Text(*answers[i]), std::to_string(i));
    }
    for (std::size_t i = kMaxWaitingRuns; i < calls; ++i)
        EXPECT_EQ(answers[i]->kind, PluginAnswer::Kind::Busy) << i;
    std::string runs;
    for (std::size_t i = 0; i < kMaxWaitingRuns; ++i) runs += "run\n";
    EXPECT_EQ(ReadFile(PluginFile("Echo", "runs.log")).ValueOr(""), runs);
    // Once the queue has drained, a new call runs again.
    EXPECT_EQ(Text(RunOne(Call("Echo", "again", "again"))), "again");
}

TEST_F(PluginHostTest, QueuedRunOfAVisitorWhoLeftIsDroppedUnrun) {
    Host({{"Echo", "echo \"$1\" >> runs.log\nprintf '%s' \"$1\" > include.tbk\n"}});
    std::vector<std::optional<PluginAnswer>> answers(3);
    bool secondStillThere = true;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        PluginCall call = Call("Echo", "v" + std::to_string(i), "");
        // Call 1 waits behind call 0, and its flag is cleared before the loop turns. It is
        // answered Failed and writes no log line.
        if (i == 1) call.stillWanted = [&] { return secondStillThere; };
        host_->Run(std::move(call), [&answers, i](PluginAnswer a) { answers[i] = std::move(a); });
    }
    secondStillThere = false;  // gone before its turn
    Pump(answers);
    EXPECT_EQ(answers[0]->kind, PluginAnswer::Kind::Answered);
    EXPECT_EQ(answers[1]->kind, PluginAnswer::Kind::Failed);
    EXPECT_EQ(answers[2]->kind, PluginAnswer::Kind::Answered);
    EXPECT_EQ(Text(*answers[2]), "v2");
    EXPECT_EQ(ReadFile(PluginFile("Echo", "runs.log")).ValueOr(""), "v0\nv2\n");
}

TEST_F(PluginHostTest, RunOutOfTimeIsEndedAndFails) {
    // "exec" makes the shell itself the sleeping process, so ending the run stops it. The run must
    // end by signal 9 well inside 5 s, and its early answer file must be removed.
    Host({{"Slow", "printf 'too late' > include.tbk\nexec sleep 30\n"}}, PluginTiming{300ms, 1s});
    const auto start = std::chrono::steady_clock::now();
    const PluginAnswer answer = RunOne(Call("Slow", "", ""));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(answer.kind, PluginAnswer::Kind::Failed);
    EXPECT_EQ(host_->LastExitStatus("Slow"), (ProcessExit{-1, 9}));
    EXPECT_FALSE(std::filesystem::exists(PluginFile("Slow", "include.tbk")));
}

TEST_F(PluginHostTest, ProgramThatCannotStartFailsAndLeavesNoStatus) {
    Host({{"Plain", "printf x > include.tbk\n"}});
    ::chmod(PluginFile("Plain", "run.sh").c_str(), 0644);
    EXPECT_EQ(RunOne(Call("Plain", "", "")).kind, PluginAnswer::Kind::Failed);
    EXPECT_EQ(host_->LastExitStatus("Plain"), std::nullopt);
    EXPECT_EQ(host_->LastExitStatus("Unknown"), std::nullopt);
}

TEST_F(PluginHostTest, StaticAnswerIsOpenedAndKept) {
    // A setting.ini with no StartFile is answered from the existing ReturnFile, which stays in
    // place afterwards.
    temp_.Write("home/Plugins/Notes/setting.ini", "Enable=True\r\nReturnFile=notes.tbk\r\n");
    temp_.Write("home/Plugins/Notes/notes.tbk", "static notes");
    Host({});
    std::vector<std::optional<PluginAnswer>> answers(1);
    host_->Run(Call("Notes", "", ""), [&](PluginAnswer a) { answers[0] = std::move(a); });
    EXPECT_FALSE(answers[0]) << "done ran inside Run";
    Pump(answers);
    ASSERT_EQ(answers[0]->kind, PluginAnswer::Kind::Answered);
    EXPECT_TRUE(answers[0]->page);
    EXPECT_EQ(Text(*answers[0]), "static notes");
    EXPECT_TRUE(std::filesystem::exists(PluginFile("Notes", "notes.tbk")));
}

// ReadPluginAnswer gives text only when the kind is Answered, the size is within the limit and the
// file holds the full size. Size 10 passes a limit of 10 but not one of 9.
TEST(ReadPluginAnswerTest, RefusesWhatIsNotAWholeAnswerWithinTheLimit) {
    TempFolder temp;
    const std::string path = temp.Write("a.tbk", "0123456789");
    PluginAnswer answer;
    answer.kind = PluginAnswer::Kind::Answered;
    answer.file = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    answer.size = 10;
    EXPECT_EQ(ReadPluginAnswer(answer, 10), "0123456789");
    EXPECT_EQ(ReadPluginAnswer(answer, 9), std::nullopt);
    answer.size = 12;  // the file is shorter than its answer says
    EXPECT_EQ(ReadPluginAnswer(answer, 100), std::nullopt);
    answer.kind = PluginAnswer::Kind::Failed;
    answer.size = 10;
    EXPECT_EQ(ReadPluginAnswer(answer, 100), std::nullopt);
}

}  // namespace
}  // namespace tarnbrook
