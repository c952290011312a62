// Large stores freed away from the user-interface thread. Emptying a list of millions of
// entries frees millions of blocks, seconds of work that would stop the window: the emptied
// store is handed to a thread of its own, which frees what it is given in the order given and
// sleeps, waking for nothing, while there is nothing to free.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

// Runs `release` on the release thread (started with the first call). The thread is not
// waited for when the program ends: what it has not freed yet goes with the process.
void RunReleaseInBackground(std::function<void()> release);
// Waits until everything handed to the release thread so far is freed.
void FinishReleases();

// `store` emptied at once (left empty), its contents, `count` entries, freed on the spot when
// they are few and on the release thread when they are many.
template <typename T> void ReleaseStore(T& store, size_t count)
{
    constexpr size_t kFreedInPlace = 10000; // about a millisecond's freeing
    if (count <= kFreedInPlace) {
        store = T();
        return;
    }
    auto held = std::make_shared<T>(std::move(store));
    store = T();
    RunReleaseInBackground([held]() mutable { held.reset(); });
}
