// Runs a cleanup when the scope it guards is left, on every way out; what
// files and secret buffers do not release by themselves (a working file to
// remove, a stack array to wipe, a setting to put back) goes here, so that
// error paths become a plain return.
#pragma once

#include <utility>

namespace zuk {

template <class Cleanup>
class ScopeGuard {
public:
    explicit ScopeGuard(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() {
        if (armed_) cleanup_();
    }
    // The cleanup is no longer needed (the work it undoes was kept).
    void dismiss() { armed_ = false; }

private:
    Cleanup cleanup_;
    bool armed_ = true;
};

}  // namespace zuk
