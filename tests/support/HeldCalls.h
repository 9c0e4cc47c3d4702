#pragma once

// Holds calls made in the background back, as a slow disk would, until the test lets the calls
// for a key go (or all of them), or until this goes (see Hold). It sets the gate through
// `install` (a component's setGate, which runs the gate before each call, on the call's thread,
// with the call's key) and clears it when it goes. Header-only and generic: it serves any
// library's tests.

#include "Hold.h"

#include <functional>
#include <memory>

template <typename Key>
class HeldCalls {
public:
    using Gate = std::function<void(const Key &)>;

    explicit HeldCalls(std::function<void(Gate)> install)
        : m_install(std::move(install))
        , m_hold(std::make_shared<Hold<Key>>()) {
        m_install([hold = m_hold](const Key &key) { hold->pass(key); });
    }
    ~HeldCalls() {
        releaseAll();
        m_install({});
    }
    HeldCalls(const HeldCalls &) = delete;
    HeldCalls &operator=(const HeldCalls &) = delete;

    bool isHeld(const Key &key) const { return m_hold->isHeld(key); }
    // The calls held now.
    int heldCount() const { return m_hold->heldCount(); }
    // Waits until a call for `key` is held.
    [[nodiscard]] bool waitForHeld(const Key &key) const { return m_hold->waitForHeld(key); }
    // Waits until `count` calls are held.
    [[nodiscard]] bool waitForHeldCount(int count = 1) const {
        return m_hold->waitForHeldCount(count);
    }
    void release(const Key &key) { m_hold->release(key); }
    void releaseAll() { m_hold->releaseAll(); }

private:
    std::function<void(Gate)> m_install;
    // Shared with the gate, which a call may still run after this has gone.
    std::shared_ptr<Hold<Key>> m_hold;
};
