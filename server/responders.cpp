// Choosing the responder of a plan, and the answers prepared at service start.
#include "server/responders.h"

#include <random>

#include "pages/http_headers.h"
#include "server/http/conditional_request.h"
#include "server/uploads/upload_answers.h"

namespace tarnbrook {

// Each case hands the connection to exactly one responder and returns.
void Responders::Respond(Connection& connection, const ResponsePlan& plan,
                         const ParsedRequest& request) {
    using Kind = ResponsePlan::Kind;
    // A HEAD of a name the router found in the upload folder goes to the upload offset responder
    // before any other kind is considered, so it tells how many bytes of that name have arrived. A
    // plan of kind Upload keeps its own responder.
    if (!plan.uploadName.empty() && plan.kind != Kind::Upload && request.method == "HEAD") {
        UploadOffset(connection, plan, request);
        return;
    }
    switch (plan.kind) {
        case Kind::Refuse:
            connection.Close();
            return;
        case Kind::NotFound:
            NotFound(connection);
            return;
        case Kind::StyleSheet:
            Resource(connection, pages_->StyleAnswer, request);
            connection.SetRemark("Downloading /web.css");
            return;
        case Kind::ModernSheet:
            Resource(connection, pages_->ModernStyleAnswer, request);
            return;
        case Kind::Icon:
            // The plan's icon number runs from 1, so icon 1 is IconAnswers[0].
            Resource(connection, pages_->IconAnswers[plan.icon - 1], request);
            return;
        case Kind::Redirect:
            connection.SendAnswer(BuildRedirect(plan.location, FormatHttpDate()), 301);
            return;
        case Kind::Listing:
            Listing(connection, plan, request);
            return;
        case Kind::PluginsListing:
            PluginsListing(connection, plan.urlPath, request);
            return;
        case Kind::Plugin:
            Plugin(connection, plan);
            return;
        case Kind::Empty:
            Prepared(connection, pages_->EmptyAnswer, 200);
            return;
        case Kind::File:
            // Files from the share always carry validators. saveAs is true when the raw query has
            // a "download" field, as in "?download" or "?a=1&download=x".
            File(connection, plan.local,
                 FileRequest{plan.range, true, request.method, request.conditions,
                             QueryHasField(QueryOf(request.target), "download")});
            return;
        case Kind::Zip:
            Zip(connection, plan);
            return;
        case Kind::Upload:
            Upload(connection, plan);
            return;
        case Kind::UploadForm:
            UploadForm(connection, plan);
            return;
        case Kind::UploadRefused:
            // Only status 400, such as a PUT of the upload folder itself, gets the no-file text.
            // Any other status, such as the 403 for a PUT outside the folder, says where uploads
            // go.
            connection.SendAnswer(
                BuildUploadAnswer(plan.status,
                                  plan.status == 400
                                      ? "The address names no file to upload."
                                      : "Uploads go directly into the upload folder.",
                                  "", FormatHttpDate()),
                plan.status);
            return;
        case Kind::NotAllowed:
            connection.SendAnswer(BuildMethodNotAllowed(plan.allow, FormatHttpDate()), 405);
            return;
        case Kind::IndexFolder:
            // The service indexes the folder before it plans again.
            NotFound(connection);
            return;
    }
}

// The rules a listing worker is given come from the service's parts plus the plan's own plug-ins
// row.
ListingRules Responders::Rules(const ResponsePlan& plan) const {
    return ListingRules{parts_.privateAreas, parts_.plugins.Plugins(), plan.pluginsRow,
                        parts_.settings.SkipHiddenEntries, parts_.boundary};
}

void Responders::SetPages(std::shared_ptr<const PreparedPages> pages) {
    // Both caches are keyed by the address of a string inside the pages, so they are emptied with
    // every new set. An old key could point into freed pages or match a string of the new ones.
    pages_ = std::move(pages);
    resources_.clear();
    prepared_.clear();
    // Two 32-bit draws make the 64-bit stamp: the first is shifted into the high half, the second
    // is XORed into the low.
    std::random_device random;
    pagesStamp_ = (std::uint64_t{random()} << 32) ^ random();
}

void Responders::Resource(Connection& connection, const std::string& answer,
                          const ParsedRequest& request) {
    auto found = resources_.find(&answer);
    // Built on first use per answer string. The body is everything after the first blank line:
    // "H\r\n\r\nB" gives end 1, bodyStart 5 and body "B". With no blank line, the whole answer is
    // headers and the body is empty.
    if (found == resources_.end()) {
        const std::size_t end = answer.find("\r\n\r\n");
        const std::size_t bodyStart = end == std::string::npos ? answer.size() : end + 4;
        auto body = std::make_shared<const std::string>(answer.substr(bodyStart));
        // The ETag is computed once from the body bytes, and its cache lines are added to the
        // stored header block.
        CacheHeaders cache{std::string(kResourceCacheControl), ContentTag(*body), {}};
        std::string headers = AddHeaderLines(answer.substr(0, bodyStart), CacheHeaderLines(cache));
        found = resources_
                    .emplace(&answer, ValidatedResource{std::move(headers), std::move(body),
                                                        std::move(cache)})
                    .first;
    }
    const ValidatedResource& resource = found->second;
    const std::string now = FormatHttpDate();
    // Only the ETag is offered as a validator. A 304 carries the stored cache headers and the
    // current date.
    const Validators validators{resource.cache.etag, std::nullopt};
    if (DecideConditional(request.method, request.conditions, validators, false) ==
        ConditionalOutcome::NotModified) {
        connection.SendAnswer(BuildNotModified(resource.cache, now), 304);
        return;
    }
    // Dated now: a browser counts the day it may keep the copy from the Date.
    connection.SendPage(WithDate(resource.headers, now), resource.body, 200);
}

void Responders::NotFound(Connection& connection) {
    // While stopped there are no pages, so the 404 goes out without a prepared answer.
    if (!pages_) {
        connection.SendAnswer({}, 404);
        return;
    }
    Prepared(connection, pages_->NotFoundAnswer, 404);
}

void Responders::Prepared(Connection& connection, const std::string& answer, int status) {
    // A prepared answer's body is made once per set of pages and shared,
    // never copied per request; its header block goes apart, so that the
    // connection can say whether it stays open.
    auto found = prepared_.find(&answer);
    if (found == prepared_.end()) {
        const std::size_t split = HeaderBlockLength(answer);
        found =
            prepared_
                .emplace(&answer,
                         PreparedAnswer{answer.substr(0, split),
                                        std::make_shared<const std::string>(answer.substr(split))})
                .first;
    }
    connection.SendPage(found->second.headers, found->second.body, status);
}

}  // namespace tarnbrook
