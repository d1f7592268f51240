// Decides which page URLs may see window.external: an allow-list of web origins
// and of file folders. Both the UI process and the web-process extension use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::browser {

class OriginPolicy {
public:
    // Each rule is a web origin ("http://host:8080", path ignored) or a file
    // folder ("file:///opt/app/web/"; a file URL not ending in "/" names its folder).
    // Rules that are not absolute URLs are dropped.
    explicit OriginPolicy(const std::vector<std::string>& rules = {});

    // A local file is allowed when an allowed folder holds it both as its URL spells it and
    // as it really is (symbolic links resolved).
    bool allows(std::string_view url) const;
    // The widest allowed folder that holds a file URL (its decoded path, ending in "/", as
    // the URL spells it); empty when none does or the URL is no local file.
    std::string folderOf(std::string_view fileUrl) const;
    bool empty() const { return origins_.empty() && folders_.empty(); }
    // The rules in canonical form, for handing to another process.
    std::vector<std::string> rules() const;

    // The rule a start page implies: its origin, or for a file page its folder.
    static std::string ruleFor(std::string_view startUrl);
    // The rule for a local folder given as a path (any characters; the URL is encoded).
    static std::string folderRule(std::string_view folder);
    // The origin a URL belongs to: "scheme://host:port" for the web, "file://" for every
    // local file; empty for anything else.
    static std::string originOf(std::string_view url);

private:
    std::vector<std::string> origins_;  // "scheme://host:port", lower case
    struct Folder {
        std::string path;  // absolute, ending in "/"
        std::string real;  // the same with symbolic links resolved
    };
    std::vector<Folder> folders_;
};

}  // namespace platform::browser
