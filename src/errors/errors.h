#pragma once

#include <exception>
#include <string>

namespace tracetext {

// The program's base exception class: every failure the program raises derives from it.
class Exception : public std::exception {
public:
    explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// A failed file operation, carrying the system's error code (errno).
class EInOutError : public Exception {
public:
    explicit EInOutError(int Code);
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// Raises EInOutError with the current errno when Result is negative; returns Result otherwise.
long long CheckIo(long long Result);

} // namespace tracetext
