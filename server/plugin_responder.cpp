// Plug-in answers: the host runs the plug-in for this visitor and hands over
// the answer written for it; a page answer is placed into the message page,
// any other goes out like a shared file.
#include "pages/http_headers.h"
#include "server/responders.h"

namespace tarnbrook {
namespace {

// An answer placed into a page is read whole; a larger one is not sent.
constexpr std::uint64_t kMaxPluginAnswer = 64 << 20;

}  // namespace

void Responders::Plugin(Connection& connection, const ResponsePlan& plan) {
    PluginCall call;
    call.request = plan.plugin;
    call.rawQuery = plan.rawQuery;
    call.clientAddress = connection.Address();
    // A visitor who left while the run waited for its turn needs no run.
    call.stillWanted = [handle = connection.Handle()] { return handle.Get() != nullptr; };
    std::weak_ptr<Responders*> self = self_;
    parts_.plugins.Run(
        std::move(call), [this, self, handle = connection.Handle(), name = plan.plugin.answerFile,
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
            const auto text = ReadPluginAnswer(answer, kMaxPluginAnswer);
            if (!text || text->empty()) {
                NotFound(*connection);
                return;
            }
            connection->SendAnswer(BuildPluginAnswer(*pages_, *text, FormatHttpDate()), 200);
        });
}

}  // namespace tarnbrook
