// Uploads: a PUT's checks, then its body streamed to a partial file by a
// writer off the event thread, then the file named and the visitor told.
// Disk work (lengths, free room, opening, naming) runs on the workers; the
// results come back through the connection's handle.
#include <memory>

#include "pages/http_headers.h"
#include "server/responders.h"
#include "server/share/private_files.h"
#include "server/uploads/multipart_reader.h"
#include "server/uploads/upload_answers.h"
#include "server/uploads/upload_folder.h"
#include "server/uploads/upload_form_target.h"
#include "server/uploads/upload_writer.h"

namespace tarnbrook {
namespace {

// What the checks on the disk found before the body is read.
struct UploadStart {
    // 403, 409 or 507 when refused.
    int status = 0;  // a refusal, or 0 to go on
    std::string text;
    std::string headers;
    std::shared_ptr<UploadFolder> folder;
    UniqueFd file;
};

// What the upload's end came to.
struct UploadOutcome {
    int status = 0;
    std::string answer;
    std::string name;  // the name the file got (201)
};

bool InPrivateFolder(const std::string& folder, const PrivateAreas& areas) {
    auto under = [&](const std::string& area) {
        // The folder ends with "/", so "/plug-ins/" and everything below it match area
        // "/plug-ins", but "/plug-insx/" does not.
        return !area.empty() && (folder == area + "/" || folder.starts_with(area + "/"));
    };
    // The program folder itself holds the settings; the plug-ins folder, programs.
    return (!areas.programFolder.empty() && folder == areas.programFolder + "/") ||
           under(areas.pluginsFolder);
}

UploadStart CheckAndOpen(const std::string& local, const std::string& name, const BodyFraming& body,
                         std::uint64_t keepFree, const PrivateAreas& areas) {
    UploadStart start;
    auto refuse = [&](int status, std::string text, std::string headers = {}) {
        start.status = status;
        start.text = std::move(text);
        start.headers = std::move(headers);
        // A refusal returns the start with no folder and no file.
        return std::move(start);
    };
    auto folder = UploadFolder::Open(local);
    if (!folder) return refuse(403, "The upload folder cannot be opened.");
    if (InPrivateFolder(local, areas) || IsPrivatePath(local + name, areas))
        return refuse(403, "This name cannot be uploaded.");
    if (folder->IsLink(name)) return refuse(403, "A link has this name.");
    auto partial = folder->PartialLength(name);
    if (!partial) return refuse(403, "This name cannot be uploaded.");
    // Without a range, the upload starts at byte 0 and the whole file is this body.
    const std::uint64_t first = body.range ? body.range->first : 0;
    const std::uint64_t total = body.range ? body.range->total : body.length;
    // A continuation must begin exactly where the partial ends. With 1000 bytes already held, a
    // range starting at 800 gets 409 and "Upload-Offset: 1000". Without a range, the partial is
    // started over as Fresh.
    if (body.range && first != *partial) {
        return refuse(409, "The upload continues at byte " + std::to_string(*partial) + ".",
                      "Upload-Offset: " + std::to_string(*partial) + "\r\n");
    }
    // The whole rest must fit with the owner's reserve still free.
    auto free = folder->FreeBytes();
    // Only bytes still to come are counted. With a total of 5000 and first at 3000, 2000 must fit
    // and still leave keepFree. Checking *free < remaining first keeps the subtraction from
    // wrapping below zero.
    const std::uint64_t remaining = total - first;
    if (!free || *free < remaining || *free - remaining < keepFree)
        return refuse(507, "Not enough room is left on the disk for this file.");
    auto file = folder->OpenPartial(
        name, first > 0 ? UploadFolder::Start::Continue : UploadFolder::Start::Fresh);
    if (!file) return refuse(403, "This name cannot be uploaded.");
    start.file = std::move(*file);
    // The folder is shared so the completion callback can name the file after this start is gone.
    start.folder = std::make_shared<UploadFolder>(std::move(*folder));
    return start;
}

UploadOutcome FinishUpload(const UploadFolder& folder, const std::string& name,
                           const BodyFraming& body, const std::string& folderUrl,
                           const UploadWriteEnd& end) {
    UploadOutcome outcome;
    const std::string date = FormatHttpDate();
    if (end.kind == UploadWriteEnd::Kind::Failed) {
        // A file cut short by a full disk is of no use: the room is given back.
        static_cast<void>(folder.RemovePartial(name));
        outcome.status = 507;
        outcome.answer =
            BuildUploadAnswer(507, "The file could not be written to the disk.", "", date);
        return outcome;
    }
    // Status stays 0, so the event thread sends no answer.
    if (end.kind == UploadWriteEnd::Kind::Abandoned) return outcome;  // kept to continue
    // A range that does not reach the file's end leaves the partial unnamed and tells the next
    // offset. For example, bytes 0–999 of 5000 give "Upload-Offset: 1000".
    if (body.range && !body.range->EndsTheFile()) {
        outcome.status = 204;
        outcome.answer = BuildUploadAnswer(
            204, "", "Upload-Offset: " + std::to_string(body.range->last + 1) + "\r\n", date);
        return outcome;
    }
    auto named = folder.Complete(name);
    if (!named) {
        outcome.status = 500;
        outcome.answer = BuildUploadAnswer(500, "The file could not be given its name.", "", date);
        return outcome;
    }
    // The size reported is the whole file's, not this request's share of it.
    const std::uint64_t size = body.range ? body.range->total : body.length;
    outcome.status = 201;
    outcome.name = *named;
    outcome.answer = BuildUploadCreated(folderUrl, *named, size, date);
    return outcome;
}

}  // namespace

void Responders::Upload(Connection& connection, const ResponsePlan& plan) {
    const BodyFraming& body = connection.Body();
    auto refuse = [&](int status, std::string_view text, std::string_view headers = {}) {
        connection.SendAnswer(BuildUploadAnswer(status, text, headers, FormatHttpDate()), status);
    };
    switch (body.kind) {
        case BodyFraming::Kind::None:
        // A chunked body is refused like a missing length, because only a known length is
        // streamed.
        case BodyFraming::Kind::Chunked:
            return refuse(411, "An upload needs its Content-Length.");
        case BodyFraming::Kind::Unreadable:
            return refuse(400, "The Content-Length cannot be read.");
        case BodyFraming::Kind::Length:
            break;
    }
    if (body.rangeText && !body.range) return refuse(400, "The Content-Range cannot be read.");
    // The range's length must equal the body's, so a continuation carries exactly the bytes its
    // range names.
    if (body.range && body.range->Length() != body.length)
        return refuse(400, "The Content-Length does not match the Content-Range.");
    const std::uint64_t total = body.range ? body.range->total : body.length;
    const std::uint64_t largest = parts_.settings.UploadLargestFile;
    // The whole file's total is compared, so every continuation of a file over the limit is
    // refused as well.
    if (largest != 0 && total > largest) {
        return refuse(413, "Files larger than " + ReadableSize(largest) + " are not taken here.");
    }
    std::string key = plan.local + plan.uploadName;
    // The key is the folder path plus the name, and a second upload of the same file while one
    // runs gets 409. The key is erased on the event thread, either after a refused check or once
    // the writer's end is handled.
    if (uploadsUnderWay_.contains(key))
        return refuse(409, "Another upload of this name is under way.");
    uploadsUnderWay_.insert(key);
    connection.SetRemark("Uploading " + plan.urlPath + plan.uploadName);

    std::weak_ptr<Responders*> self = self_;
    // The checks and the opening run on a worker. Their result is posted back to the loop, and the
    // connection is reached only through its handle, which may find it gone.
    parts_.scanners.Submit([this, self, &loop = parts_.loop, handle = connection.Handle(),
                            local = plan.local, name = plan.uploadName, urlPath = plan.urlPath,
                            body, key = std::move(key), keepFree = parts_.settings.UploadKeepFree,
                            areas = parts_.privateAreas, address = connection.Address()]() mutable {
        auto start =
            std::make_shared<UploadStart>(CheckAndOpen(local, name, body, keepFree, areas));
        loop.Post(
            [this, self, &loop, handle, start, local, name, urlPath, body, key, address]() mutable {
                // Once self has expired, the Responders are gone, and neither this nor its members
                // are touched.
                if (self.expired()) return;
                Connection* connection = handle.Get();
                if (!connection || start->status != 0) {
                    uploadsUnderWay_.erase(key);
                    if (connection) {
                        connection->SendAnswer(BuildUploadAnswer(start->status, start->text,
                                                                 start->headers, FormatHttpDate()),
                                               start->status);
                    }
                    return;
                }
                // done runs on a worker after the writer ends. It captures the shared folder, not
                // start.
                auto done = [self, &loop, handle, folder = start->folder, name, urlPath, body, key,
                             address](UploadWriteEnd end) {
                    // On a worker: naming the file is disk work too.
                    auto outcome = std::make_shared<UploadOutcome>(
                        FinishUpload(*folder, name, body, urlPath, end));
                    loop.Post([self, handle, outcome, key, address, urlPath, body] {
                        if (self.expired()) return;
                        // self was found unexpired just above on this same thread, so lock()
                        // yields the Responders.
                        Responders& responders = **self.lock();
                        responders.uploadsUnderWay_.erase(key);
                        // The uploaded callback hears only of files that were named (201), with
                        // the whole file's size.
                        if (outcome->status == 201 && responders.parts_.uploaded) {
                            const std::uint64_t size = body.range ? body.range->total : body.length;
                            responders.parts_.uploaded({address, outcome->name, size, urlPath});
                        }
                        if (Connection* c = handle.Get(); c && outcome->status != 0)
                            c->SendAnswer(outcome->answer, outcome->status);
                    });
                };
                auto writer = std::make_shared<UploadWriter>(
                    loop, parts_.uploadWriters, std::move(start->file),
                    [handle] {
                        // Resuming goes through the handle, so it does nothing once the connection
                        // is gone.
                        if (Connection* c = handle.Get()) c->ResumeBody();
                    },
                    std::move(done));
                // Exactly Content-Length bytes are handed to the writer.
                connection->ReceiveBody(std::move(writer), body.length);
            });
    });
}

void Responders::UploadForm(Connection& connection, const ResponsePlan& plan) {
    const BodyFraming& body = connection.Body();
    auto refuse = [&](int status, std::string_view text) {
        connection.SendAnswer(BuildUploadAnswer(status, text, "", FormatHttpDate()), status);
    };
    // None and Chunked get 411; an unreadable length gets 400.
    if (body.kind != BodyFraming::Kind::Length)
        return refuse(body.kind == BodyFraming::Kind::Unreadable ? 400 : 411,
                      "A form needs its Content-Length.");
    const auto boundary = MultipartBoundary(body.contentType);
    if (!boundary) return refuse(400, "Files come as multipart/form-data.");
    connection.SetRemark("Uploading into " + plan.urlPath);

    // Dropping the leading "/" of urlPath gives the folder's path in the share, which is "" when
    // urlPath is "/".
    FormUploadTarget::Rules rules{plan.local, plan.urlPath.substr(1),
                                  parts_.settings.UploadLargestFile, parts_.privateAreas};
    std::weak_ptr<Responders*> self = self_;
    parts_.scanners.Submit([this, self, &loop = parts_.loop, handle = connection.Handle(),
                            rules = std::move(rules), boundary = *boundary, length = body.length,
                            keepFree = parts_.settings.UploadKeepFree, urlPath = plan.urlPath,
                            address = connection.Address()]() mutable {
        std::shared_ptr<const UploadFolder> folder;
        int status = 0;
        if (auto opened = UploadFolder::Open(rules.folder)) {
            auto free = opened->FreeBytes();
            // The files' sizes are not known yet, so room is checked against the whole body,
            // boundaries and fields included.
            if (!free || *free < length || *free - length < keepFree) status = 507;
            // The folder is kept even with status 507, but it is used only when status is 0.
            folder = std::make_shared<const UploadFolder>(std::move(*opened));
        } else {
            status = 403;
        }
        loop.Post([this, self, &loop, handle, folder, status, rules = std::move(rules), boundary,
                   length, urlPath, address]() mutable {
            if (self.expired()) return;
            Connection* connection = handle.Get();
            if (!connection) return;
            if (status != 0) {
                connection->SendAnswer(
                    BuildUploadAnswer(status,
                                      status == 507
                                          ? "Not enough room is left on the disk for these files."
                                          : "The upload folder cannot be opened.",
                                      "", FormatHttpDate()),
                    status);
                return;
            }
            auto owned = std::make_unique<FormUploadTarget>(folder, boundary, std::move(rules));
            // The writer owns the target; done reads it through this pointer.
            FormUploadTarget* target = owned.get();
            auto done = [self, &loop, handle, target, urlPath, address](UploadWriteEnd end) {
                // On a worker, the target closed: its account of the files is final.
                auto files = std::make_shared<std::vector<ReceivedFile>>(target->Files());
                int status = 200;
                if (end.kind == UploadWriteEnd::Kind::Failed) status = 507;
                // A body whose bytes all arrived but which ended mid-form gets 400. An abandoned
                // one keeps 200.
                if (end.kind == UploadWriteEnd::Kind::Whole && !target->Whole()) status = 400;
                loop.Post([self, handle, files, status, urlPath, address] {
                    if (self.expired()) return;
                    Responders& responders = **self.lock();
                    // Every named file is reported, even when the answer's status is 507 or 400.
                    for (const ReceivedFile& file : *files) {
                        if (!file.name.empty() && responders.parts_.uploaded)
                            responders.parts_.uploaded({address, file.name, file.size, urlPath});
                    }
                    Connection* c = handle.Get();
                    if (!c) return;
                    const std::string page = BuildUploadReceivedPage(*files, urlPath);
                    std::string answer = BuildPageHeaders(page.size(), FormatHttpDate());
                    if (status != 200) {
                        // The page says what did arrive; the status what went wrong.
                        const std::size_t space = answer.find(' ');
                        const std::size_t lineEnd = answer.find("\r\n");
                        answer.replace(
                            space + 1, lineEnd - space - 1,
                            status == 507 ? "507 Insufficient Storage" : "400 Bad Request");
                    }
                    c->SendAnswer(answer + page, status);
                });
            };
            auto writer = std::make_shared<UploadWriter>(
                loop, parts_.uploadWriters, std::move(owned),
                [handle] {
                    if (Connection* c = handle.Get()) c->ResumeBody();
                },
                std::move(done));
            connection->ReceiveBody(std::move(writer), length);
        });
    });
}

void Responders::UploadOffset(Connection& connection, const ResponsePlan& plan,
                              const ParsedRequest& request) {
    // With no upload area there is no partial to measure, so the request is answered as if it
    // named no upload.
    if (!parts_.uploadArea) {
        ResponsePlan rest = plan;
        rest.uploadName.clear();
        Respond(connection, rest, request);
        return;
    }
    std::weak_ptr<Responders*> self = self_;
    parts_.scanners.Submit([this, self, &loop = parts_.loop, handle = connection.Handle(),
                            local = parts_.uploadArea->folder, plan, request]() mutable {
        // length stays 0 when the folder cannot be opened or no partial exists, so "Upload-Offset:
        // 0" is sent.
        std::uint64_t length = 0;
        if (auto folder = UploadFolder::Open(local)) {
            if (auto partial = folder->PartialLength(plan.uploadName)) length = *partial;
        }
        loop.Post([this, self, handle, plan, request, length]() mutable {
            if (self.expired()) return;
            Connection* connection = handle.Get();
            if (!connection) return;
            // Upload-Offset is attached to the connection before Respond answers the request with
            // its upload name cleared.
            connection->AddHeadHeader("Upload-Offset: " + std::to_string(length));
            ResponsePlan rest = plan;
            rest.uploadName.clear();
            Respond(*connection, rest, request);
        });
    });
}

}  // namespace tarnbrook
