/*
 * Checks the parts of a request that decide whether it is answered at all. The Host and the Origin
 * must name a loopback address with this server's port, and the target path must begin with the
 * token. Each check is a plain comparison of text. The name localhost is matched without regard to
 * case, and the token is compared in a time that depends only on its length.
 */
#include "view/guard.h"

#include <cctype>

namespace tracetext::view {

namespace {

bool SameIgnoringCase(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (std::tolower(static_cast<unsigned char>(A[I])) !=
            std::tolower(static_cast<unsigned char>(B[I])))
            return false;
    return true;
}

} // namespace

bool SameText(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    unsigned char Difference = 0;
    // Every byte pair is XORed and ORed into Difference with no early exit, so the loop runs over
    // the whole length wherever the first mismatch lies.
    for (std::size_t I = 0; I < A.size(); ++I)
        Difference |= static_cast<unsigned char>(A[I] ^ B[I]);
    return Difference == 0;
}

// Strips a trailing ":PORT" and matches what is left. With FPort 8080, "localhost:8080" passes,
// while a bare "localhost" fails because a missing port only stands for 80.
bool TGuard::LoopbackAuthority(std::string_view Authority) const {
    // Appended, not concatenated: GCC 12 warns of an overlap in the operator+ of a literal.
    std::string Port(1, ':');
    Port += std::to_string(FPort);
    std::string_view Name = Authority;
    if (Name.size() > Port.size() && Name.substr(Name.size() - Port.size()) == Port)
        Name.remove_suffix(Port.size());
    else if (FPort != 80)
        return false;
    return Name == "127.0.0.1" || Name == "[::1]" || SameIgnoringCase(Name, "localhost");
}

bool TGuard::AllowedHost(std::string_view Host) const {
    return LoopbackAuthority(Host);
}

bool TGuard::AllowedOrigin(std::string_view Origin) const {
    constexpr std::string_view Scheme = "http://";
    if (Origin.substr(0, Scheme.size()) != Scheme) return false;
    return LoopbackAuthority(Origin.substr(Scheme.size()));
}

bool TGuard::AllowedFetchSite(std::string_view Site) {
    return Site == "same-origin" || Site == "none";
}

std::optional<std::string_view> TGuard::PathAfterToken(std::string_view Target) const {
    Target = Target.substr(0, Target.find('?'));
    // With token "abc": "/abc/x?y" gives "/x", "/abc" gives "", and "/abcd" fails on the check of
    // Rest below. The size test also keeps the substr calls within bounds.
    if (Target.size() < 1 + FToken.size() || Target[0] != '/') return std::nullopt;
    const std::string_view Rest = Target.substr(1 + FToken.size());
    if (!SameText(Target.substr(1, FToken.size()), FToken)) return std::nullopt;
    if (!Rest.empty() && Rest[0] != '/') return std::nullopt;
    return Rest;
}

} // namespace tracetext::view
