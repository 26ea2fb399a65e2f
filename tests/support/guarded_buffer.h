/* SPDX-License-Identifier: MIT */
// Bytes placed against an inaccessible page (mmap or VirtualAlloc), so that
// an access one byte past them on that side faults at once: past the end for
// end_at_guard, before the start for start_at_guard. On the other side lie
// canary bytes, the rest of the accessible pages, which catch a write there
// but no read; a test that must see reads on both sides runs both placements.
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
    // From now on a write anywhere in the buffer, its bytes or canaries,
    // faults at once; reads stay as they were.
    void make_read_only();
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
