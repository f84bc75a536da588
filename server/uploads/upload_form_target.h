// A posted upload form's body, read on the upload's worker: each file part
// streams into its own partial file and is named once whole (never
// replacing a file); what became of each file is kept for the answer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/upload_form.h"
#include "platform/unique_fd.h"
#include "server/share/private_files.h"
#include "server/uploads/multipart_reader.h"
#include "server/uploads/upload_folder.h"
#include "server/uploads/upload_writer.h"

namespace tarnbrook {

class FormUploadTarget final : public BodyTarget, private MultipartReader::Events {
  public:
    struct Rules {
        std::string folder;             // the upload folder, links resolved, ends with "/"
        std::string areaRel;            // its path in the share ("" for the share)
        std::uint64_t largestFile = 0;  // 0: no limit
        PrivateAreas privateAreas;
    };
    FormUploadTarget(std::shared_ptr<const UploadFolder> folder, std::string_view boundary,
                     Rules rules);

    bool Write(std::string_view bytes, int& error) override;
    // A file still arriving is given up (its partial removed).
    void Close() override;

    const std::vector<ReceivedFile>& Files() const { return files_; }
    // Whether the body was a whole form.
    bool Whole() const { return reader_.Current() == MultipartReader::Status::Done; }

  private:
    void PartBegins(const MultipartPart& part) override;
    void PartData(std::string_view bytes) override;
    void PartEnds() override;
    void GiveUp(std::string why);

    std::shared_ptr<const UploadFolder> folder_;
    MultipartReader reader_;
    Rules rules_;
    std::string keyPrefix_;  // unique to this form: its partials meet no other upload
    UniqueFd current_;
    std::string key_;
    std::uint64_t partBytes_ = 0;
    int error_ = 0;
    std::vector<ReceivedFile> files_;
};

}  // namespace tarnbrook
