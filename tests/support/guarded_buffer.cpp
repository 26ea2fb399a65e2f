// SPDX-License-Identifier: MIT
#include "guarded_buffer.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace viq::test
{
namespace
{

// A stray write that happens to store this same value leaves no trace, so canaries_intact() sees
// only writes that change a byte.
constexpr unsigned char canary = 0xC5;

std::size_t page_size()
{
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// Reserves `size` bytes of inaccessible pages.
unsigned char *map_inaccessible(std::size_t size)
{
#if defined(_WIN32)
    void *map = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    if (map == nullptr)
        throw std::runtime_error("VirtualAlloc failed");
#else
    void *map = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        throw std::runtime_error("mmap failed");
#endif
    return static_cast<unsigned char *>(map);
}

enum class Access { none, read, read_write };

void protect(unsigned char *pages, std::size_t size, Access access)
{
#if defined(_WIN32)
    const DWORD modes[] = {PAGE_NOACCESS, PAGE_READONLY, PAGE_READWRITE};
    DWORD old;
    if (!VirtualProtect(pages, size, modes[static_cast<int>(access)], &old))
        throw std::runtime_error("VirtualProtect failed");
#else
    const int modes[] = {PROT_NONE, PROT_READ, PROT_READ | PROT_WRITE};
    if (mprotect(pages, size, modes[static_cast<int>(access)]) != 0)
        throw std::runtime_error("mprotect failed");
#endif
}

} // namespace

GuardedBuffer::GuardedBuffer(const std::string &bytes, Placement placement)
{
    const std::size_t page = page_size();
    size_ = bytes.size();
    // At least one page of canaries beside the bytes.
    accessible_size_ = (size_ / page + 2) * page;
    map_size_ = accessible_size_ + 2 * page;
    map_ = map_inaccessible(map_size_);
    accessible_ = map_ + page;
    protect(accessible_, accessible_size_, Access::read_write);
    std::memset(accessible_, canary, accessible_size_);
    data_ = placement == end_at_guard ? accessible_ + accessible_size_ - size_ : accessible_;
    if (size_ != 0)
        std::memcpy(data_, bytes.data(), size_);
}

GuardedBuffer GuardedBuffer::inaccessible(std::size_t size)
{
    GuardedBuffer buffer(std::string(size, '\0'), start_at_guard);
    protect(buffer.map_, buffer.map_size_, Access::none);
    buffer.accessible_size_ = 0;
    return buffer;
}

void GuardedBuffer::make_read_only()
{
    if (accessible_size_ != 0)
        protect(accessible_, accessible_size_, Access::read);
}

GuardedBuffer::~GuardedBuffer()
{
    // A moved-from buffer has a null map_ and owns nothing.
    if (map_ == nullptr)
        return;
#if defined(_WIN32)
    // MEM_RELEASE requires a size of 0 and gives back the whole reservation.
    VirtualFree(map_, 0, MEM_RELEASE);
#else
    munmap(map_, map_size_);
#endif
}

// Clearing other.map_ hands over ownership, so the map is released once. The source's remaining
// members keep their old values.
GuardedBuffer::GuardedBuffer(GuardedBuffer &&other) noexcept
    : map_(std::exchange(other.map_, nullptr)), map_size_(other.map_size_),
      accessible_(other.accessible_), accessible_size_(other.accessible_size_), data_(other.data_),
      size_(other.size_)
{
}

std::string GuardedBuffer::bytes() const
{
    return std::string(reinterpret_cast<const char *>(data_), size_);
}

bool GuardedBuffer::canaries_intact() const
{
    for (const unsigned char *at = accessible_; at != accessible_ + accessible_size_; ++at) {
        if ((at < data_ || at >= data_ + size_) && *at != canary)
            return false;
    }
    return true;
}

const char *placement_name(GuardedBuffer::Placement placement)
{
    return placement == GuardedBuffer::end_at_guard ? "ending at a guard page"
                                                    : "starting at a guard page";
}

} // namespace viq::test
