// A malloc that refuses every block larger than REFUSE_BLOCKS_OVER bytes, built as a library that
// tests preload into a program (LD_PRELOAD): the program then meets a failed allocation where a
// machine short of memory would give it one, without the machine being short of memory. Larger
// requests return null with errno ENOMEM (operator new then throws std::bad_alloc); the rest go to
// the C library's own allocator, whose free releases them. Without the variable nothing is refused.
//
// Not a part of the unit tests: the build makes it a library of its own.
#include <malloc.h>
#include <stdlib.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

size_t refusedOver = SIZE_MAX;

// Read once the C library is set up, before the program's own start-up; blocks allocated while the
// libraries load are served whatever their size.
__attribute__((constructor)) void ReadLimit() {
    const char* text = getenv("REFUSE_BLOCKS_OVER");
    if (!text || !*text) return;
    size_t limit = 0;
    for (; *text >= '0' && *text <= '9'; ++text) limit = limit * 10 + static_cast<size_t>(*text - '0');
    if (!*text) refusedOver = limit;
}

bool Refused(size_t size) {
    if (size <= refusedOver) return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept { return Refused(size) ? nullptr : __libc_malloc(size); }

void* calloc(size_t count, size_t size) noexcept {
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return Refused(count * size) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept { return Refused(size) ? nullptr : __libc_realloc(block, size); }

void* memalign(size_t alignment, size_t size) noexcept {
    return Refused(size) ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    return Refused(size) ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    if (size > refusedOver) return ENOMEM;
    void* allocated = __libc_memalign(alignment, size);
    if (!allocated) return ENOMEM;
    *block = allocated;
    return 0;
}
}
