// Choosing the responder of a plan, and the answers prepared at service start.
#include "server/responders.h"

#include "pages/http_headers.h"

namespace tarnbrook {

void Responders::Respond(Connection& connection, const ResponsePlan& plan) {
    using Kind = ResponsePlan::Kind;
    switch (plan.kind) {
        case Kind::Refuse:
            connection.Close();
            return;
        case Kind::NotFound:
            NotFound(connection);
            return;
        case Kind::StyleSheet:
            Prepared(connection, pages_->StyleAnswer, 200);
            connection.SetRemark("Downloading /web.css");
            return;
        case Kind::Icon:
            Prepared(connection, pages_->IconAnswers[plan.icon - 1], 200);
            return;
        case Kind::Redirect:
            connection.SendAnswer(BuildRedirect(plan.location, FormatHttpDate()), 301);
            return;
        case Kind::Listing:
            Listing(connection, plan);
            return;
        case Kind::PluginsListing:
            PluginsListing(connection, plan.urlPath);
            return;
        case Kind::Plugin:
            Plugin(connection, plan);
            return;
        case Kind::Empty:
            Prepared(connection, pages_->EmptyAnswer, 200);
            return;
        case Kind::File:
            File(connection, plan.local, plan.range);
            return;
        case Kind::IndexFolder:
            // The service indexes the folder before it plans again.
            NotFound(connection);
            return;
    }
}

void Responders::NotFound(Connection& connection) {
    if (!pages_) {
        connection.SendAnswer({}, 404);
        return;
    }
    Prepared(connection, pages_->NotFoundAnswer, 404);
}

void Responders::Prepared(Connection& connection, const std::string& answer, int status) {
    // A prepared answer lives as long as the pages it belongs to: shared,
    // never copied per request.
    connection.SendPage({}, std::shared_ptr<const std::string>(pages_, &answer), status);
}

}  // namespace tarnbrook
