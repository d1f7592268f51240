// The two ways a page's menu object splits its comma lists into one value per item.
#pragma once

#include <string>

namespace halvane {

// Rule A: the text before the first comma, and the list loses it and the comma; with no
// comma left the whole rest is the token and the list stays, so later items repeat it.
std::string NextTokenRuleA(std::string& list);

// Rule B, for click scripts: as rule A, but a comma after an unclosed "(" does not split;
// one level of parentheses, closed by the first ")".
std::string NextTokenRuleB(std::string& list);

}  // namespace halvane
