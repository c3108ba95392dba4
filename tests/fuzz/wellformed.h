#pragma once

#include <optional>
#include <string>

namespace tracetext::test {

// What keeps Text from being a well-formed XML document without a document type: characters
// outside XML's or not UTF-8, tags unbalanced, attributes unquoted or repeated, a '<' or an '&'
// that starts no markup or reference, text outside the one root element. Nothing when it is
// well-formed; Root is then the root element's name.
std::optional<std::string> XmlFault(const std::string& Text, std::string& Root);

} // namespace tracetext::test
