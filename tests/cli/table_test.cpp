// The help, the bash completion and the README list the types and options of the converter's
// own tables, so that a new type or option cannot be missing from one of them.
#include "cli/options.h"
#include "outputs/output.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// EXPECT is used rather than ASSERT, since gtest's ASSERT macros return from the function and so
// need a function that returns void.
std::string Help() {
    const TProcessResult R = RunProcess(TRACETEXT_CLI, {"--help"});
    EXPECT_EQ(R.Status, 0);
    return R.Out;
}

// The text from the first Start on to the next End.
std::string Between(const std::string& Text, const std::string& Start, const std::string& End) {
    const std::size_t At = Text.find(Start);
    if (At == std::string::npos) return {};
    const std::size_t From = At + Start.size();
    // If End is absent, find gives npos and the length wraps around, so the rest of Text is taken.
    // If Start is absent, the result is empty.
    return Text.substr(From, Text.find(End, From) - From);
}

// The words of Text, as a shell splits them.
std::vector<std::string> Words(const std::string& Text) {
    std::vector<std::string> W;
    std::string Word;
    // The appended space ends the last word. Quotes are not handled: a word is any run of
    // characters other than space, newline and tab.
    for (const char C : Text + " ") {
        if (C != ' ' && C != '\n' && C != '\t') {
            Word += C;
        } else if (!Word.empty()) {
            W.push_back(Word);
            Word.clear();
        }
    }
    return W;
}

// The names come in OutputKinds' order, with Between placed only between them, never at either
// end.
std::string TypeList(char Between) {
    std::string List;
    for (const TOutputKind& K : OutputKinds())
        List += (List.empty() ? "" : std::string(1, Between)) + K.Name;
    return List;
}

} // namespace

TEST(Tables, TheTypesAreListedAsTheTableHasThem) {
    const std::string Completion = ReadFile(TRACETEXT_COMPLETION);
    const std::string Readme = ReadFile(TRACETEXT_README);
    // Both the help and the README must show the types in the table's order on their --type line.
    EXPECT_EQ(Between(Help(), "  -t, --type=", "\n"), TypeList('|'));
    EXPECT_EQ(Between(Readme, "  -t, --type=", "\n"), TypeList('|'));
    // This takes the completion's case arm for -t, from its pattern to its ";;".
    const std::string Offered = Between(Completion, "-t | --type)", ";;");
    EXPECT_EQ(Between(Offered, "compgen -W '", "'"), TypeList(' '));
    // The names whose extension gives a type, in the README's words.
    for (const TOutputKind& K : OutputKinds()) {
        // Every kind except text must have its extension named in backticks in the README's
        // paragraph that runs from *Names.* to the blank line.
        if (K.Name == TextKind().Name) continue;
        EXPECT_NE(Between(Readme, "*Names.*", "\n\n").find(std::string("`") + K.Extension + "`"),
                  std::string::npos)
            << K.Name;
    }
}

TEST(Tables, EveryOptionIsInTheHelpTheCompletionAndTheReadme) {
    const std::string HelpText = Help();
    // Only the README's usage block, from its synopsis line to the next blank line, is searched.
    const std::string Readme =
        Between(ReadFile(TRACETEXT_README), "    tracetext-cli [OPTION]... INPUT...\n", "\n\n");
    ASSERT_FALSE(Readme.empty());
    const std::string Offered =
        Between(ReadFile(TRACETEXT_COMPLETION), "if [[ $cur == -* ]]", "-- \"$cur\"");
    const std::vector<std::string> Completed = Words(Between(Offered, "compgen -W '", "'"));
    ASSERT_FALSE(Completed.empty());
    auto Completes = [&](const std::string& Word) {
        return std::find(Completed.begin(), Completed.end(), Word) != Completed.end();
    };
    for (const TOptionName& O : OptionTable()) {
        const std::string Long = std::string("--") + O.Long;
        EXPECT_NE(HelpText.find(Long), std::string::npos) << Long;
        EXPECT_NE(Readme.find(Long), std::string::npos) << Long;
        // An option that needs a value is completed with a trailing '='; an option whose value is
        // optional, or that takes no value, is completed without it.
        EXPECT_TRUE(Completes(O.TakesValue && !O.ValueOptional ? Long + "=" : Long)) << Long;
        // A Short of 0 means the option has no short form.
        if (O.Short == 0) continue;
        const std::string Short = std::string("-") + O.Short;
        // The help must pair the short and long forms on one line, as "  -x, --long".
        EXPECT_NE(HelpText.find("  " + Short + ", " + Long), std::string::npos) << Short;
        EXPECT_NE(Readme.find(Short), std::string::npos) << Short;
        EXPECT_TRUE(Completes(Short)) << Short;
    }
    // Nothing offered that the converter does not take.
    for (const std::string& Word : Completed) {
        const std::string Name = Word.substr(Word.find_first_not_of('-'));
        bool Known = false;
        for (const TOptionName& O : OptionTable())
            Known = Known ||
                    Name == std::string(O.Long) + (O.TakesValue && !O.ValueOptional ? "=" : "") ||
                    (Name.size() == 1 && Name[0] == O.Short);
        EXPECT_TRUE(Known) << Word;
    }
}
