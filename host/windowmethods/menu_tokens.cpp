/*
 * Takes one token per call from the front of a comma list and shortens the list in place, so
 * repeated calls walk it item by item.
 */
#include "host/windowmethods/menu_tokens.h"

namespace halvane {

std::string NextTokenRuleA(std::string& list) {
    const size_t comma = list.find(',');
    if (comma == std::string::npos) return list;
    std::string token = list.substr(0, comma);
    list.erase(0, comma + 1);
    return token;
}

std::string NextTokenRuleB(std::string& list) {
    size_t comma = list.find(',');
    std::string token = comma == std::string::npos ? std::string() : list.substr(0, comma);
    // For "f(1,2),g" this first gives "f(1"; then ",2" and ")" are added to make "f(1,2)", and the
    // list is left as "g".
    if (comma != std::string::npos && token.find('(') != std::string::npos &&
        token.find(')') == std::string::npos) {
        // Carry on through the parenthesis, starting at the comma that split it.
        list.erase(0, comma);
        const size_t close = list.find(')');
        if (close != std::string::npos) {
            token += list.substr(0, close);
            list.erase(0, close);
        }
        comma = list.find(',');
        if (comma != std::string::npos) token += list.substr(0, comma);
    }
    if (comma != std::string::npos) {
        list.erase(0, comma + 1);
    } else {
        // With no comma left, as in rule A, the rest is the token and the list stays as it is.
        token += list;
    }
    return token;
}

}  // namespace halvane
