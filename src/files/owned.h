#pragma once

#include <utility>

namespace tracetext {

// A resource held by one owner, moved but never copied, and released once through
// TTraits::Release when it goes or another takes its place. TTraits gives the value type
// (TValue) and the value that holds nothing (Empty).
template <class TTraits> class TOwned {
public:
    using TValue = typename TTraits::TValue;

    TOwned() = default;
    explicit TOwned(TValue Value) : FValue(Value) {}
    ~TOwned() { Reset(); }
    TOwned(TOwned&& Other) noexcept : FValue(Other.Release()) {}
    TOwned& operator=(TOwned&& Other) noexcept {
        if (this != &Other) Reset(Other.Release());
        return *this;
    }
    TOwned(const TOwned&) = delete;
    TOwned& operator=(const TOwned&) = delete;

    TValue Get() const { return FValue; }
    explicit operator bool() const { return TTraits::Holds(FValue); }
    TValue Release() { return std::exchange(FValue, TTraits::Empty()); }
    // Releases what is held (the release's result, or 0 for nothing) and holds Value instead.
    int Reset(TValue Value = TTraits::Empty()) {
        const TValue Old = std::exchange(FValue, Value);
        return TTraits::Holds(Old) ? TTraits::Release(Old) : 0;
    }

private:
    TValue FValue = TTraits::Empty();
};

} // namespace tracetext
