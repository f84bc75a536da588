// Which links of the share are followed. By default only those that stay
// inside it: a stray link in a shared folder must not publish what lies
// elsewhere (~/.ssh beside ~/Public). The owner may choose to follow every
// link. The plug-ins area is not the share and keeps its own rules.
#pragma once

#include <string>
#include <string_view>

namespace tarnbrook {

// True when realPath (links resolved) is realRoot or lies below it. Both are
// absolute, without a trailing "/" except for the root folder "/" itself.
bool PathWithin(std::string_view realPath, std::string_view realRoot);

// A value, so that the scans on the worker threads take their own copy.
class ShareBoundary {
  public:
    // Every link is followed wherever it leads (a plain folder scan).
    ShareBoundary() = default;
    // For the share folder as configured (its links resolved here); an
    // owner's choice to follow links that leave it keeps every link.
    static ShareBoundary ForShare(const std::string& share, bool followOutsideLinks);

    // True when links are followed wherever they lead: nothing to check.
    bool FollowsAll() const { return followAll_; }
    // True when path, with every link resolved, stays inside the share; a
    // path that names nothing (a dangling link) does not.
    bool Admits(const std::string& path) const;
    // The same for a path whose links are resolved already.
    bool AdmitsReal(std::string_view realPath) const;

  private:
    bool followAll_ = true;
    // Links resolved; empty when the share could not be found, so that no
    // link is followed rather than any.
    std::string realRoot_;
};

}  // namespace tarnbrook
