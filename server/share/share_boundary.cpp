/*
 * Decides whether a path stays inside the share once its links are resolved, by a prefix test that
 * must end on a component boundary.
 */
#include "server/share/share_boundary.h"

#include "platform/real_path.h"

namespace tarnbrook {

bool PathWithin(std::string_view realPath, std::string_view realRoot) {
    if (realRoot.empty() || !realPath.starts_with(realRoot)) return false;
    // "/share-other" merely starts with "/share".
    return realPath.size() == realRoot.size() || realRoot.ends_with('/') ||
           realPath[realRoot.size()] == '/';
}

ShareBoundary ShareBoundary::ForShare(const std::string& share, bool followOutsideLinks) {
    ShareBoundary boundary;
    boundary.followAll_ = followOutsideLinks;
    // The root is resolved only when it will be checked. If RealPath fails, the root stays empty
    // and AdmitsReal refuses every path.
    if (!followOutsideLinks) boundary.realRoot_ = RealPath(share);
    return boundary;
}

bool ShareBoundary::Admits(const std::string& path) const {
    return followAll_ || AdmitsReal(RealPath(path));
}

bool ShareBoundary::AdmitsReal(std::string_view realPath) const {
    return followAll_ || (!realPath.empty() && PathWithin(realPath, realRoot_));
}

}  // namespace tarnbrook
