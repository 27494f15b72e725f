// The cleanup list: a fixed array of entries on the caller's stack. An object
// is registered right after its construction succeeded, and every way out of
// the function ends with one qsys_cleanupExecute_ call on the list.
#pragma once

#include <zemfamily/zemfamily.h>

constexpr int32_t kPelCleanupLevel = 50;

template <int N>
struct PelCleanupList {
    // Only the first `count` entries are ever read: the others are left
    // unset, so a list that stays empty costs one store.
    qsys_cleanupEntry entries[N];
    int32_t count = 0;

    // cppcheck-suppress uninitMemberVar ; entries are set by add() before they are read
    PelCleanupList() {}

    void add(int32_t slot, void* object, qsys_destructorFn destructor) {
        entries[count] = qsys_cleanupEntry{slot, kPelCleanupLevel, object, destructor};
        ++count;
    }

    // Releases what was registered; the status word may change. Returns the
    // word's final value.
    int32_t end(int32_t* status) {
        qsys_cleanupExecute_(entries, &count, status, -1);
        return *status;
    }
};

// Destructors with the cleanup entry's signature.
int32_t pelDestructImage(void* image);
int32_t pelDestructXform(void* handle);
