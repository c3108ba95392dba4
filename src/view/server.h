#pragma once

#include "view/answers.h"
#include "view/guard.h"

#include <chrono>
#include <memory>
#include <string>

namespace tracetext::view {

struct TServerSettings {
    unsigned Port = 0; // 0: one the system chooses
    // The server ends once no page has been connected for this long; 0: never.
    std::chrono::seconds Idle{60};
};

// The viewer's HTTP server on the loopback interface (127.0.0.1, and ::1 where there is one):
// a few threads answer every connection in turn, each read and write with a time limit, the
// work that reads much of the recording on workers of its own with a short queue, and at most
// a fixed number of connections at once.
class TServer {
public:
    // Listens at once; raises std::runtime_error when the port cannot be had.
    TServer(TViewer& Viewer, const std::string& Token, const TServerSettings& Settings);
    ~TServer();

    // The address of the page, token included.
    std::string Address() const;
    // Serves until Ctrl+C (or SIGTERM), or until no page has been connected for the idle time;
    // returns what ended it.
    std::string Run();

private:
    class TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace tracetext::view
