#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tracetext::view {

// What a request must show to be answered: that it comes from a page of this server (its Host and
// Origin name the loopback address and this port, so neither another site nor a name rebound to
// 127.0.0.1 gets in) and that it knows the random token of the address.
class TGuard {
public:
    TGuard(std::string Token, unsigned Port) : FToken(std::move(Token)), FPort(Port) {}

    const std::string& Token() const { return FToken; }
    // Host: 127.0.0.1, [::1] or localhost with this port.
    bool AllowedHost(std::string_view Host) const;
    // Origin, when the browser sends one: this server's own, by any of those names.
    bool AllowedOrigin(std::string_view Origin) const;
    // Sec-Fetch-Site, when the browser sends one: the same origin, or the user's own navigation.
    static bool AllowedFetchSite(std::string_view Site);
    // The path after "/TOKEN" ("" or "/..."), the query cut off; nothing without the token.
    std::optional<std::string_view> PathAfterToken(std::string_view Target) const;

private:
    bool LoopbackAuthority(std::string_view Authority) const;
    std::string FToken;
    unsigned FPort;
};

// Whether two texts are equal, in a time that depends on their lengths only.
bool SameText(std::string_view A, std::string_view B);

} // namespace tracetext::view
