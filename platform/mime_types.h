// The system's MIME database (/etc/mime.types): extension to content type.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/result.h"

namespace tarnbrook {

class MimeTypes {
  public:
    MimeTypes() = default;
    // Reads the database file once; the error of the open or a read otherwise.
    static Result<MimeTypes> Load(const std::string& path = "/etc/mime.types");
    // Parses mime.types text: "type ext ext ..." lines, "#" comments.
    static MimeTypes Parse(std::string_view text);

    // Content type for an extension without its dot ("txt"), "" when unknown.
    // Lookup is exact first, then in lower case.
    std::string Lookup(std::string_view extension) const;

  private:
    std::unordered_map<std::string, std::string> types_;
};

}  // namespace tarnbrook
