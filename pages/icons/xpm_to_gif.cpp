// Build tool: turns the editable XPM pictures into GIF files, or into the C++
// source that carries the built-in icons.
//
//   xpm_to_gif PICTURE.xpm OUTPUT.gif
//   xpm_to_gif --source OUTPUT.cpp ICON1.xpm ICON2.xpm ...

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "pages/icons/gif_encoder.h"

namespace {

// The served icons are all this size.
constexpr int kIconSide = 16;

// Reads the whole file as raw bytes. Nothing comes back when the file cannot be opened or the
// stream reports bad(). Reaching the end of the file is not treated as a failure.
std::optional<std::string> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// Written beside the target and renamed, so that a failed run never leaves a
// half file that looks up to date to the build.
bool WriteFile(const std::filesystem::path& path, std::span<const char> bytes) {
    // The temporary name is the target plus ".tmp", so "a.gif" is first written as "a.gif.tmp" in
    // the same folder.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing before the check flushes the buffered bytes. A failure at flush time still turns
        // the stream false, and the rename is then skipped.
        out.close();
        if (!out) return false;
    }
    std::error_code error;
    // The error_code overload reports a failed rename without throwing. In that case the ".tmp"
    // file stays where it is and the target is untouched.
    std::filesystem::rename(temporary, path, error);
    return !error;
}

// Reads and parses one picture and prints the reason for either failure to stderr, so callers only
// need to return 1.
std::optional<tarnbrook::IndexedImage> LoadPicture(const std::filesystem::path& path) {
    const auto text = ReadFile(path);
    if (!text) {
        std::fprintf(stderr, "xpm_to_gif: cannot read %s\n", path.c_str());
        return std::nullopt;
    }
    auto image = tarnbrook::ParseXpm(*text);
    if (!image) {
        std::fprintf(stderr,
                     "xpm_to_gif: %s is not an XPM picture with one character per pixel "
                     "and #RRGGBB or None colours\n",
                     path.c_str());
    }
    return image;
}

// Exit status 0 on success. Status 1 when the picture cannot be loaded, encoded or written; an
// empty EncodeGif result is reported as a write failure.
int WriteGif(const std::filesystem::path& picture, const std::filesystem::path& output) {
    const auto image = LoadPicture(picture);
    if (!image) return 1;
    const std::vector<std::uint8_t> gif = tarnbrook::EncodeGif(*image);
    if (gif.empty() ||
        !WriteFile(output, std::span(reinterpret_cast<const char*>(gif.data()), gif.size()))) {
        std::fprintf(stderr, "xpm_to_gif: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

// Every picture must load, be 16x16 and encode. The first failure ends the run before anything is
// written, so the output keeps its old contents. The pictures' command-line order becomes icon
// numbers 1, 2, 3 and so on.
int WriteSource(const std::filesystem::path& output,
                std::span<const std::filesystem::path> pictures) {
    std::vector<std::vector<std::uint8_t>> gifs;
    for (const auto& picture : pictures) {
        const auto image = LoadPicture(picture);
        if (!image) return 1;
        if (image->width != kIconSide || image->height != kIconSide) {
            std::fprintf(stderr, "xpm_to_gif: %s is %dx%d, icons are %dx%d\n", picture.c_str(),
                         image->width, image->height, kIconSide, kIconSide);
            return 1;
        }
        gifs.push_back(tarnbrook::EncodeGif(*image));
        if (gifs.back().empty()) {
            std::fprintf(stderr, "xpm_to_gif: cannot encode %s\n", picture.c_str());
            return 1;
        }
    }
    const std::string source = tarnbrook::IconImagesSource(gifs);
    if (!WriteFile(output, source)) {
        std::fprintf(stderr, "xpm_to_gif: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Skips argv[0]. The views point into argv, which lives for the whole run.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // "--source OUTPUT" needs at least one picture after it; with fewer than three arguments the
    // call falls through to the usage text.
    if (args.size() >= 3 && args[0] == "--source") {
        const std::vector<std::filesystem::path> pictures(args.begin() + 2, args.end());
        return WriteSource(args[1], pictures);
    }
    // A first argument starting with "--" is never taken as a picture, so a mistyped option prints
    // the usage instead of trying to read a file of that name.
    if (args.size() == 2 && !args[0].starts_with("--")) return WriteGif(args[0], args[1]);
    std::fprintf(stderr,
                 "usage: xpm_to_gif PICTURE.xpm OUTPUT.gif\n"
                 "       xpm_to_gif --source OUTPUT.cpp ICON1.xpm ICON2.xpm ...\n");
    // Status 2 keeps wrong usage apart from the status 1 of a failed conversion.
    return 2;
}
