// Bytes placed between inaccessible pages (mmap or VirtualAlloc), so that reading one byte before
// or after them faults at once, with canary bytes filling the rest of the
// accessible pages, so that a write outside them shows.
#ifndef VIQ_TESTS_GUARDED_BUFFER_H
#define VIQ_TESTS_GUARDED_BUFFER_H

#include <cstddef>
#include <string>

namespace viq::test
{

class GuardedBuffer
{
  public:
    enum Placement {
        end_at_guard,   // the last byte sits right before an inaccessible page
        start_at_guard, // the first byte sits right after an inaccessible page
    };
    // Every byte the guard pages and canaries leave is accessible, so a read
    // that faults is one outside the `size` bytes.
    GuardedBuffer(const std::string &bytes, Placement placement);
    // `size` bytes that fault on any access at all: nothing may read them.
    static GuardedBuffer inaccessible(std::size_t size);
    ~GuardedBuffer();
    GuardedBuffer(GuardedBuffer &&other) noexcept;
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    unsigned char *data() const
    {
        return data_;
    }
    std::size_t size() const
    {
        return size_;
    }
    std::string bytes() const;
    // Whether every canary byte still holds its value.
    bool canaries_intact() const;

  private:
    GuardedBuffer() = default;
    unsigned char *map_ = nullptr; // guard page, accessible pages, guard page
    std::size_t map_size_ = 0;
    unsigned char *accessible_ = nullptr;
    std::size_t accessible_size_ = 0;
    unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
};

const char *placement_name(GuardedBuffer::Placement placement);

} // namespace viq::test

#endif
