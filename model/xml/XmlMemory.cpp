#include "model/xml/XmlLibrary.h"

#include <cstdlib>
#include <cstring>
#include <libxml/xmlmemory.h>
#include <malloc.h>

using XmlLibrary::AllocationBound;

namespace {

// The libraries' memory functions. They count by the size malloc gave, not
// by a header of their own, so a block may be allocated before they were set
// up, or on another thread, and freed through them all the same.
thread_local AllocationBound *t_bound = nullptr;

std::ptrdiff_t sizeOf(void *block) {
    return block ? static_cast<std::ptrdiff_t>(malloc_usable_size(block)) : 0;
}

void *boundedMalloc(size_t size) {
    if (t_bound && !t_bound->grant(size))
        return nullptr;
    void *block = std::malloc(size);
    if (t_bound)
        t_bound->count(sizeOf(block));
    return block;
}

void *boundedRealloc(void *block, size_t size) {
    // The old block is counted until realloc has given it up, as it may be
    // copied out of it.
    if (t_bound && !t_bound->grant(size))
        return nullptr;
    const std::ptrdiff_t before = t_bound ? sizeOf(block) : 0;
    void *moved = std::realloc(block, size);
    if (t_bound && moved)
        t_bound->count(sizeOf(moved) - before);
    return moved;
}

void boundedFree(void *block) {
    if (t_bound)
        t_bound->count(-sizeOf(block));
    std::free(block);
}

char *boundedStrdup(const char *text) {
    const size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(boundedMalloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

} // namespace

namespace XmlLibrary {

AllocationBound::AllocationBound(std::size_t limit, std::function<void()> refused)
    : m_limit(static_cast<std::ptrdiff_t>(limit))
    , m_refused(std::move(refused)) {
    Q_ASSERT(!t_bound);
    t_bound = this;
}

AllocationBound::~AllocationBound() {
    t_bound = nullptr;
}

bool AllocationBound::grant(std::size_t bytes) {
    const std::ptrdiff_t room = m_limit - m_held;
    if (room >= 0 && bytes <= static_cast<std::size_t>(room))
        return true;
    m_passedLimit = true;
    if (m_refused)
        m_refused();
    return false;
}

void useBoundedMemory() {
    // With its memory functions not free's, libxml2 also leaves its state
    // in place when the process ends.
    xmlMemSetup(boundedFree, boundedMalloc, boundedRealloc, boundedStrdup);
}

} // namespace XmlLibrary
