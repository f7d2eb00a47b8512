#pragma once

namespace trelvani::app {

// A flag set for as long as the object lives, whichever way the scope is left (a run in progress).
class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag)
        : flag_(flag) {
        flag_ = true;
    }
    ~ScopedFlag() { flag_ = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag_;
};

} // namespace trelvani::app
