#pragma once

#include <array>
#include <cstdint>

// The last kSize values of a stream, oldest overwritten first: fixed memory whatever the traffic.
template <typename T, int kSize> class RecentWindow {
public:
    static constexpr int capacity() { return kSize; }
    void add(T value) {
        values_[size_t(next_)] = value;
        next_ = (next_ + 1) % kSize;
        if (count_ < kSize) ++count_;
    }
    int count() const { return count_; }
    // The i-th kept value, in no particular order.
    T at(int i) const { return values_[size_t(i)]; }
    // The value added last; only when count() > 0.
    T last() const { return values_[size_t((next_ + kSize - 1) % kSize)]; }
    void clear() { count_ = next_ = 0; }

private:
    std::array<T, size_t(kSize)> values_{};
    int next_ = 0;
    int count_ = 0;
};
