// A work array that is sized, not filled: Resize keeps the block while it is large enough and
// otherwise replaces it by a larger uninitialised one, so big scratch planes cost neither a
// clearing pass nor a new allocation each time they are reused. Its values are unspecified after
// a Resize that grows it; callers write every value they later read. May throw std::bad_alloc.
#pragma once

#include <cstddef>
#include <memory>

template <class T>
class WorkArray {
public:
    void Resize(std::size_t count) {
        if (count > capacity_) {
            block_.reset();
            capacity_ = 0;
            block_.reset(new T[count]);
            capacity_ = count;
        }
        size_ = count;
    }
    T* data() { return block_.get(); }
    const T* data() const { return block_.get(); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return block_[i]; }
    const T& operator[](std::size_t i) const { return block_[i]; }
    T* begin() { return block_.get(); }
    T* end() { return block_.get() + size_; }

private:
    std::unique_ptr<T[]> block_;
    std::size_t capacity_ = 0, size_ = 0;
};
