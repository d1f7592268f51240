// What a script the host pushes into a page checks there before anything of it runs:
// that the page still shows a document of the kind the host approved. The engine's news
// of a new document and the script travel on different roads.
#pragma once

#include <optional>
#include <string>

#include "platform/browser/origin_policy.h"

namespace platform::browser {

// A script condition, true while the page shows, for an approved web page, a document of
// its origin; for an approved local page, a document under the allowed folder that holds
// it (history changes of the page keep that; other local documents cannot take it on).
// Built from the page's unforgeable location and operators only, which page script cannot
// redefine. Nullopt when `committed` (the approved document's URL) gives no such check.
std::optional<std::string> approvedDocumentCondition(const std::string& committed, const OriginPolicy& policy);

}  // namespace platform::browser
