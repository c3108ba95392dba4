#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tracetext {

// The files of one job's output under temporary names: they take their names together once
// the whole output is written, and are removed otherwise, so that an output (or the set of a
// split's parts) is whole or absent and an earlier one stays as it was.
class TPendingOutput {
public:
    TPendingOutput() = default;
    ~TPendingOutput() { Discard(); }
    TPendingOutput(const TPendingOutput&) = delete;
    TPendingOutput& operator=(const TPendingOutput&) = delete;

    // Opens Name for writing, under a temporary name beside it; raises EInOutError when it
    // cannot. A device or a pipe is written in place, and so is a link unless Name is a part of
    // a split: replacing it would destroy what it stands for. A part's link is followed, and
    // the file it names is replaced whole.
    int Create(const std::string& Name, bool Part);
    // Gives every temporary its name, in the order they were made, then removes the files Remove
    // names; raises EInOutError when a rename fails, and then removes those that did not take
    // their names. FailedName tells which name it could not give. A file it would replace or
    // remove that another program holds (Windows) stops it before the first rename, as a name it
    // could not give.
    // Returns the files of Remove that could not be removed all the same, each with errno's value.
    std::vector<std::pair<std::string, int>> Commit(const std::vector<std::string>& Remove = {});
    const std::string& FailedName() const { return FFailed; }
    // Removes the temporaries; the files of the final names stay as they were.
    void Discard();

private:
    std::vector<std::pair<std::string, std::string>> FFiles; // temporary, final name
    std::string FFailed;
};

// Parts of earlier splits of Output, one run of one width, that a new one did not write.
struct TStaleRun {
    bool OtherWidth = false; // numbered with other digits than the new split's
    std::vector<std::string> Parts;
};

// The parts of earlier splits of Output that a new one, of Written parts numbered with Width
// digits, did not write. Of its own width: Written + 1, Written + 2, ... up to the first that
// does not exist; of each other width (an earlier version's unpadded names among them): 1, 2,
// ... up to the first that does not exist, passing over the names the new split wrote. A part
// that has a namesake of another extension beside it (rec-2.txt beside rec-2.rmd) may be
// another recording's output, not a part: it goes to Kept, with the namesake, and is not listed.
std::vector<TStaleRun> StaleParts(const std::string& Output, unsigned Width, std::uint64_t Written,
                                  std::vector<std::pair<std::string, std::string>>& Kept);

// Removes the temporaries beside Output (or its parts, with Split) that a run of this program
// left when it was killed, and gives how many it removed.
std::size_t RemoveStaleTemporaries(const std::string& Output, bool Split);

} // namespace tracetext
