/*
 * Streams a multipart form body into the upload folder: Write feeds bytes to the reader, which
 * calls PartBegins, PartData and PartEnds for each part. A file part is written to a fresh partial
 * file under this form's random prefix plus its cleaned name, then named through Complete once it
 * ends. files_ gets one entry per file part, in order, and its back entry is the one current_
 * writes to. Close gives up a part that is still open.
 */
#include "server/uploads/upload_form_target.h"

#include <unistd.h>

#include <cerrno>
#include <random>

#include "server/uploads/upload_answers.h"
#include "server/uploads/upload_area.h"
#include "server/uploads/upload_name.h"

namespace tarnbrook {

FormUploadTarget::FormUploadTarget(std::shared_ptr<const UploadFolder> folder,
                                   std::string_view boundary, Rules rules)
    : folder_(std::move(folder)), reader_(boundary), rules_(std::move(rules)) {
    // A "/" can be in no uploaded name: these keys never meet a PUT's.
    std::random_device random;
    // Each form draws its own prefix from two random numbers, so two forms that send the same name
    // normally write to different partial files.
    keyPrefix_ = "/form-" + std::to_string(random()) + std::to_string(random()) + "/";
}

bool FormUploadTarget::Write(std::string_view bytes, int& error) {
    reader_.Feed(bytes, *this);
    // Only a failed write in PartData sets error_, and nothing clears it, so every later Write
    // fails too.
    if (error_ != 0) {
        error = error_;
        return false;
    }
    return true;
}

void FormUploadTarget::Close() {
    if (current_.Valid()) GiveUp("the upload was cut short");
}

void FormUploadTarget::PartBegins(const MultipartPart& part) {
    if (!part.fileName || part.fileName->empty()) return;  // another field, or no file chosen
    ReceivedFile file;
    file.given = *part.fileName;
    const auto name = CleanUploadName(*part.fileName);
    const UploadTarget target =
        name ? MatchUploadTarget(rules_.areaRel + *name, rules_.areaRel) : UploadTarget{};
    // A name is refused when cleaning leaves nothing, when it does not match as a plain name in
    // the area, or when it lies in a private area.
    if (!name || target.kind != UploadTarget::Kind::Name ||
        IsPrivatePath(rules_.folder + *name, rules_.privateAreas)) {
        file.why = "this name cannot be uploaded";
        files_.push_back(std::move(file));
        return;
    }
    // Complete may still change it to a numbered name, such as "a (1).jpg" when "a.jpg" is taken.
    file.name = *name;  // for now: the name it asks for
    key_ = keyPrefix_ + *name;
    auto opened = folder_->OpenPartial(key_, UploadFolder::Start::Fresh);
    if (!opened) {
        file.name.clear();
        file.why = "it could not be written";
        files_.push_back(std::move(file));
        return;
    }
    current_ = std::move(*opened);
    partBytes_ = 0;
    files_.push_back(std::move(file));
}

void FormUploadTarget::PartData(std::string_view bytes) {
    if (!current_.Valid()) return;
    partBytes_ += bytes.size();
    // The running total is checked before writing. With a limit of 100, chunks of 60 and then 50
    // write the first chunk and give up at 110, and the partial is removed.
    if (rules_.largestFile != 0 && partBytes_ > rules_.largestFile) {
        GiveUp("files larger than " + ReadableSize(rules_.largestFile) + " are not taken here");
        return;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(current_.Get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is counted as a full disk.
            error_ = n < 0 ? errno : ENOSPC;
            GiveUp("it could not be written");
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void FormUploadTarget::PartEnds() {
    if (!current_.Valid()) return;
    current_.Reset();
    // PartBegins pushed this part's entry last, and no entry is added while current_ is open.
    ReceivedFile& file = files_.back();
    auto named = folder_->Complete(key_, file.name);
    if (!named) {
        static_cast<void>(folder_->RemovePartial(key_));
        file.name.clear();
        file.why = "it could not be given its name";
        return;
    }
    file.name = *named;
    file.size = partBytes_;
}

void FormUploadTarget::GiveUp(std::string why) {
    current_.Reset();
    static_cast<void>(folder_->RemovePartial(key_));
    files_.back().name.clear();
    files_.back().why = std::move(why);
}

}  // namespace tarnbrook
