// Plug-in answers: the host runs the plug-in for this visitor and hands over
// the answer written for it; a page answer is placed into the message page,
// any other goes out like a shared file.
#include "pages/http_headers.h"
#include "plugins/plugin_routing.h"
#include "server/responders.h"

namespace tarnbrook {
namespace {

// An answer placed into a page is read whole; a larger one is not sent.
constexpr std::uint64_t kMaxPluginAnswer = 64 << 20;
// Up to this size an answer is read and placed into its page in memory.
constexpr std::uint64_t kCopiedPluginAnswer = 64 << 10;

}  // namespace

void Responders::Plugin(Connection& connection, const ResponsePlan& plan) {
    // An answer that could only go out as a file the area never sends is
    // not found, whether or not the plug-in would run first.
    if (!AnswerFileMaySend(plan.plugin.answerFile)) {
        NotFound(connection);
        return;
    }
    PluginCall call;
    call.request = plan.plugin;
    call.rawQuery = plan.rawQuery;
    call.clientAddress = connection.Address();
    // A visitor who left while the run waited for its turn needs no run. One
    // that only stopped sending looks the same from here and loses its turn.
    call.stillWanted = [handle = connection.Handle()] {
        const Connection* c = handle.Get();
        return c != nullptr && !c->InputEnded();
    };
    std::weak_ptr<Responders*> self = self_;
    parts_.plugins.Run(std::move(call), [this, self, handle = connection.Handle(),
                                         name = plan.plugin.answerFile,
                                         range = plan.range](PluginAnswer answer) {
        Connection* connection = handle.Get();
        if (self.expired() || !connection || !pages_) return;
        switch (answer.kind) {
            case PluginAnswer::Kind::Busy:
                connection->SendAnswer(BuildServiceUnavailable(FormatHttpDate()), 503);
                return;
            case PluginAnswer::Kind::Failed:
                NotFound(*connection);
                return;
            case PluginAnswer::Kind::Answered:
                break;
        }
        if (!answer.page) {
            OpenedFile(*connection, std::move(answer.file), name, range);
            return;
        }
        // A large answer goes from its own file between the two halves of
        // the page: however many visitors wait for one, none is copied.
        const auto around = SplitMessagePage(*pages_);
        if (around && answer.size > kCopiedPluginAnswer && answer.size <= kMaxPluginAnswer) {
            const std::uint64_t length = around->before.size() + answer.size + around->after.size();
            std::string head = BuildPageHeaders(length, FormatHttpDate());
            head.append(around->before);
            connection->SendAround(std::move(head),
                                   std::make_shared<const UniqueFd>(std::move(answer.file)),
                                   answer.size, std::string(around->after), 200);
            return;
        }
        const auto text = ReadPluginAnswer(answer, kMaxPluginAnswer);
        if (!text || text->empty()) {
            NotFound(*connection);
            return;
        }
        connection->SendAnswer(BuildPluginAnswer(*pages_, *text, FormatHttpDate()), 200);
    });
}

}  // namespace tarnbrook
