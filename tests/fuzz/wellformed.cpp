/*
 * Decides whether a byte string is a well-formed XML document without a document type, in one
 * forward pass of TChecker over the text. Document first checks the whole string as UTF-8 made of
 * XML characters. It then walks the prolog, one root element and what follows it, with a shared
 * cursor At that every private routine advances. The first fault throws a TFault carrying a
 * message and a byte offset, and XmlFault turns it into its return value. Element keeps an
 * explicit stack of open tag names instead of recursing, so nesting depth costs heap and not call
 * stack.
 */
#include "wellformed.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace tracetext::test {

namespace {

// Thrown at the first fault, with what it is and where.
struct TFault {
    // Ends in " at byte N": N is the cursor, or for an encoding fault the first byte of the bad
    // sequence.
    std::string What;
};

// XML 1.0's Char production.
bool XmlChar(std::uint32_t C) {
    // Other C0 controls, the surrogates and U+FFFE/U+FFFF fall outside every range here.
    return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) ||
           (C >= 0xE000 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0x10FFFF);
}

// The code point of the UTF-8 sequence at I, moving past it; none for a byte that starts no
// shortest sequence of a scalar value.
std::optional<std::uint32_t> NextCodePoint(const std::string& S, std::size_t& I) {
    // Precondition: I < S.size(). Only the continuation bytes are bounds-checked, by the length
    // test below.
    const auto Byte = [&](std::size_t K) { return static_cast<unsigned char>(S[K]); };
    const unsigned char B = Byte(I);
    if (B < 0x80) {
        ++I;
        return B;
    }
    // Continuation bytes 0x80..0xBF, 0xC0/0xC1 (which could only give overlong forms) and
    // 0xF5..0xFF all get 0 and start no sequence.
    const int Length = B >= 0xC2 && B <= 0xDF   ? 2
                       : B >= 0xE0 && B <= 0xEF ? 3
                       : B >= 0xF0 && B <= 0xF4 ? 4
                                                : 0;
    if (Length == 0 || I + static_cast<std::size_t>(Length) > S.size()) return std::nullopt;
    // Keeps the lead byte's payload bits: 0x7F >> 2 is 0x1F, >> 3 is 0x0F, >> 4 is 0x07. Example:
    // C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    std::uint32_t C = B & (0x7F >> Length);
    for (int K = 1; K < Length; ++K) {
        const unsigned char Next = Byte(I + static_cast<std::size_t>(K));
        if ((Next & 0xC0) != 0x80) return std::nullopt;
        C = C << 6 | (Next & 0x3F);
    }
    const std::uint32_t Least = Length == 2 ? 0x80 : Length == 3 ? 0x800 : 0x10000;
    // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF that an F4
    // lead can still reach (F4 90 80 80 is 0x110000), and surrogates.
    if (C < Least || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) return std::nullopt;
    I += static_cast<std::size_t>(Length);
    return C;
}

class TChecker {
public:
    explicit TChecker(const std::string& Text) : S(Text) {}

    // The encoding check comes first, so later steps may read bytes as valid text. Characters does
    // not move At, so an XML declaration is recognised only at byte 0, with nothing before it.
    std::string Document() {
        Characters();
        if (Starts("<?xml")) Instruction(true);
        Misc();
        // With no document type declaration allowed, only the five predefined entities can be
        // referenced.
        if (Starts("<!DOCTYPE")) Fail("a document type declaration");
        if (At >= S.size() || S[At] != '<') Fail("no root element");
        const std::string Root = Element();
        Misc();
        // Misc has already taken trailing white space, comments and instructions; anything else
        // left, such as a second element, is a fault.
        if (At != S.size()) Fail("something after the root element");
        return Root;
    }

private:
    [[noreturn]] void Fail(const std::string& What) const {
        throw TFault{What + " at byte " + std::to_string(At)};
    }
    // At may equal S.size(); the empty remainder then compares unequal to any non-empty Text.
    bool Starts(const char* Text) const {
        return S.compare(At, std::char_traits<char>::length(Text), Text) == 0;
    }
    void Expect(char C) {
        if (At >= S.size() || S[At] != C) Fail(std::string("'") + C + "' expected");
        ++At;
    }
    // Whether any white space was passed.
    bool Space() {
        const std::size_t Start = At;
        while (At < S.size() && (S[At] == ' ' || S[At] == '\t' || S[At] == '\n' || S[At] == '\r'))
            ++At;
        return At != Start;
    }

    // Walks the whole text on its own index, independent of At.
    void Characters() const {
        for (std::size_t I = 0; I < S.size();) {
            const std::size_t Start = I;
            const std::optional<std::uint32_t> C = NextCodePoint(S, I);
            if (!C) throw TFault{"no UTF-8 at byte " + std::to_string(Start)};
            if (!XmlChar(*C))
                throw TFault{"a character XML has not at byte " + std::to_string(Start)};
        }
    }

    // A name of ASCII letters, digits and ".-_:", or any non-ASCII character.
    std::string Name() {
        const std::size_t Start = At;
        const auto NameStart = [](unsigned char C) {
            return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || C == ':' ||
                   C >= 0x80;
        };
        const auto NameChar = [&](unsigned char C) {
            return NameStart(C) || (C >= '0' && C <= '9') || C == '.' || C == '-';
        };
        if (At >= S.size() || !NameStart(static_cast<unsigned char>(S[At])))
            Fail("a name expected");
        while (At < S.size() && NameChar(static_cast<unsigned char>(S[At])))
            ++At;
        return S.substr(Start, At - Start);
    }

    // At '&': a predefined entity or a character reference.
    void Reference() {
        // Skips the '&'. At most nine digits are read, so C cannot overflow: nine hex digits stay
        // below 2^36. Testing C > 0x10FFFF refuses what the 32-bit cast would hide. Example:
        // &#x100000041; casts to 0x41 but fails that test. A tenth digit ends the loop and then
        // fails at Expect(';').
        ++At;
        if (At < S.size() && S[At] == '#') {
            ++At;
            const bool Hex = At < S.size() && S[At] == 'x';
            if (Hex) ++At;
            std::uint64_t C = 0;
            std::size_t Digits = 0;
            for (; At < S.size() && Digits < 9; ++At, ++Digits) {
                const char D = S[At];
                const int V = D >= '0' && D <= '9'          ? D - '0'
                              : Hex && D >= 'a' && D <= 'f' ? D - 'a' + 10
                              : Hex && D >= 'A' && D <= 'F' ? D - 'A' + 10
                                                            : -1;
                if (V < 0) break;
                C = C * (Hex ? 16 : 10) + static_cast<unsigned>(V);
            }
            if (Digits == 0 || !XmlChar(static_cast<std::uint32_t>(C)) || C > 0x10FFFF)
                Fail("a character reference to no character");
        } else {
            // Name fails when '&' is followed by no name, so a bare '&' in text or an attribute is
            // a fault.
            const std::string Entity = Name();
            if (Entity != "amp" && Entity != "lt" && Entity != "gt" && Entity != "quot" &&
                Entity != "apos")
                Fail("an undeclared entity &" + Entity + ";");
        }
        Expect(';');
    }

    // Precondition: at "<!--". The first "--" after the opening must be followed by '>', so "<!--
    // a -- b -->" fails, as XML requires.
    void Comment() {
        At += 4;
        const std::size_t End = S.find("--", At);
        if (End == std::string::npos) Fail("a comment without its end");
        At = End + 2;
        Expect('>');
    }

    // At "<?": an instruction, the XML declaration only at the very start.
    void Instruction(bool First) {
        // Precondition: at "<?". Only the target must be a name; the body is skipped unchecked up
        // to the first "?>".
        At += 2;
        const std::string Target = Name();
        if (!First && (Target == "xml" || Target == "XML")) Fail("an XML declaration inside");
        const std::size_t End = S.find("?>", At);
        if (End == std::string::npos) Fail("an instruction without its end");
        At = End + 2;
    }

    // White space, comments and instructions, as may stand around the root element.
    void Misc() {
        for (;;) {
            Space();
            if (Starts("<!--"))
                Comment();
            else if (Starts("<?"))
                Instruction(false);
            else
                return;
        }
    }

    // At '<': the start tag's name; Empty when it ends with "/>".
    std::string StartTag(bool& Empty) {
        // Starts at '<'. Each attribute must follow white space, and Seen refuses a name given
        // twice. For example, <a x="1"y="2"> fails after the first value because nothing parts the
        // two attributes.
        ++At;
        const std::string Tag = Name();
        std::set<std::string> Seen;
        for (;;) {
            const bool Apart = Space();
            if (Starts("/>") || Starts(">")) break;
            if (!Apart) Fail("attributes not apart");
            const std::string Attribute = Name();
            if (!Seen.insert(Attribute).second) Fail("attribute " + Attribute + " twice");
            Space();
            Expect('=');
            Space();
            AttributeValue();
        }
        // Both "/>" and ">" leave At just past the tag.
        Empty = Starts("/>");
        At += Empty ? 2 : 1;
        return Tag;
    }

    void AttributeValue() {
        // Inside the quotes, '<' is refused and '&' must begin a valid reference; every other byte
        // passes unchecked.
        if (At >= S.size() || (S[At] != '"' && S[At] != '\'')) Fail("an attribute not quoted");
        const char Quote = S[At++];
        while (At < S.size() && S[At] != Quote) {
            if (S[At] == '<') Fail("'<' in an attribute");
            if (S[At] == '&')
                Reference();
            else
                ++At;
        }
        Expect(Quote);
    }

    // At '<': an element and all it holds; its name.
    std::string Element() {
        // Open holds the names of elements still open, innermost last. An empty root tag leaves it
        // empty, so the loop never runs.
        bool Empty = false;
        const std::string Root = StartTag(Empty);
        std::vector<std::string> Open;
        if (!Empty) Open.push_back(Root);
        while (!Open.empty()) {
            if (At >= S.size()) Fail("element " + Open.back() + " left open");
            if (S[At] == '&') {
                Reference();
            } else if (S[At] != '<') {
                // "]]>" is looked for only in character data; inside a CDATA section it is the
                // end.
                if (Starts("]]>")) Fail("']]>' in text");
                ++At;
            } else if (Starts("</")) {
                At += 2;
                // Name consumes the whole name, so "</ab>" against an open "a" fails. White space
                // is allowed before '>'.
                if (Name() != Open.back()) Fail("an end tag not of " + Open.back());
                Space();
                Expect('>');
                Open.pop_back();
            } else if (Starts("<!--")) {
                Comment();
            } else if (Starts("<![CDATA[")) {
                // CDATA content is skipped as it stands, up to the first "]]>".
                const std::size_t End = S.find("]]>", At);
                if (End == std::string::npos) Fail("a CDATA section without its end");
                At = End + 3;
            } else if (Starts("<?")) {
                Instruction(false);
            } else {
                // Any other '<' is taken for a start tag. StartTag then fails when no name
                // follows, for example for "<!DOCTYPE" inside an element or for "< a".
                const std::string Tag = StartTag(Empty);
                if (!Empty) Open.push_back(Tag);
            }
        }
        return Root;
    }

    // Refers to the caller's string, so a TChecker must not outlive the Text it was built from;
    // XmlFault only uses it as a temporary.
    const std::string& S;
    std::size_t At = 0;
};

} // namespace

// Root is assigned only when the text is well-formed and is otherwise left as it was.
std::optional<std::string> XmlFault(const std::string& Text, std::string& Root) {
    try {
        Root = TChecker(Text).Document();
        return std::nullopt;
    } catch (const TFault& F) {
        return F.What;
    }
}

} // namespace tracetext::test
